// The input is a net file: whatever loads and the PNML writer writes must be
// a document the import reads and translates into a net that loads again.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "net/net.h"
#include "pnml/reader.h"
#include "pnml/translate.h"
#include "pnml/writer.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Past this many lines loading has said what it has to say.
constexpr size_t kMaxLines = 20000;
// A document larger than this (a marking of a million values) only costs time here.
constexpr size_t kMaxDocumentBytes = size_t{1} << 22;

struct TooLarge {};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitFuzzing();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    return MutateNet(data, size, maxSize, seed, 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = WriteNetFile(data, size);
    StartRun(kMaxLines);
    std::string document;
    bool written = false;
    try {
        if (LoadNet(path.c_str()) && AssembleNet()) {
            std::string refusal;
            written = WritePnml(
                "net",
                [&](std::string_view line) {
                    document.append(line).push_back('\n');
                    if (document.size() > kMaxDocumentBytes) throw TooLarge{};
                },
                refusal);
            // A refusal is one line that names what and where.
            if (!written && (refusal.empty() || refusal.find('\n') != std::string::npos)) __builtin_trap();
        }
    } catch (const StopRun&) {
    } catch (const TooLarge&) {
        written = false;
    } catch (const std::bad_alloc&) {
        written = false;
    }
    ResetNet();
    if (!written) return 0;
    std::string net;
    try {
        PnmlNet pnml;
        PnmlError error;
        ImportedNet imported;
        // What the writer writes, the import reads.
        if (!ParsePnml(document, pnml, error) || !TranslatePnml(pnml, imported, error)) __builtin_trap();
        for (const std::string& line : imported.lines) net.append(line).push_back('\n');
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const std::string& again = WriteNetFile(reinterpret_cast<const uint8_t*>(net.data()), net.size());
    StartRun(kMaxLines);
    bool loads = true;
    try {
        loads = LoadNet(again.c_str()) && AssembleNet();
    } catch (const StopRun&) {
    } catch (const std::bad_alloc&) {
    }
    ResetNet();
    if (!loads) __builtin_trap();
    return 0;
}
