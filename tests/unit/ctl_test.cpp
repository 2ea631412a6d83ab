// Branching-time properties: the reader's tree and complaints, and the check
// on the kept graph against an evaluator that follows the definitions on the
// plain reference's graph, on random nets with random formulas.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "explore/ctl_check.h"
#include "explore/search.h"
#include "property/properties.h"
#include "property_net.h"
#include "reference_fixture.h"

namespace {

using namespace reference;

// Tests formulas of branching time from text to verdict. The reader's tests print the node list of
// a parsed formula and compare it with the expected tree, and match complaints to the column. The
// verdict test draws random formulas, writes them to a file in the reader's syntax, and runs the
// search and then CheckCtlQuestions on them. What comes out is compared with Values, which
// computes the same formulas state by state on the reference graph. The tables of names and the
// random choice of an operator rely on the numeric order of CtlOp.
const char* OpName(CtlOp op) {
    static const char* const kNames[] = {"Atom", "Not", "And", "Or", "Implies", "Iff", "EX",
                                         "AX",   "EF",  "AF",  "EG", "AG",      "EU", "AU"};
    return kNames[static_cast<size_t>(op)];
}

// Used for the nesting limit: 301 times "AG " puts the operator that is one too many at column 300
// * 3 + 1 = 901.
std::string Repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

class CtlReaderTest : public FileNetTest {
protected:
    // The net is loaded first so that names such as Left and Critical can be resolved. Its own
    // messages are cleared, which leaves m_lines to the reader.
    void SetUp() override {
        FileNetTest::SetUp();
        ASSERT_TRUE(LoadText(kNet));
        m_lines.clear();
    }
    // Clears the messages before each reading, so a test can expect exactly one line from a bad
    // formula. A null result means the text was refused.
    std::unique_ptr<StateQuestions> Read(QuestionKind kind, const std::string& text) {
        PropertyRequest request;
        request.m_kind = kind;
        request.m_text = text;
        m_lines.clear();
        return ReadQuestions(request);
    }
};

// Each subformula after its parts, as Op{text}; the parts of one marking
// alone are one atom.
TEST_F(CtlReaderTest, TheTreeOfSubformulas) {
    const std::pair<const char*, const char*> cases[] = {
        {"AG EF (count(Critical) == 0)",
         "Atom{(count(Critical) == 0)} EF{EF (count(Critical) == 0)} AG{AG EF (count(Critical) == 0)}"},
        {"E [count(Left) > 0 U dead] && !AX true",
         "Atom{count(Left) > 0} Atom{dead} EU{E [count(Left) > 0 U dead]} Atom{true} AX{AX true} Not{!AX true} "
         "And{E [count(Left) > 0 U dead] && !AX true}"},
        {"count(Left) > 0 && (dead || enabled(Paint))", "Atom{count(Left) > 0 && (dead || enabled(Paint))}"},
        {"AG (count(Left) > 0 -> AF count(Right) > 0)",
         "Atom{count(Left) > 0} Atom{count(Right) > 0} AF{AF count(Right) > 0} "
         "Implies{(count(Left) > 0 -> AF count(Right) > 0)} AG{AG (count(Left) > 0 -> AF count(Right) > 0)}"},
        // A temporal operator binds as ! does: the && is outside it.
        {"AG dead && dead", "Atom{dead} AG{AG dead} Atom{dead} And{AG dead && dead}"},
        {"A[dead U!dead]<->EX EG true",
         "Atom{dead} Atom{!dead} AU{A[dead U!dead]} Atom{true} EG{EG true} EX{EX EG true} "
         "Iff{A[dead U!dead]<->EX EG true}"},
        {"(exists a in Left : a.id == 1) || EF true",
         "Atom{(exists a in Left : a.id == 1)} Atom{true} EF{EF true} Or{(exists a in Left : a.id == 1) || EF true}"},
    };
    for (const auto& [text, tree] : cases) {
        const std::unique_ptr<StateQuestions> questions = Read(QuestionKind::Ctl, text);
        ASSERT_NE(questions, nullptr) << text << ": " << (m_lines.empty() ? "" : m_lines.back());
        const CtlFormula& formula = questions->Ctl(0);
        std::string shown;
        // Walks the nodes in stored order. Since each child has a smaller index than its parent,
        // the last node is the whole formula, which the verdict test relies on when it checks
        // m_decider.
        for (uint32_t n = 0; n < formula.m_nodes.size(); ++n) {
            if (n > 0) shown += " ";
            shown += std::string(OpName(formula.m_nodes[n].m_op)) + "{" + std::string(formula.Text(n)) + "}";
            for (uint32_t child : formula.m_nodes[n].m_children) EXPECT_LT(child, n) << text;
        }
        EXPECT_EQ(shown, tree) << text;
    }
}

TEST_F(CtlReaderTest, BadFormulasSayWhere) {
    // Columns count from 1, and an error at the end of the text is placed one past its last
    // character: "AG" gives column 3. In "AG (dead U dead)" the U stands at column 10 and is
    // refused, since plain brackets do not make an until.
    const std::pair<std::string, std::string> cases[] = {
        {"AG", "column 3: a property or a value expected at the end"},
        {"E [dead dead]", "column 9: 'U' expected in \"E [p U q]\", found \"dead\""},
        {"A [dead U true", "column 15: ']' expected after \"A [p U q\", found the end"},
        {"AG count(Left)", "column 4: a property expected, not an integer"},
        {"EX (true", "column 9: ')' expected, found the end"},
        {"AG (dead U dead)", "column 10: ')' expected, found \"U\""},
        {"forall a in Left : AF a.id == 1", "column 20: AF cannot stand inside exists or forall: it speaks of other markings"},
        {"E dead", "column 1: unknown name \"E\""},
        {Repeated("AG ", 301) + "true",
         "column 901: nesting too deep (at most 300 levels)"},
    };
    for (const auto& [text, complaint] : cases) {
        EXPECT_EQ(Read(QuestionKind::Ctl, text), nullptr) << text;
        // Exactly one complaint, so the reader must stop at the first error and not report what
        // follows from it.
        ASSERT_EQ(m_lines.size(), 1u) << text;
        EXPECT_EQ(m_lines[0], "petrinet-inspect: --ctl, " + complaint) << text;
    }
    // The other properties have no temporal operators.
    EXPECT_EQ(Read(QuestionKind::Always, "AG dead"), nullptr);
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0], "petrinet-inspect: --always, column 1: unknown name \"AG\"");
    // A file's line says where from its own first column.
    const std::string path = (m_scratch / "props").string();
    // The stream is a temporary, closed at the end of this statement, so the text is on file
    // before it is read. The second line has two leading blanks and 19 characters in all, which
    // places the missing bracket at column 20.
    std::ofstream(path, std::ios::binary) << "ok: ctl AG true\n  bad: ctl EF (dead\n";
    PropertyRequest request;
    request.m_file = path;
    m_lines.clear();
    // The good first line does not save the file: one bad line refuses the whole request.
    EXPECT_EQ(ReadQuestions(request), nullptr);
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0], "petrinet-inspect: " + path + ", line 2, column 20: ')' expected, found the end");
}

// The definitions, followed literally on the reference's graph: a terminal
// state is its own only successor.
struct Ctl {
    // Atom by default, so a leaf only needs its m_atom filled in.
    CtlOp m_op = CtlOp::Atom;
    // Has a meaning only when m_op is Atom.
    Prop m_atom;
    // Empty for an atom, one part for Not and the operators from EX to AG, two for the rest. The
    // order counts: in an until the first is p and the second q.
    std::vector<Ctl> m_parts;
};

class CtlReferenceTest : public ReferenceNetTest {
protected:
    // A linear congruential generator modulo 2^64, where unsigned overflow is the wanted wrap. The
    // shift keeps the upper 31 bits, because the low bits of such a generator repeat after short
    // periods and would spoil the small remainders taken below.
    uint64_t Next() {
        m_random = m_random * 6364136223846793005ull + 1442695040888963407ull;
        return m_random >> 33;
    }

    // Draws a formula at most `depth` operators high. Depth 0 always gives an atom; above it one
    // draw in five does, so small formulas turn up as well.
    Ctl Make(PropertyMaker& maker, int depth) {
        Ctl ctl;
        if (depth == 0 || Next() % 5 == 0) {
            ctl.m_atom = maker.Make(false);
            return ctl;
        }
        // Gives 1 to 13, from Not to AU. Atom is 0 and is left to the branch above.
        ctl.m_op = static_cast<CtlOp>(1 + Next() % 13);
        // Not stands apart from the other operators with one part, which lie side by side from EX
        // to AG. A new operator put into that range would count as unary here.
        const size_t parts = ctl.m_op == CtlOp::Not || (ctl.m_op >= CtlOp::EX && ctl.m_op <= CtlOp::AG) ? 1 : 2;
        for (size_t i = 0; i < parts; ++i) ctl.m_parts.push_back(Make(maker, depth - 1));
        return ctl;
    }

    // Brackets each atom and each infix formula, so the reader must build the same tree whatever
    // its precedences are. Prefix operators need none: their argument is bracketed itself or
    // begins with another operator. And of EF a and Not b becomes "(EF (a) && !(b))".
    std::string Write(const Ctl& ctl) const {
        // Indexed by the operator; the two empty entries stand for Atom and Not, which never get
        // here.
        static const char* const kInfix[] = {"", "", " && ", " || ", " -> ", " <-> "};
        switch (ctl.m_op) {
        case CtlOp::Atom: return "(" + Text(ctl.m_atom, m_net) + ")";
        case CtlOp::Not: return "!" + Write(ctl.m_parts[0]);
        case CtlOp::And:
        case CtlOp::Or:
        case CtlOp::Implies:
        case CtlOp::Iff:
            return "(" + Write(ctl.m_parts[0]) + kInfix[static_cast<size_t>(ctl.m_op)] + Write(ctl.m_parts[1]) + ")";
        case CtlOp::EU:
        case CtlOp::AU:
            return std::string(ctl.m_op == CtlOp::EU ? "E [" : "A [") + Write(ctl.m_parts[0]) + " U " +
                   Write(ctl.m_parts[1]) + "]";
        default: return std::string(OpName(ctl.m_op)) + " " + Write(ctl.m_parts[0]);
        }
    }

    std::vector<uint32_t> Successors(uint32_t s) const {
        std::vector<uint32_t> next;
        for (const Graph::Arc& arc : m_graph.m_arcs[s]) next.push_back(arc.m_target);
        // The loop at a terminal state keeps each path endless, so the result is never empty. EX p
        // and AX p then both mean p itself there.
        if (next.empty()) next.push_back(s);
        return next;
    }
    // The states a path from s reaches while every state before the last is
    // in `through`.
    std::vector<bool> Reached(uint32_t s, const std::vector<bool>& through) const {
        std::vector<bool> seen(m_graph.m_states.size(), false);
        std::vector<uint32_t> stack{s};
        // The start counts as reached even when it is not in `through`, by the path of no steps.
        seen[s] = true;
        while (!stack.empty()) {
            const uint32_t u = stack.back();
            stack.pop_back();
            // A state outside `through` is marked but not left. That is what an until needs: its
            // last state has to satisfy q, not p.
            if (!through[u]) continue;
            for (uint32_t w : Successors(u))
                if (!seen[w]) {
                    seen[w] = true;
                    stack.push_back(w);
                }
        }
        return seen;
    }
    // Some path from s through p stays in p for ever: it reaches within p
    // a state of p that comes back to itself within p.
    std::vector<bool> Globally(const std::vector<bool>& p) const {
        const size_t states = m_graph.m_states.size();
        std::vector<bool> loops(states, false);
        for (uint32_t u = 0; u < states; ++u) {
            if (!p[u]) continue;
            // u lies on a cycle within p when some successor in p leads back to it within p. A
            // loop at u counts, because then w is u and is reached at once.
            for (uint32_t w : Successors(u)) loops[u] = loops[u] || (p[w] && Reached(w, p)[u]);
        }
        std::vector<bool> out(states, false);
        for (uint32_t s = 0; s < states; ++s) {
            if (!p[s]) continue;
            const std::vector<bool> reached = Reached(s, p);
            // The graph is finite, so a path that stays in p for ever must repeat a state.
            // Reaching such a cycle within p is therefore the same as having the endless path.
            for (uint32_t u = 0; u < states; ++u) out[s] = out[s] || (reached[u] && p[u] && loops[u]);
        }
        return out;
    }

    // Returns the formula's value at each state, indexed by state number. The parts are computed
    // first, over the whole graph, because a temporal operator at one state asks for their values
    // at others.
    std::vector<bool> Values(const Ctl& ctl) const {
        const size_t states = m_graph.m_states.size();
        std::vector<bool> out(states, false);
        std::vector<std::vector<bool>> parts;
        for (const Ctl& part : ctl.m_parts) parts.push_back(Values(part));
        // With p true everywhere an until turns into "eventually": EF q is E [true U q].
        const std::vector<bool> all(states, true);
        // Takes its argument by value, so the part's own vector is not flipped.
        auto negate = [](std::vector<bool> v) {
            v.flip();
            return v;
        };
        for (uint32_t s = 0; s < states; ++s) {
            const std::vector<uint32_t> next = Successors(s);
            auto some = [&](const std::vector<bool>& p) {
                for (uint32_t w : next)
                    if (p[w]) return true;
                return false;
            };
            // E [p U q] from s. At s itself q is enough, since the start is always among the
            // reached states.
            auto until = [&](const std::vector<bool>& p, const std::vector<bool>& q) {
                const std::vector<bool> reached = Reached(s, p);
                for (uint32_t u = 0; u < states; ++u)
                    if (reached[u] && q[u]) return true;
                return false;
            };
            switch (ctl.m_op) {
            case CtlOp::Atom: out[s] = Holds(ctl.m_atom, m_net, FactsOf(m_graph, m_accepted, s)); break;
            case CtlOp::Not: out[s] = !parts[0][s]; break;
            case CtlOp::And: out[s] = parts[0][s] && parts[1][s]; break;
            case CtlOp::Or: out[s] = parts[0][s] || parts[1][s]; break;
            case CtlOp::Implies: out[s] = !parts[0][s] || parts[1][s]; break;
            case CtlOp::Iff: out[s] = parts[0][s] == parts[1][s]; break;
            case CtlOp::EX: out[s] = some(parts[0]); break;
            // Universal operators are computed as the denial of an existential one: AX p fails
            // exactly when some successor lacks p. AG below does the same with EF.
            case CtlOp::AX: out[s] = !some(negate(parts[0])); break;
            case CtlOp::EF: out[s] = until(all, parts[0]); break;
            case CtlOp::AG: out[s] = !until(all, negate(parts[0])); break;
            case CtlOp::EU: out[s] = until(parts[0], parts[1]); break;
            case CtlOp::EG: out[s] = Globally(parts[0])[s]; break;
            case CtlOp::AF:
            case CtlOp::AU: {
                // Fails on a path that leaves p before q, or never meets q.
                const std::vector<bool> p = ctl.m_op == CtlOp::AF ? all : parts[0];
                // The only part of AF and the second part of AU, so both share the code below with
                // AF q read as A [true U q].
                const std::vector<bool>& q = parts.back();
                std::vector<bool> onlyP(states), neither(states);
                for (uint32_t u = 0; u < states; ++u) {
                    // The states a path may pass while the until is still open: p holds and q has
                    // not come yet. Reaching a state with neither p nor q through them breaks it.
                    // For AF p is true everywhere, so `neither` is empty and the endless path
                    // without q is the only way to fail.
                    onlyP[u] = p[u] && !q[u];
                    neither[u] = !p[u] && !q[u];
                }
                out[s] = !until(onlyP, neither) && !Globally(negate(q))[s];
                break;
            }
            }
        }
        return out;
    }

    // Set anew for each net, so its formulas do not depend on the nets before it.
    uint64_t m_random = 1;
    // One flag per state of the current reference graph. It must be resized with each net before
    // Values reads it.
    std::vector<bool> m_accepted;
};

#ifdef __SANITIZE_ADDRESS__
constexpr uint64_t kSeeds = 12;  // per kind of net: the searches are slow there
#else
constexpr uint64_t kSeeds = 40;
#endif
// The reference evaluator looks at every state for every state.
constexpr size_t kMaxStates = 120;
// The first two get a fixed root, AG and then EF, and the other four are as drawn.
constexpr int kFormulas = 6;  // per net, read from one file

TEST_F(CtlReferenceTest, VerdictsAndWitnessesAreTheDefinitions) {
    int nets = 0;
    int held = 0;
    int witnesses = 0;
    for (const auto& [kind, options] : WideNetKinds()) {
        for (uint64_t seed = 0; seed < kSeeds; ++seed) {
            // Passes over nets that do not load under the limit on states. The count at the end
            // makes sure that enough remain.
            if (!LoadReference(RandomNet(seed, options), kMaxStates)) continue;
            ++nets;
            const std::string where = std::string(kind) + " seed " + std::to_string(seed);
            m_accepted.assign(m_graph.m_states.size(), false);
            // Both generators are seeded from the net's seed alone, so the net named in a failure
            // brings back its formulas.
            m_random = seed * 7919 + 17;
            PropertyMaker maker(m_net, seed * 31 + 5);
            std::vector<Ctl> formulas;
            std::string file;
            for (int f = 0; f < kFormulas; ++f) {
                Ctl ctl = Make(maker, 3);
                // Some of each kind that shows a witness.
                if (f < 2) {
                    Ctl root;
                    root.m_op = f == 0 ? CtlOp::AG : CtlOp::EF;
                    // The drawn formula becomes the argument of the fixed root, so these two can
                    // be one operator higher than the depth of 3 asked for.
                    root.m_parts.push_back(std::move(ctl));
                    ctl = std::move(root);
                }
                // Has to come before the formula is moved into the list below.
                file += "q" + std::to_string(f) + ": ctl " + Write(ctl) + "\n";
                formulas.push_back(std::move(ctl));
            }
            PropertyRequest request;
            request.m_file = (m_scratch / "formulas").string();
            std::ofstream(request.m_file, std::ios::binary) << file;
            m_lines.clear();
            const std::unique_ptr<StateQuestions> questions = ReadQuestions(request);
            ASSERT_NE(questions, nullptr) << where << "\n" << file << (m_lines.empty() ? "" : m_lines.back());
            std::vector<std::vector<bool>> expected;
            // Computed once for each net and then held against four searches: one and four
            // threads, each with and without the general path.
            for (const Ctl& ctl : formulas) expected.push_back(Values(ctl));
            for (const size_t threads : {size_t{1}, size_t{4}}) {
                for (const bool general : {false, true}) {
                    const std::string what = where + ", " + std::to_string(threads) + " threads" +
                                             (general ? ", general path" : "");
                    Explorer explorer;
                    SearchOptions search;
                    search.m_threads = threads;
                    search.m_generalPath = general;
                    search.m_sharedFrom = 1;
                    search.m_keepGraph = true;
                    search.m_complete = true;
                    search.m_questions = questions.get();
                    SearchResult result = explorer.Search(search);
                    ASSERT_EQ(result.m_stop, SearchStop::None) << what;
                    // Runs on the finished search with its kept graph; the answers are looked at
                    // only after it.
                    CheckCtlQuestions(explorer, result, *questions);
                    ASSERT_GE(result.m_ctlSeconds, 0) << what;
                    for (size_t q = 0; q < formulas.size(); ++q) {
                        const QuestionAnswer& answer = result.m_answers[q];
                        const std::string which = what + ", q" + std::to_string(q) + " " + Write(formulas[q]);
                        ASSERT_TRUE(answer.m_answered) << which;
                        // A formula is judged at the initial state, which is state 0 of the
                        // reference.
                        EXPECT_EQ(answer.m_holds, static_cast<bool>(expected[q][0])) << which;
                        held += answer.m_holds ? 1 : 0;
                        // The root's own value decides it when nothing is
                        // above a temporal operator.
                        if (q >= 2) continue;
                        // The root is the last node, because parts come before the formula they
                        // belong to.
                        EXPECT_EQ(answer.m_decider, questions->Ctl(q).m_nodes.size() - 1) << which;
                        // A single state can refute AG or prove EF, but not the other way round.
                        // So q0 shows a state only when it fails, and q1 only when it holds.
                        const bool shows = q == 0 ? !answer.m_holds : answer.m_holds;
                        ASSERT_EQ(answer.m_hasWitness, shows) << which;
                        if (!shows) continue;
                        ++witnesses;
                        // A shallowest state where AG's argument fails, or EF's holds.
                        const std::vector<bool> argument = Values(formulas[q].m_parts[0]);
                        uint32_t depth = UINT32_MAX;
                        for (uint32_t n = 0; n < m_graph.m_states.size(); ++n)
                            if (argument[n] == (q == 1)) depth = std::min(depth, m_graph.m_depth[n]);
                        // Searches number their states in their own way, so the witness is matched
                        // to the reference by its bytes. The result is used as an index below,
                        // hence the fatal check.
                        const uint32_t n = ReferenceState(explorer, answer.m_witness.m_bytes);
                        ASSERT_NE(n, UINT32_MAX) << which;
                        EXPECT_EQ(argument[n], q == 1) << which;
                        // The depth is compared and not the state, since several states may be
                        // equally shallow and each of them would be a right answer.
                        EXPECT_EQ(answer.m_witness.m_depth, depth) << which;
                        EXPECT_EQ(m_graph.m_depth[n], depth) << which;
                    }
                    // Stops at the first failing search, before the same fault is reported again
                    // for each setting and net.
                    if (HasFailure()) return;
                }
            }
        }
    }
    // Nets enough, and verdicts and witnesses of both kinds among them.
    EXPECT_GE(nets, static_cast<int>(kSeeds) * 2);
    EXPECT_GT(held, 0);
    EXPECT_GT(witnesses, 0);
}

}  // namespace
