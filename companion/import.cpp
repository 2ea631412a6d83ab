// petrinet-inspect import: a PNML file as a net file of this language, on
// standard output; a problem with the file is one line naming its place.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "companion/modes.h"
#include "net/output.h"
#include "pnml/reader.h"
#include "pnml/translate.h"
#include "types/memory_budget.h"

namespace {

// The file an MCC instance's folder keeps its net in.
constexpr const char* kDefaultPnmlFile = "model.pnml";

int Refuse(const std::string& path, const PnmlError& error) {
    std::string line = path;
    if (error.line > 0) line += ":" + std::to_string(error.line);
    WriteLine(line + ": " + error.message);
    return 1;
}

// One line a changed name: the net's name, a blank, the PNML id.
bool WriteNames(const std::string& path, const ImportedNet& net) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w"), std::fclose);
    bool ok = file != nullptr;
    for (size_t i = 0; ok && i < net.renamed.size(); ++i) {
        const std::string line = net.renamed[i].first + " " + net.renamed[i].second + "\n";
        ok = std::fwrite(line.data(), 1, line.size(), file.get()) == line.size();
    }
    if (ok) ok = std::fflush(file.get()) == 0;
    if (!ok) WriteLine(path + ": cannot be written: " + std::strerror(errno));
    return ok;
}

}  // namespace

int RunImport(const ModeArgs& args) {
    const std::string path = args.pathGiven ? args.path : kDefaultPnmlFile;
    PnmlError error;
    ImportedNet imported;
    {
        PnmlNet net;
        if (!ReadPnml(path, net, error)) return Refuse(path, error);
        if (!TranslatePnml(net, imported, error)) return Refuse(path, error);
    }
    auto found = args.values.find("--names");
    if (found != args.values.end() && !WriteNames(found->second, imported)) return 1;
    size_t held = 0;
    for (const std::string& line : imported.lines) held += line.size() + sizeof(std::string);
    g_flushEachLine = false;
    for (const std::string& line : imported.lines) WriteLine(line);
    FlushLines();
    g_flushEachLine = true;
    RefundMemory(held);
    return 0;
}
