#include "explore/report.h"

#include <sys/resource.h>

#include <cmath>
#include <cstdio>

#include "companion/modes.h"
#include "net/place.h"
#include "net/transition.h"
#include "types/memory_budget.h"

namespace {

std::string Number(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

double PeakMemoryMiB() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

std::vector<std::string> StateLines(Explorer& explorer, const std::vector<uint8_t>& bytes) {
    UnpackedState marking;
    explorer.Unpack(bytes, marking);
    return MarkingLines(explorer.Shapes(), marking);
}

}  // namespace

std::vector<std::string> ReportLines(Explorer& explorer, const SearchResult& result, const ReportOptions& options) {
    std::vector<std::string> lines;
    lines.push_back("States: " + std::to_string(result.m_states));
    lines.push_back("Arcs: " + std::to_string(result.m_arcs));
    lines.push_back("Terminal states: " + std::to_string(result.m_terminal));
    switch (result.m_stop) {
    case SearchStop::None: lines.push_back("Search: complete"); break;
    case SearchStop::StateLimit:
        lines.push_back("Search: stopped at the state limit of " + std::to_string(options.m_maxStates) +
                        " (--max-states)");
        break;
    case SearchStop::Memory:
        lines.push_back("Search: stopped before the state table passed the memory budget of " +
                        std::to_string(MemoryBudget() >> 20) + " MiB");
        break;
    case SearchStop::PlaceTokens:
        lines.push_back("Search: stopped: " + PlaceTokenLimit{result.m_fullPlace}.Message());
        break;
    }
    lines.push_back("Depth: " + std::to_string(result.m_depth));
    if (options.m_compact) {
        // Hash compaction misses a state when its 64-bit hash equals that
        // of another: at most n(n-1)/2 pairs, each with chance 2^-64.
        const double n = static_cast<double>(result.m_states);
        const double missed = -std::expm1(-n * (n - 1) / 2 / 18446744073709551616.0);
        lines.push_back("Probability that a state was missed: " + Number(missed, "%.3g"));
    }
    for (size_t p = 0; p < g_places.size(); ++p) {
        const uint64_t least = result.m_least[p] == UINT64_MAX ? 0 : result.m_least[p];
        lines.push_back("Tokens in " + g_places[p]->GetName() + ": " + std::to_string(least) + " to " +
                        std::to_string(result.m_most[p]));
    }
    std::string never;
    for (size_t t = 0; t < g_transitions.size(); ++t) {
        if (result.m_fired[t]) continue;
        if (!never.empty()) never += ", ";
        never += g_transitions[t]->GetName();
    }
    lines.push_back("Never fired: " + (never.empty() ? std::string("none") : never));

    for (size_t i = 0; i < result.m_shown.size(); ++i) {
        const ShownState& state = result.m_shown[i];
        std::string head = "Terminal state " + std::to_string(i + 1) + ", depth " + std::to_string(state.m_depth);
        if (options.m_compact) {
            lines.push_back(head + " (no path: --compact keeps no states):");
        } else {
            lines.push_back(head + ":");
            for (std::string& line : explorer.PathTo(state.m_number)) lines.push_back(std::move(line));
        }
        for (std::string& line : StateLines(explorer, state.m_bytes)) lines.push_back(std::move(line));
    }

    if (options.m_time) {
        lines.push_back("Time: " + Number(result.m_seconds, "%.3f") + " s");
        lines.push_back("States per second: " +
                        Number(result.m_seconds > 0 ? static_cast<double>(result.m_states) / result.m_seconds : 0,
                               "%.0f"));
        lines.push_back("Table bytes per state: " +
                        Number(result.m_states > 0 ? static_cast<double>(result.m_tableBytes) /
                                                         static_cast<double>(result.m_states)
                                                   : 0,
                               "%.1f"));
        lines.push_back("Peak memory: " + Number(PeakMemoryMiB(), "%.1f") + " MiB");
    }
    return lines;
}

std::vector<std::string> GraphLines(Explorer& explorer, const SearchResult& result) {
    std::vector<std::string> lines;
    lines.push_back("digraph states {");
    std::vector<bool> leaves(result.m_states, true);
    for (const GraphArc& arc : result.m_graph)
        if (arc.m_from < leaves.size()) leaves[arc.m_from] = false;
    const StateTable& table = *explorer.Table();
    for (uint32_t n = 0; n < result.m_states; ++n) {
        size_t length = 0;
        const uint8_t* bytes = table.Get(n, length);
        std::vector<std::string> marking = StateLines(explorer, std::vector<uint8_t>(bytes, bytes + length));
        std::string label;
        for (size_t i = 1; i < marking.size(); ++i) {
            if (i > 1) label += "\n";
            label += marking[i];
        }
        std::string line = "  s" + std::to_string(n) + " [shape=box, label=\"";
        line += DotEscape(label);
        line += "\"";
        if (n == 0) line += ", style=bold";
        if (leaves[n]) line += ", peripheries=2";
        line += "];";
        lines.push_back(line);
    }
    for (const GraphArc& arc : result.m_graph) {
        std::string label = arc.m_label;
        if (label.rfind("Fire ", 0) == 0) label.erase(0, 5);
        std::string line = "  s" + std::to_string(arc.m_from) + " -> s" + std::to_string(arc.m_to) + " [label=\"";
        line += DotEscape(label);
        line += "\"];";
        lines.push_back(line);
    }
    lines.push_back("}");
    return lines;
}
