// The property language alone, over one fixed net: the first byte says how
// the rest is read (a property to hold, a bound, the property of proper
// ends, a branching-time or a temporal formula, or a file of named
// properties); an accepted one is asked of a few fixed markings. A refused one must say why in exactly one line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "explore/automaton.h"
#include "net/net.h"
#include "net/output.h"
#include "net/place.h"
#include "net/transition.h"
#include "property/properties.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/unit/property_net.h"
#include "types/type.h"

namespace {

using Words = std::vector<uint32_t>;

// Per place its runs, ascending, each a value and its count.
class FixedState : public StateView {
public:
    FixedState(std::vector<std::vector<std::pair<Words, uint32_t>>> runs, bool enabled)
        : m_runs(std::move(runs)), m_enabled(enabled) {
        // Places without a list get an empty one, so an index below g_places.size() is valid even
        // for a state made from {}. The net must therefore be loaded before a state is made.
        m_runs.resize(g_places.size());
    }
    // The sum of the counts, not the number of distinct values: runs with counts 1 and 2 make 3
    // tokens but Runs gives 2.
    uint32_t Tokens(size_t place) const override {
        uint32_t tokens = 0;
        for (const auto& run : m_runs[place]) tokens += run.second;
        return tokens;
    }
    uint32_t Runs(size_t place) const override { return static_cast<uint32_t>(m_runs[place].size()); }
    // The pointer leads into m_runs, which does not change after construction, so it holds as long
    // as the state does. The length belongs to the run: one place may hold values of 3 and of 5
    // words.
    const uint32_t* Value(size_t place, uint32_t run, uint32_t& length) const override {
        length = static_cast<uint32_t>(m_runs[place][run].first.size());
        return m_runs[place][run].first.data();
    }
    uint32_t Count(size_t place, uint32_t run) const override { return m_runs[place][run].second; }
    bool Enabled(size_t) const override { return m_enabled; }
    // The opposite of what Enabled says for every transition, so the two answers agree; neither is
    // worked out from the tokens.
    bool Dead() const override { return !m_enabled; }

private:
    std::vector<std::vector<std::pair<Words, uint32_t>>> m_runs;
    bool m_enabled;
};

size_t g_lines = 0;
void Count(std::string_view) { ++g_lines; }

}  // namespace

// The first call loads the net, and an empty propertiesPath marks that call. The net is not reset
// afterwards, because the static states below are sized by its places.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string propertiesPath;
    if (propertiesPath.empty()) {
        InitFuzzing();
        const std::string& path = WriteNetFile(reinterpret_cast<const uint8_t*>(kNet), std::string(kNet).size());
        if (!LoadNet(path.c_str()) || !AssembleNet()) std::abort();
        propertiesPath = path + ".properties";
    }
    // Must come before data[0] is read and before size - 1, which would wrap round at 0.
    if (size == 0) return 0;
    static const FixedState busy({{{{1, 0}, 1}, {{2, 1}, 2}},
                                  {{{2, 2}, 1}},
                                  {{{1, 1, 5}, 1}, {{2, 0, 7, 3, 9}, 1}},
                                  {{{0}, 1}, {{2}, 2}, {{5}, 1}, {{0xFFFFFFFFu}, 1}},
                                  {{{0xFFFFFFFFu}, 1}},
                                  {{{0}, 1}, {{2}, 1}},
                                  {{{1}, 3}}},
                                 true);
    static const FixedState empty({}, false);
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    PropertyRequest request;
    // The remainder picks the reading: a first byte of 8 gives 2, a text for m_accept with no kind
    // set.
    switch (data[0] % 6) {
    case 0: request.m_kind = QuestionKind::Always; request.m_text = text; break;
    case 1: request.m_kind = QuestionKind::Bound; request.m_text = text; break;
    case 2: request.m_accept = text; break;
    case 3: request.m_kind = QuestionKind::Ctl; request.m_text = text; break;
    case 4: request.m_kind = QuestionKind::Ltl; request.m_text = text; break;
    default: {
        // The unnamed stream is closed at the end of this statement, so the whole text is in the
        // file before ReadQuestions runs.
        std::ofstream(propertiesPath, std::ios::binary | std::ios::trunc) << text;
        request.m_file = propertiesPath;
        break;
    }
    }
    g_lines = 0;
    g_lineSink = Count;
    const auto questions = ReadQuestions(request);
    g_lineSink = nullptr;
    // The first half catches a refusal with no line or with several, and an acceptance with one
    // line. An acceptance with two lines passes it, as both sides are false, and is caught by the
    // second half.
    if ((questions == nullptr) != (g_lines == 1) || (questions != nullptr && g_lines != 0)) {
        std::fprintf(stderr, "property fuzzer: %zu lines for a %s request\n", g_lines,
                     questions == nullptr ? "refused" : "accepted");
        std::abort();
    }
    if (questions == nullptr) return 0;
    const auto asker = questions->MakeAsker();
    // The answers are dropped: what is tested is that every accepted question can be asked of both
    // markings, through the same asker.
    for (const StateView* state : {static_cast<const StateView*>(&busy), static_cast<const StateView*>(&empty)}) {
        for (size_t q = 0; q < questions->Size(); ++q) {
            if (questions->Kind(q) == QuestionKind::Ctl) {
                // Each part after its parts, written within the formula.
                const CtlFormula& formula = questions->Ctl(q);
                for (uint32_t n = 0; n < formula.m_nodes.size(); ++n) {
                    const CtlNode& node = formula.m_nodes[n];
                    // A child must have a smaller index than its parent, so node 0 can have none
                    // and one forward pass meets children first.
                    for (uint32_t child : node.m_children)
                        if (child >= n) std::abort();
                    // A part may end exactly where the text does: begin 4 and length 3 fit a text
                    // of 7.
                    if (node.m_begin + node.m_length > formula.m_text.size()) std::abort();
                    if (node.m_op == CtlOp::Atom) asker->AtomHolds(node.m_atom, *state);
                }
            } else if (questions->Kind(q) == QuestionKind::Ltl) {
                const BuchiAutomaton* automaton = questions->Automaton(q);
                if (automaton == nullptr) std::abort();
                for (uint32_t atom = 0; atom < automaton->m_atomTexts.size(); ++atom) asker->Atom(q, atom, *state);
            } else if (questions->Kind(q) == QuestionKind::Bound)
                asker->Value(q, *state);
            else
                asker->Holds(q, *state);
        }
        // Asked once for each marking, whatever the kind of request, even when m_accept was left
        // unset.
        asker->Accepted(*state);
    }
    return 0;
}
