// The modeller's questions against the plain reference on random nets with
// random properties: the property language's answer in each state, and the
// search's verdicts, witness depths, bounds and terminal split at one and
// four threads, full and compact. Each witness path, fired again firing by
// firing, must end in a marking that shows the verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "explore/report.h"
#include "explore/search.h"
#include "property/properties.h"
#include "reference_fixture.h"

namespace {

using namespace reference;

#ifdef __SANITIZE_ADDRESS__
constexpr uint64_t kSeeds = 30;  // per kind of net: the searches are slow there
#else
constexpr uint64_t kSeeds = 110;
#endif
// The plain reference looks at every state a few times over: bigger nets
// are left out.
constexpr size_t kMaxStates = 400;
// Properties tried per net, of which a few are asked.
constexpr int kCandidates = 24;

const char* KindWord(QuestionKind kind) {
    switch (kind) {
    case QuestionKind::Always: return "always";
    case QuestionKind::Find: return "find";
    case QuestionKind::Bound: return "bound";
    case QuestionKind::Ltl: return "ltl";
    case QuestionKind::Ctl: return "ctl";
    }
    return "?";
}

// One question and the reference's answer to it.
struct Asked {
    QuestionKind m_kind = QuestionKind::Always;
    Prop m_prop;
    Term m_term;
    Answer m_answer;
};

// A witness path the search gave, to be fired again.
struct Replay {
    std::string m_where;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_marking;  // of the witness the search gave
    uint32_t m_depth = 0;
};

// A net's questions: the property of proper ends on every other net (where
// it is not, `deadlock` is `dead`), properties to ask with the reference's
// answers, and a bound.
struct NetQuestions {
    bool m_accepting = false;
    Prop m_accept;
    std::vector<bool> m_accepted;  // per reference state
    std::vector<Asked> m_candidates;
    Asked m_bound;
};
NetQuestions MakeQuestions(const Graph& graph, const NetFacts& net, uint64_t seed) {
    NetQuestions questions;
    PropertyMaker maker(net, seed * 31 + 7);
    questions.m_accepting = seed % 2 == 1;
    if (questions.m_accepting) questions.m_accept = maker.Make(false);
    questions.m_accepted = AcceptedStates(graph, net, questions.m_accepting ? &questions.m_accept : nullptr);
    for (int c = 0; c < kCandidates; ++c) {
        Asked a;
        a.m_kind = c % 2 == 0 ? QuestionKind::Always : QuestionKind::Find;
        a.m_prop = maker.Make(true);
        a.m_answer = AnswerOf(graph, net, questions.m_accepted, a.m_kind, &a.m_prop, nullptr);
        questions.m_candidates.push_back(std::move(a));
    }
    questions.m_bound.m_kind = QuestionKind::Bound;
    questions.m_bound.m_term = maker.MakeTerm();
    questions.m_bound.m_answer =
        AnswerOf(graph, net, questions.m_accepted, QuestionKind::Bound, nullptr, &questions.m_bound.m_term);
    return questions;
}

class PropertyReferenceCompareTest : public ReferenceNetTest {
protected:
    // Each random net small enough for the reference, with its questions:
    // `check` gets where it is, its seed and the questions. The nets checked.
    template <typename Check>
    int ForEachNet(Check check) {
        int nets = 0;
        for (const auto& [name, options] : WideNetKinds()) {
            for (uint64_t seed = 0; seed < kSeeds; ++seed) {
                if (!LoadReference(RandomNet(seed, options), kMaxStates)) continue;
                check(std::string(name) + " seed " + std::to_string(seed), seed, MakeQuestions(m_graph, m_net, seed));
                if (HasFailure()) return nets;
                ++nets;
            }
        }
        return nets;
    }

    // The questions as the property language reads them: one alone as the
    // command line asks it, or several as the lines of a --properties file.
    std::unique_ptr<StateQuestions> Read(const std::vector<Asked>& asked, const Prop* accept) {
        PropertyRequest request;
        std::string text;
        auto written = [&](const Asked& a) {
            return a.m_kind == QuestionKind::Bound ? Text(a.m_term, m_net) : Text(a.m_prop, m_net);
        };
        if (asked.size() == 1) {
            request.m_kind = asked[0].m_kind;
            request.m_text = text = written(asked[0]);
        } else {
            request.m_file = (m_scratch / "properties").string();
            text = "# the generated questions\n\n";
            for (size_t q = 0; q < asked.size(); ++q)
                text += "q" + std::to_string(q) + ": " + KindWord(asked[q].m_kind) + " " + written(asked[q]) + "\n";
            std::ofstream(request.m_file, std::ios::binary) << text;
        }
        if (accept != nullptr) request.m_accept = Text(*accept, m_net);
        m_lines.clear();
        std::unique_ptr<StateQuestions> questions = ReadQuestions(request);
        EXPECT_NE(questions, nullptr) << text << (accept != nullptr ? "\naccept " + *request.m_accept : "") << "\n"
                                      << (m_lines.empty() ? "" : m_lines.back());
        return questions;
    }

    // The language's answer in every reference state is the reference's.
    void ExpectAnswersInEachState(const StateQuestions& questions, const std::vector<Asked>& asked,
                                  const Prop* accept, const std::vector<bool>& accepted, const std::string& where) {
        std::unique_ptr<QuestionAsker> asker = questions.MakeAsker();
        for (uint32_t n = 0; n < m_graph.m_states.size(); ++n) {
            const ReferenceView view(m_graph, n);
            const StateFacts facts = FactsOf(m_graph, accepted, n);
            if (accept != nullptr && m_graph.m_arcs[n].empty()) {
                EXPECT_EQ(asker->Accepted(view), accepted[n])
                    << where << ", state " << n << ", accept " << Text(*accept, m_net);
            }
            for (size_t q = 0; q < asked.size(); ++q) {
                if (asked[q].m_kind == QuestionKind::Bound) {
                    EXPECT_EQ(asker->Value(q, view), Evaluate(asked[q].m_term, m_graph.m_states[n]))
                        << where << ", state " << n << ": " << Text(asked[q].m_term, m_net);
                } else {
                    EXPECT_EQ(asker->Holds(q, view), Holds(asked[q].m_prop, m_net, facts))
                        << where << ", state " << n << ": " << Text(asked[q].m_prop, m_net);
                }
            }
            if (::testing::Test::HasFailure()) return;
        }
    }

    // A witness of the search: a reference state at the depth it gives,
    // which `shows` the answer.
    template <typename Shows>
    void ExpectWitness(Explorer& explorer, const Witness& witness, uint32_t depth, Shows shows, const PathLines& paths,
                       const std::string& where) {
        EXPECT_EQ(witness.m_depth, depth) << where;
        const uint32_t n = ReferenceState(explorer, witness.m_bytes);
        ASSERT_NE(n, UINT32_MAX) << where << ": a witness the reference never reached";
        EXPECT_EQ(m_graph.m_depth[n], witness.m_depth) << where << ": not a shortest path";
        EXPECT_TRUE(shows(n)) << where;
        Replay replay;
        replay.m_where = where;
        paths.Write(witness.m_number, [&](const std::string& line) { replay.m_lines.push_back(line); });
        UnpackedState unpacked;
        explorer.Unpack(witness.m_bytes, unpacked);
        replay.m_marking = MarkingLines(m_shapes, unpacked);
        replay.m_depth = witness.m_depth;
        m_replays.push_back(std::move(replay));
    }

    // The search's answers against the reference's.
    void ExpectSearchAnswers(Explorer& explorer, const SearchOptions& options, const std::vector<Asked>& asked,
                             const std::vector<bool>& accepted, const std::string& where) {
        const SearchResult result = explorer.Search(options);
        bool open = false, bounds = false;
        for (const Asked& a : asked) {
            open = open || (a.m_kind == QuestionKind::Always && a.m_answer.m_satisfied) ||
                   (a.m_kind == QuestionKind::Find && !a.m_answer.m_satisfied);
            bounds = bounds || a.m_kind == QuestionKind::Bound;
        }
        // Asked for every state (as --graph asks), it goes on once answered.
        ASSERT_EQ(result.m_stop, open || bounds || options.m_complete ? SearchStop::None : SearchStop::Answered)
            << where;
        ASSERT_EQ(result.m_answers.size(), asked.size()) << where;
        std::vector<uint32_t> numbers;
        for (const QuestionAnswer& answer : result.m_answers) {
            numbers.push_back(answer.m_witness.m_number);
            numbers.push_back(answer.m_leastWitness.m_number);
            numbers.push_back(answer.m_mostWitness.m_number);
        }
        const PathLines paths = explorer.Paths(numbers);
        for (size_t q = 0; q < asked.size(); ++q) {
            const Asked& a = asked[q];
            const QuestionAnswer& answer = result.m_answers[q];
            const std::string what = where + ", q" + std::to_string(q) + " " + KindWord(a.m_kind) + " " +
                                     (a.m_kind == QuestionKind::Bound ? Text(a.m_term, m_net) : Text(a.m_prop, m_net));
            if (a.m_kind == QuestionKind::Bound) {
                ASSERT_TRUE(answer.m_answered) << what;
                EXPECT_EQ(answer.m_least, a.m_answer.m_least) << what;
                EXPECT_EQ(answer.m_most, a.m_answer.m_most) << what;
                auto takes = [&](int64_t value) {
                    return [&, value](uint32_t n) { return Evaluate(a.m_term, m_graph.m_states[n]) == value; };
                };
                ExpectWitness(explorer, answer.m_leastWitness, a.m_answer.m_leastDepth, takes(a.m_answer.m_least),
                              paths, what + ", least");
                ExpectWitness(explorer, answer.m_mostWitness, a.m_answer.m_mostDepth, takes(a.m_answer.m_most),
                              paths, what + ", most");
                continue;
            }
            const bool always = a.m_kind == QuestionKind::Always;
            // Of an Always question the answer is a violation.
            ASSERT_EQ(answer.m_answered, always != a.m_answer.m_satisfied) << what;
            if (!answer.m_answered) continue;
            ExpectWitness(
                explorer, answer.m_witness, a.m_answer.m_depth,
                [&](uint32_t n) { return Holds(a.m_prop, m_net, FactsOf(m_graph, accepted, n)) != always; }, paths,
                what);
        }
        if (result.m_stop == SearchStop::Answered) {
            // Stopped within the level after the deepest witness.
            uint32_t deepest = 0;
            for (const QuestionAnswer& answer : result.m_answers) deepest = std::max(deepest, answer.m_witness.m_depth);
            EXPECT_LE(result.m_depth, deepest + 1) << where;
        }
        if (result.m_stop == SearchStop::None) {
            const auto [terminal, ends] = TerminalSplit(m_graph, accepted);
            EXPECT_EQ(result.m_terminal, terminal) << where;
            EXPECT_EQ(result.m_accepted, ends) << where;
            // The deadlocks come first among the terminal states shown.
            bool end = false;
            for (const ShownState& shown : result.m_shown) {
                const uint32_t n = ReferenceState(explorer, shown.m_bytes);
                ASSERT_NE(n, UINT32_MAX) << where;
                EXPECT_EQ(shown.m_accepted, static_cast<bool>(accepted[n])) << where;
                EXPECT_FALSE(end && !shown.m_accepted) << where << ": a deadlock after an accepted end";
                end = end || shown.m_accepted;
            }
        }
        ExpectReport(explorer, result, options, asked, accepted, where);
    }

    // The report of a complete search (or one every answer stopped) says
    // what the reference answers: each question's line in order, each
    // witness at its depth with its path and a marking that shows the answer,
    // the split of the terminal states; and the exit status.
    void ExpectReport(Explorer& explorer, const SearchResult& result, const SearchOptions& search,
                      const std::vector<Asked>& asked, const std::vector<bool>& accepted, const std::string& where) {
        ReportOptions options;
        options.m_compact = search.m_compact;
        options.m_time = false;
        options.m_questions = search.m_questions;
        m_lines.clear();
        WriteReport(explorer, result, options);
        const std::vector<std::string> lines = m_lines;
        const size_t places = m_net.m_places.size();
        // A witness's lines from `at`: its head, its path, its marking; the
        // reference state it ends in, `at` moved past them.
        auto witness = [&](size_t& at, const std::string& head, uint32_t depth) {
            EXPECT_EQ(lines.at(at), head + ", depth " + std::to_string(depth) + ":") << where;
            at += 1 + depth;
            if (at + 1 + places > lines.size()) return UINT32_MAX;
            const std::vector<std::string> marking(lines.begin() + static_cast<std::ptrdiff_t>(at),
                                                   lines.begin() + static_cast<std::ptrdiff_t>(at + 1 + places));
            at += 1 + places;
            const auto it = m_numbers.find(marking);
            return it == m_numbers.end() ? UINT32_MAX : it->second;
        };
        size_t at = 0;
        bool failed = false;
        for (size_t q = 0; q < asked.size(); ++q) {
            const Asked& a = asked[q];
            // One question alone is the command line's, and has no name.
            const std::string head = asked.size() == 1 ? "Property: " : "Property q" + std::to_string(q) + ": ";
            const std::string what = where + ", q" + std::to_string(q);
            while (at < lines.size() && lines[at].rfind(head, 0) != 0) ++at;
            ASSERT_LT(at, lines.size()) << what << ": no line " << head;
            const std::string verdict = lines[at++].substr(head.size());
            if (a.m_kind == QuestionKind::Bound) {
                ASSERT_EQ(verdict, std::to_string(a.m_answer.m_least) + " to " + std::to_string(a.m_answer.m_most)) << what;
                for (const bool least : {true, false}) {
                    const int64_t value = least ? a.m_answer.m_least : a.m_answer.m_most;
                    const uint32_t n = witness(at, (least ? "Least " : "Most ") + std::to_string(value),
                                               least ? a.m_answer.m_leastDepth : a.m_answer.m_mostDepth);
                    ASSERT_NE(n, UINT32_MAX) << what << ": the marking of a witness is none the reference reached";
                    EXPECT_EQ(Evaluate(a.m_term, m_graph.m_states[n]), value) << what;
                }
                continue;
            }
            const bool always = a.m_kind == QuestionKind::Always;
            const bool satisfied = a.m_answer.m_satisfied;
            failed = failed || !satisfied;
            ASSERT_EQ(verdict, always ? (satisfied ? "holds" : "violated") : (satisfied ? "found" : "not found")) << what;
            if (always == satisfied) continue;
            const uint32_t n = witness(at, "Witness", a.m_answer.m_depth);
            ASSERT_NE(n, UINT32_MAX) << what << ": the marking of a witness is none the reference reached";
            EXPECT_NE(Holds(a.m_prop, m_net, FactsOf(m_graph, accepted, n)), always) << what;
        }
        EXPECT_EQ(SearchStatus(result, search.m_questions), failed ? 4 : 0) << where;
        if (result.m_stop != SearchStop::None || !search.m_questions->HasAccept()) return;
        const auto [terminal, ends] = TerminalSplit(m_graph, accepted);
        auto plural = [](uint64_t n, const char* one, const char* more) { return std::to_string(n) + " " + (n == 1 ? one : more); };
        const std::string split = "Terminal states: " + std::to_string(terminal) + " (" +
                                  plural(terminal - ends, "deadlock", "deadlocks") + ", " +
                                  plural(ends, "accepted end", "accepted ends") + ")";
        EXPECT_NE(std::find(lines.begin(), lines.end(), split), lines.end()) << where << ": no line " << split;
    }

    // A search the state limit stops: what it answered is answered as the
    // complete search answers it, with a shortest witness; a bound covers
    // part of the values.
    void ExpectStoppedAnswers(Explorer& explorer, const SearchOptions& options, const std::vector<Asked>& asked,
                              const std::vector<bool>& accepted, const std::string& where) {
        const SearchResult result = explorer.Search(options);
        if (result.m_stop != SearchStop::StateLimit) return;  // answered before the limit
        ASSERT_EQ(result.m_answers.size(), asked.size()) << where;
        for (size_t q = 0; q < asked.size(); ++q) {
            const Asked& a = asked[q];
            const QuestionAnswer& answer = result.m_answers[q];
            const std::string what = where + ", q" + std::to_string(q);
            if (!answer.m_answered) continue;
            if (a.m_kind == QuestionKind::Bound) {
                EXPECT_GE(answer.m_least, a.m_answer.m_least) << what;
                EXPECT_LE(answer.m_most, a.m_answer.m_most) << what;
                EXPECT_LE(answer.m_least, answer.m_most) << what;
                continue;
            }
            const bool always = a.m_kind == QuestionKind::Always;
            EXPECT_NE(always, a.m_answer.m_satisfied) << what << ": answered, but not so";
            EXPECT_EQ(answer.m_witness.m_depth, a.m_answer.m_depth) << what;
            const uint32_t n = ReferenceState(explorer, answer.m_witness.m_bytes);
            ASSERT_NE(n, UINT32_MAX) << what;
            EXPECT_NE(Holds(a.m_prop, m_net, FactsOf(m_graph, accepted, n)), always) << what;
        }
    }

    // Fires each path the searches gave again from the initial state, in
    // a full search's table of one thread: it must end in the witness.
    void ExpectReplays(Explorer& explorer) {
        SearchOptions options;
        options.m_maxStates = kMaxStates + 1;
        const SearchResult result = explorer.Search(options);
        ASSERT_EQ(result.m_stop, SearchStop::None);
        std::unordered_map<std::string, uint32_t> numbers;
        for (uint32_t n = 0; n < result.m_states; ++n) {
            size_t length = 0;
            const uint8_t* bytes = explorer.Table()->Get(n, length);
            numbers.emplace(std::string(reinterpret_cast<const char*>(bytes), length), n);
        }
        for (const Replay& replay : m_replays) {
            EXPECT_EQ(replay.m_lines.size(), replay.m_depth) << replay.m_where;
            uint32_t state = 0;
            for (const std::string& line : replay.m_lines) {
                std::string next;
                explorer.EachMode(state, [&](const FiredMode& mode) {
                    if (mode.Line() != line) return true;
                    next.assign(reinterpret_cast<const char*>(mode.m_bytes), mode.m_length);
                    return false;
                });
                ASSERT_FALSE(next.empty()) << replay.m_where << ": no firing " << line;
                state = numbers.at(next);
            }
            UnpackedState unpacked;
            size_t length = 0;
            const uint8_t* bytes = explorer.Table()->Get(state, length);
            explorer.Unpack(std::vector<uint8_t>(bytes, bytes + length), unpacked);
            EXPECT_EQ(MarkingLines(m_shapes, unpacked), replay.m_marking) << replay.m_where;
        }
        m_replays.clear();
    }

    std::vector<Replay> m_replays;
};

// Every candidate and the bound, read from one file, asked of every state;
// and one alone, as the command line asks it.
TEST_F(PropertyReferenceCompareTest, TheLanguageAnswersEveryStateAsTheReference) {
    const int nets = ForEachNet([&](const std::string& where, uint64_t seed, const NetQuestions& net) {
        const Prop* accept = net.m_accepting ? &net.m_accept : nullptr;
        std::vector<Asked> asked = net.m_candidates;
        asked.push_back(net.m_bound);
        for (const std::vector<Asked>& some : {asked, std::vector<Asked>{asked[seed % asked.size()]}}) {
            const std::unique_ptr<StateQuestions> questions = Read(some, accept);
            if (questions == nullptr) return;
            ExpectAnswersInEachState(*questions, some, accept, net.m_accepted, where);
            if (HasFailure()) return;
        }
    });
    EXPECT_GE(nets, static_cast<int>(kSeeds) * 2);
}

// Of the candidates, some of each kind of answer: for always and for find,
// one answered past the initial state (what stops the search), one not
// answered at all, and on every other net one answered in the initial state.
std::vector<Asked> Choose(const std::vector<Asked>& candidates, bool initial) {
    enum Wish { Deeper, Open, Initial };
    std::vector<Asked> chosen;
    std::vector<bool> taken(candidates.size(), false);
    for (const QuestionKind kind : {QuestionKind::Always, QuestionKind::Find}) {
        for (const Wish wish : {Deeper, Open, Initial}) {
            if (wish == Initial && !initial) continue;
            for (size_t c = 0; c < candidates.size(); ++c) {
                const Answer& answer = candidates[c].m_answer;
                const bool answered = answer.m_satisfied == (kind == QuestionKind::Find);
                if (taken[c] || candidates[c].m_kind != kind || answered == (wish == Open)) continue;
                if (wish != Open && (answer.m_depth == 0) != (wish == Initial)) continue;
                taken[c] = true;
                chosen.push_back(candidates[c]);
                break;
            }
        }
    }
    return chosen;
}

// A few of the candidates and the bound (on two nets of three), asked of
// the search in every way it can take them.
TEST_F(PropertyReferenceCompareTest, TheSearchAnswersAsTheReference) {
    int deep = 0;
    const int nets = ForEachNet([&](const std::string& where, uint64_t seed, const NetQuestions& net) {
        const Prop* accept = net.m_accepting ? &net.m_accept : nullptr;
        const std::vector<bool>& accepted = net.m_accepted;
        std::vector<Asked> asked = Choose(net.m_candidates, seed % 4 < 2);
        // A bound keeps the search going to its end; without one the
        // answered questions stop it.
        if (seed % 3 != 0) asked.push_back(net.m_bound);
        for (const Asked& a : asked) deep += a.m_kind != QuestionKind::Bound && a.m_answer.m_depth > 1;
        const std::unique_ptr<StateQuestions> questions = Read(asked, accept);
        if (questions == nullptr) return;
        Explorer explorer;
        for (const bool compact : {false, true}) {
            // One thread; four as one worker would take these small
            // levels, and sharing every level; and for nets of one-word
            // tokens, the general path too.
            for (const auto& [threads, sharedFrom, general] :
                 {std::tuple<size_t, uint64_t, bool>{1, kSharedLevelStates, false}, {4, kSharedLevelStates, false},
                  {4, 1, false}, {4, 1, true}}) {
                if (general && !explorer.OneWordPath()) continue;
                SearchOptions search;
                // With the graph kept, which makes the search go to its end,
                // at one thread and at four sharing every level.
                search.m_keepGraph = !compact && !general && (threads == 1 || sharedFrom == 1);
                search.m_complete = search.m_keepGraph;
                search.m_threads = threads;
                search.m_sharedFrom = sharedFrom;
                search.m_generalPath = general;
                search.m_compact = compact;
                search.m_maxStates = kMaxStates + 1;
                search.m_show = kMaxStates;
                search.m_questions = questions.get();
                ExpectSearchAnswers(explorer, search, asked, accepted,
                                    where + ", " + std::to_string(threads) + " threads" +
                                        (sharedFrom == 1 ? " sharing every level" : "") +
                                        (general ? ", general path" : "") + (compact ? ", compact" : "") +
                                        (search.m_keepGraph ? ", keeping the graph" : ""));
                if (HasFailure()) return;
            }
        }
        // Stopped by the state limit halfway.
        for (const size_t threads : {1, 4}) {
            SearchOptions search;
            search.m_threads = threads;
            search.m_sharedFrom = 1;
            search.m_maxStates = std::max<size_t>(m_graph.m_states.size() / 2, 1);
            search.m_questions = questions.get();
            ExpectStoppedAnswers(explorer, search, asked, accepted,
                                 where + ", " + std::to_string(threads) + " threads, stopped");
            if (HasFailure()) return;
        }
        // Each question alone, as the command line asks it.
        for (const Asked& a : asked) {
            const std::unique_ptr<StateQuestions> one = Read({a}, accept);
            if (one == nullptr) return;
            SearchOptions search;
            search.m_threads = 4;
            search.m_sharedFrom = 1;
            search.m_maxStates = kMaxStates + 1;
            search.m_show = kMaxStates;
            search.m_questions = one.get();
            ExpectSearchAnswers(explorer, search, {a}, accepted, where + ", alone");
            if (HasFailure()) return;
        }
        ExpectReplays(explorer);
    });
    // The nets are mostly small enough, and the questions not all answered
    // at the start.
    EXPECT_GE(nets, static_cast<int>(kSeeds) * 2);
    EXPECT_GE(deep, nets / 2);
}

}  // namespace
