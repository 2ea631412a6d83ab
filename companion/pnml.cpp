// petrinet-inspect pnml: the net, read as the simulator reads it, as a PNML
// document on standard output; a net that does not translate gets one line.
#include <string>
#include <vector>

#include "companion/modes.h"
#include "net/output.h"
#include "pnml/writer.h"

namespace {

// The net's name in the document: its file's name without the directory
// and the extension.
std::string NetName(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name.empty() ? "net" : name;
}

}  // namespace

int RunPnml(const ModeArgs& args) {
    // The document must stay XML: the loading messages become comments
    // after its declaration, or, when the net fails, the plain lines.
    std::vector<std::string> held;
    const WithoutFiring withoutFiring;
    if (!LoadAndAssembleHeld(args.path, held)) return 1;
    std::string refusal;
    bool first = true;
    g_flushEachLine = false;
    const bool written = WritePnml(
        NetName(args.path),
        [&](std::string_view line) {
            WriteLine(line);
            if (!first) return;
            first = false;
            for (const std::string& message : held) WriteLine(XmlComment(message));
        },
        refusal);
    if (!written) {
        for (const std::string& message : held) WriteLine(message);
        WriteLine("not written as PNML: " + refusal);
    }
    FlushLines();
    g_flushEachLine = true;
    return written ? 0 : 1;
}
