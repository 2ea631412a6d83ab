// The input is a PNML file: it is read and translated, and whatever
// translates must be a net that loads and assembles (petrinet-inspect check
// exits with 0 on it).
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "companion/modes.h"
#include "net/net.h"
#include "net/transition.h"
#include "pnml/reader.h"
#include "pnml/translate.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Past this many lines check has said what it has to say.
constexpr size_t kMaxLines = 20000;
// A net text larger than this (a numberof of millions) only costs time here.
constexpr size_t kMaxNetBytes = size_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string net;
    try {
        PnmlNet pnml;
        PnmlError error;
        ImportedNet imported;
        if (!ParsePnml(std::string_view(reinterpret_cast<const char*>(data), size), pnml, error)) return 0;
        if (!TranslatePnml(pnml, imported, error)) return 0;
        for (const std::string& line : imported.lines) {
            if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) __builtin_trap();
            net += line;
            net += '\n';
            if (net.size() > kMaxNetBytes) return 0;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const std::string& path = WriteNetFile(reinterpret_cast<const uint8_t*>(net.data()), net.size());
    const char* argv[] = {"petrinet-inspect", "check", path.c_str()};
    StartRun(kMaxLines);
    int status = 0;
    try {
        status = RunInspector(3, argv);
    } catch (const StopRun&) {
    } catch (const std::bad_alloc&) {
    }
    ResetNet();
    // An imported net that does not load is a fault of the translation.
    if (status == 1) __builtin_trap();
    return 0;
}
