// The search asked questions through its interface (explore/questions.h),
// here by hand-made questions over the state view: the answers must be what
// every stored state of a complete search says when asked one by one, with
// the shallowest witnesses, at every thread count, on both paths, whether
// the search stops once answered or goes on to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "explore/report.h"
#include "explore/search.h"
#include "fixture.h"
#include "marking_view.h"
#include "tests/random/net_generator.h"

namespace {

using Ask = std::function<int64_t(const StateView&)>;

// One callable serves every kind of question: a Bound question takes the returned number as its
// value, while Always and Find only test it for zero.
struct HandQuestion {
    QuestionKind m_kind;
    Ask m_ask;  // Always and Find: nonzero for holds
};

// Hands the search a list of callables as its questions. The members are public because the tests
// also ask the callables directly and take a question out of a copy. An asker keeps a reference to
// this object, so the object must outlive every asker made from it.
class HandQuestions : public StateQuestions {
public:
    HandQuestions(std::vector<HandQuestion> questions, Ask accept)
        : m_questions(std::move(questions)), m_accept(std::move(accept)) {}
    size_t Size() const override { return m_questions.size(); }
    QuestionKind Kind(size_t q) const override { return m_questions[q].m_kind; }
    const std::string& Name(size_t) const override { return m_name; }
    // An empty std::function compares equal to nullptr, so passing no accept callable turns
    // acceptance off. Accepted calls m_accept without a check and relies on this answer being
    // asked first.
    bool HasAccept() const override { return m_accept != nullptr; }
    std::unique_ptr<QuestionAsker> MakeAsker() const override { return std::make_unique<Asker>(*this); }
    const BuchiAutomaton* Automaton(size_t) const override { return nullptr; }
    const CtlFormula& Ctl(size_t) const override { return m_ctl; }

    std::vector<HandQuestion> m_questions;
    Ask m_accept;

private:
    // Holds and Value both run the question's one callable and differ only in how they read the
    // result. The callables keep nothing between calls, so several askers can share one set of
    // them.
    class Asker : public QuestionAsker {
    public:
        explicit Asker(const HandQuestions& questions) : m_questions(questions) {}
        bool Holds(size_t q, const StateView& state) override { return m_questions.m_questions[q].m_ask(state) != 0; }
        int64_t Value(size_t q, const StateView& state) override { return m_questions.m_questions[q].m_ask(state); }
        bool Accepted(const StateView& state) override { return m_questions.m_accept(state) != 0; }
        bool Atom(size_t, uint32_t, const StateView&) override { return false; }
        // An atom's number is taken as a question's index, so it must be below Size().
        bool AtomHolds(uint32_t atom, const StateView& state) override { return Holds(atom, state); }

    private:
        const HandQuestions& m_questions;
    };
    std::string m_name;
    CtlFormula m_ctl;
};

// A stored state as the questions read it, its modes found by firing them again.
class StoredView : public MarkingView {
public:
    StoredView(Explorer& explorer, uint32_t number) : MarkingView(m_stored.m_marking, &m_stored.m_enabled) {
        // Every transition starts as not enabled. The loop over the modes then sets the flag of
        // each transition that has at least one, and further modes of the same transition set it
        // again without effect.
        m_stored.m_enabled.assign(g_transitions.size(), false);
        size_t length = 0;
        const uint8_t* bytes = explorer.Table()->Get(number, length);
        explorer.Unpack(std::vector<uint8_t>(bytes, bytes + length), m_stored.m_marking);
        explorer.EachMode(number, [this](const FiredMode& mode) {
            m_stored.m_enabled[mode.m_transition] = true;
            // Returning true asks for the next mode. Stopping early would leave transitions that
            // come later marked as not enabled.
            return true;
        });
    }

private:
    // Made before the view reads it, and only then filled in.
    struct {
        UnpackedState m_marking;
        std::vector<bool> m_enabled;
    } m_stored;
};

// Counts the firings from the initial state, number 0, by following parents back to it. With
// parents 5 to 2 and 2 to 0, state 5 has depth 2, and state 0 itself has depth 0. The table must
// still keep its parents.
uint32_t Depth(const StateTable& table, uint32_t number) {
    uint32_t depth = 0;
    for (uint32_t n = number; n != 0; n = table.Parent(n)) ++depth;
    return depth;
}

// Questions that read every part of the view, made from the seed.
HandQuestions QuestionsFor(uint64_t seed) {
    const size_t places = g_places.size();
    const size_t transitions = g_transitions.size();
    // Two places picked from the seed, which may be the same one. With 3 places, seed 23 gives p =
    // 23 % 3 = 2 and r = (23 / 7) % 3 = 0. The net must be loaded first and have at least one
    // place.
    const size_t p = seed % places, r = (seed / 7) % places;
    auto total = [places](const StateView& state) {
        int64_t sum = 0;
        for (size_t i = 0; i < places; ++i) sum += state.Tokens(i);
        return sum;
    };
    // The values' words weighed by their counts: the runs as a whole.
    auto weight = [](const StateView& state, size_t place) {
        // Each value starts from its length and is folded word by word, so the order of words
        // within a value counts, while the order of the runs does not. A run of the single word 2
        // held 3 times adds (1 * 31 + 2) * 3 = 99. Only the low byte of each word is used.
        int64_t sum = 0;
        for (uint32_t run = 0; run < state.Runs(place); ++run) {
            uint32_t length = 0;
            const uint32_t* words = state.Value(place, run, length);
            int64_t value = length;
            for (uint32_t w = 0; w < length; ++w) value = value * 31 + (words[w] & 0xff);
            sum += value * state.Count(place, run);
        }
        return sum;
    };
    // Between 2 and 6: seed 8 gives 8 % 5 + 2 = 5.
    const int64_t limit = static_cast<int64_t>(seed % 5) + 2;
    // The order matters: the first test erases index 3, the Bound question, and expects Always
    // questions at 0 and at the index that then becomes 3. The lambdas capture by value because
    // they are called long after this function has returned. The test for more than one transition
    // keeps Enabled(1) from being asked of a net that has no such transition.
    std::vector<HandQuestion> questions = {
        {QuestionKind::Always, [=](const StateView& state) { return total(state) <= limit; }},
        {QuestionKind::Find, [=](const StateView& state) { return state.Tokens(p) == 1 && !state.Dead(); }},
        {QuestionKind::Find,
         [=](const StateView& state) { return transitions > 1 && state.Enabled(1) && !state.Enabled(0); }},
        {QuestionKind::Bound, [=](const StateView& state) { return weight(state, p) % 97 - static_cast<int64_t>(state.Tokens(r)); }},
        {QuestionKind::Always, [=](const StateView& state) { return !state.Dead() || state.Tokens(r) > 0; }},
    };
    // Accepts an even number of tokens at p, none included.
    return HandQuestions(std::move(questions), [=](const StateView& state) { return state.Tokens(p) % 2 == 0; });
}

// The reference answers, with one entry for each question in every vector. A depth, least or most
// means something only where m_answered is set. Always and Find fill m_depth, and Bound fills the
// least and most fields.
struct Expected {
    std::vector<bool> m_answered;
    std::vector<uint32_t> m_depth;  // of the shallowest witness
    std::vector<int64_t> m_least, m_most;
    std::vector<uint32_t> m_leastDepth, m_mostDepth;
    uint64_t m_accepted = 0;
};

// Every stored state of a complete search, asked one by one.
Expected AskEveryState(Explorer& explorer, const HandQuestions& questions, uint64_t states) {
    const size_t n = questions.Size();
    Expected expected{std::vector<bool>(n, false), std::vector<uint32_t>(n, 0), std::vector<int64_t>(n, 0),
                      std::vector<int64_t>(n, 0), std::vector<uint32_t>(n, 0), std::vector<uint32_t>(n, 0), 0};
    // Marks the Bound questions that have seen a value. Without it the zeros the vectors start
    // with would pass for values, and a bound whose values run from 3 to 8 would report 0 as its
    // least.
    std::vector<bool> valued(n, false);
    for (uint32_t s = 0; s < states; ++s) {
        const StoredView view(explorer, s);
        const uint32_t depth = Depth(*explorer.Table(), s);
        // Acceptance is judged at dead states alone, so a live state that meets the condition is
        // not counted.
        if (view.Dead() && questions.m_accept(view) != 0) ++expected.m_accepted;
        for (size_t q = 0; q < n; ++q) {
            const int64_t value = questions.m_questions[q].m_ask(view);
            switch (questions.Kind(q)) {
            case QuestionKind::Bound:
                // An equal value replaces the witness only from a smaller depth. If -3 is seen at
                // depth 4 and again at depth 2, the least stays -3 and its depth becomes 2. The
                // most is kept in the same way.
                if (!valued[q] || value < expected.m_least[q] || (value == expected.m_least[q] && depth < expected.m_leastDepth[q]))
                    expected.m_least[q] = value, expected.m_leastDepth[q] = depth;
                if (!valued[q] || value > expected.m_most[q] || (value == expected.m_most[q] && depth < expected.m_mostDepth[q]))
                    expected.m_most[q] = value, expected.m_mostDepth[q] = depth;
                valued[q] = expected.m_answered[q] = true;
                break;
            default:
                // Skips states that are no witness: those where an Always question holds and those
                // where a Find question does not. What goes on is a counterexample to Always or a
                // hit for Find.
                if ((value != 0) == (questions.Kind(q) == QuestionKind::Always)) break;
                if (!expected.m_answered[q] || depth < expected.m_depth[q]) expected.m_depth[q] = depth;
                expected.m_answered[q] = true;
            }
        }
    }
    return expected;
}

class SearchQuestionsTest : public FileNetTest {};

// For each net, a plain search without questions fills the table, and asking its states one by one
// gives the reference. The same explorer then searches again with the questions under each
// setting. Nets that do not load, or whose plain search stops before its end, are skipped, since a
// partial table cannot say what every state answers.
TEST_F(SearchQuestionsTest, AnswersAreThoseOfEveryStateAskedAloneAtEveryThreadCountOnBothPaths) {
    RandomNetOptions finite, scalar;
    finite.m_finite = true;
    finite.m_hostile = 0;
    finite.m_cycles = true;
    scalar = finite;
    scalar.m_scalar = true;
    int compared = 0, stopped = 0;
    for (const RandomNetOptions& kind : {finite, scalar}) {
        for (uint64_t seed = 0; seed < 80; ++seed) {
            if (!LoadText(RandomNet(seed, kind))) continue;
            // Made after the net is loaded, since it reads the numbers of places and transitions
            // from the global tables.
            const HandQuestions questions = QuestionsFor(seed);
            Explorer explorer;
            SearchOptions plain;
            plain.m_maxStates = 3000;
            const SearchResult all = explorer.Search(plain);
            if (all.m_stop != SearchStop::None) continue;
            const Expected expected = AskEveryState(explorer, questions, all.m_states);
            // Depths are gathered before the explorer searches again below, for the later count of
            // states down to a given level.
            std::vector<uint32_t> depths;
            for (uint32_t n = 0; n < all.m_states; ++n) depths.push_back(Depth(*explorer.Table(), n));
            // The Always and Find questions alone stop the search once answered.
            HandQuestions pointed = questions;
            // Takes out the Bound question, whose least and most are settled only once every state
            // is seen. The last Always question moves from index 4 to 3, so the expected answers
            // are worked out again for the shorter list.
            pointed.m_questions.erase(pointed.m_questions.begin() + 3);
            const Expected pointedExpected = AskEveryState(explorer, pointed, all.m_states);
            // The cast makes both pointers the same type, which the braced list needs because only
            // the first object is const.
            for (const HandQuestions* asked : {&questions, static_cast<const HandQuestions*>(&pointed)}) {
                const Expected& want = asked == &questions ? expected : pointedExpected;
                for (const auto& [threads, general, complete] :
                     {std::tuple{1, false, false}, {4, false, false}, {4, true, false}, {1, true, true}, {4, false, true}}) {
                    const std::string where = "seed " + std::to_string(seed) + (kind.m_scalar ? " scalar" : "") + ", " +
                                              std::to_string(threads) + " threads" + (general ? ", general path" : "") +
                                              (complete ? ", complete" : "") + (asked == &pointed ? ", no bound" : "");
                    SearchOptions options = plain;
                    options.m_threads = static_cast<size_t>(threads);
                    options.m_sharedFrom = 1;
                    options.m_generalPath = general;
                    options.m_complete = complete;
                    options.m_questions = asked;
                    options.m_show = 1000;
                    const SearchResult result = explorer.Search(options);
                    ASSERT_EQ(result.m_answers.size(), asked->Size()) << where;
                    // Becomes false once the reference has no answer for some question. The search
                    // then has to run to its end to find that out.
                    bool every = true;
                    for (size_t q = 0; q < asked->Size(); ++q) {
                        const QuestionAnswer& answer = result.m_answers[q];
                        EXPECT_EQ(answer.m_answered, want.m_answered[q]) << where << ", question " << q;
                        every = every && want.m_answered[q];
                        // An unanswered question has no witness to compare. If the two sides
                        // disagree, the check above has already failed.
                        if (!answer.m_answered || !want.m_answered[q]) continue;
                        if (asked->Kind(q) == QuestionKind::Bound) {
                            EXPECT_EQ(answer.m_least, want.m_least[q]) << where;
                            EXPECT_EQ(answer.m_most, want.m_most[q]) << where;
                            EXPECT_EQ(answer.m_leastWitness.m_depth, want.m_leastDepth[q]) << where;
                            EXPECT_EQ(answer.m_mostWitness.m_depth, want.m_mostDepth[q]) << where;
                            continue;
                        }
                        // The witness is the stored state it names, at its depth.
                        const Witness& witness = answer.m_witness;
                        // The number is not compared with the reference, only the depth, as
                        // several states can be witnesses at the same smallest depth. The checks
                        // that follow tie number, depth, bytes and answer together through the
                        // table of this search.
                        EXPECT_EQ(witness.m_depth, want.m_depth[q]) << where << ", question " << q;
                        EXPECT_EQ(Depth(*explorer.Table(), witness.m_number), witness.m_depth) << where;
                        size_t length = 0;
                        const uint8_t* bytes = explorer.Table()->Get(witness.m_number, length);
                        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + length), witness.m_bytes) << where;
                        const int64_t says = asked->m_questions[q].m_ask(StoredView(explorer, witness.m_number));
                        EXPECT_EQ(says != 0, asked->Kind(q) == QuestionKind::Find) << where << ", question " << q;
                    }
                    // An early stop is expected only when every question has an answer, no Bound
                    // is among them and a complete search was not asked for.
                    const bool stops = every && asked == &pointed && !complete;
                    stopped += stops;
                    if (stops) {
                        EXPECT_EQ(result.m_stop, SearchStop::Answered) << where;
                        // No level past the deepest answer's is expanded.
                        const uint32_t deepest = *std::max_element(want.m_depth.begin(), want.m_depth.end());
                        uint64_t upTo = 0;
                        // Counts the states no deeper than the deepest answer. With depths 0, 1,
                        // 1, 2, 2 and a deepest answer at 1, at most 3 states may be expanded.
                        // Expanding that last level can store states one level further down, hence
                        // the 1 added in the depth check.
                        for (uint32_t depth : depths) upTo += depth <= deepest;
                        EXPECT_LE(result.m_expanded, upTo) << where;
                        EXPECT_LE(result.m_depth, deepest + 1) << where;
                        // Indexes 0 and 3 of the shortened list are the Always questions. An
                        // answer to one of these is a counterexample, which makes the status 4.
                        EXPECT_EQ(SearchStatus(result, asked), want.m_answered[0] || want.m_answered[3] ? 4 : 0) << where;
                        continue;
                    }
                    // A search that was not to stop early must reach every state of the plain one,
                    // whatever its threads and path.
                    ASSERT_EQ(result.m_stop, SearchStop::None) << where;
                    EXPECT_EQ(result.m_states, all.m_states) << where;
                    EXPECT_EQ(result.m_accepted, want.m_accepted) << where;
                    // The deadlocks are shown first.
                    EXPECT_TRUE(std::is_partitioned(result.m_shown.begin(), result.m_shown.end(),
                                                    [](const ShownState& state) { return !state.m_accepted; }))
                        << where;
                    ++compared;
                }
            }
            if (HasFailure()) return;
        }
    }
    // Guards against a test that passes because nearly every net was skipped. A net adds at most
    // 10 to the two counts together, from two question lists under five settings, so more than 300
    // comparisons need at least 31 nets.
    EXPECT_GT(compared, 300);
    EXPECT_GT(stopped, 10);
}

// The lines of a path, fired again from the initial state through a full
// table's states: each must be a mode of the state reached so far. The
// bytes of the state they end in, or empty when one is not.
std::vector<uint8_t> Replay(Explorer& full, const std::vector<std::string>& lines) {
    // Starts at the initial state. With no lines at all its bytes are returned, which is the right
    // end for a witness of depth 0.
    uint32_t at = 0;
    for (const std::string& line : lines) {
        // UINT32_MAX stands for no mode found. The callback returns true to go on to the next mode
        // and false once a line matches, so the first matching mode is taken.
        uint32_t next = UINT32_MAX;
        full.EachMode(at, [&](const FiredMode& mode) {
            if (mode.Line() != line) return true;
            next = full.Table()->NumberOf(mode.m_bytes, mode.m_length);
            return false;
        });
        if (next == UINT32_MAX) return {};
        at = next;
    }
    size_t length = 0;
    const uint8_t* bytes = full.Table()->Get(at, length);
    return std::vector<uint8_t>(bytes, bytes + length);
}

// With --compact the table keeps each state's parent and hash once asked
// questions: the witnesses' paths, found again forward, are those of the
// full table at one thread, state for state, and at four threads paths of
// the witness's depth; every one, fired again, ends in its witness.
TEST_F(SearchQuestionsTest, CompactWitnessesHavePathsThatEndInThem) {
    RandomNetOptions kind;
    kind.m_finite = true;
    kind.m_hostile = 0;
    kind.m_cycles = true;
    int replayed = 0;
    for (uint64_t seed = 0; seed < 60; ++seed) {
        if (!LoadText(RandomNet(seed, kind))) continue;
        HandQuestions questions = QuestionsFor(seed);
        Explorer full, compact;
        SearchOptions options;
        options.m_maxStates = 3000;
        options.m_questions = &questions;
        // Makes both searches run to their end even when every question is answered early, so
        // their answers can be compared.
        options.m_complete = true;
        options.m_show = 3;
        // The full explorer is searched once for each net. Its table then serves both as the
        // source of the expected paths and as the ground on which the compact paths are replayed.
        const SearchResult expected = full.Search(options);
        if (expected.m_stop != SearchStop::None) continue;
        auto lines = [](const PathLines& paths, uint32_t number) {
            std::vector<std::string> out;
            paths.Write(number, [&out](const std::string& line) { out.push_back(line); });
            return out;
        };
        for (size_t threads : {1, 4}) {
            const std::string where = "seed " + std::to_string(seed) + ", " + std::to_string(threads) + " threads";
            options.m_threads = threads;
            options.m_compact = true;
            const SearchResult result = compact.Search(options);
            options.m_compact = false;
            ASSERT_EQ(result.m_stop, SearchStop::None) << where;
            ASSERT_TRUE(compact.Table()->KeepsLinks()) << where;
            std::vector<const Witness*> witnesses, fullWitnesses;
            for (size_t q = 0; q < questions.Size(); ++q) {
                ASSERT_EQ(result.m_answers[q].m_answered, expected.m_answers[q].m_answered) << where;
                if (!result.m_answers[q].m_answered) continue;
                // A Bound question has two witnesses, for its least and its most, and the other
                // kinds have one. Both lists grow in step, so index w names the same question and
                // end in each.
                const bool bound = questions.Kind(q) == QuestionKind::Bound;
                for (const auto& [mine, theirs] :
                     bound ? std::vector<std::pair<const Witness*, const Witness*>>{{&result.m_answers[q].m_leastWitness, &expected.m_answers[q].m_leastWitness},
                                                                                  {&result.m_answers[q].m_mostWitness, &expected.m_answers[q].m_mostWitness}}
                           : std::vector<std::pair<const Witness*, const Witness*>>{{&result.m_answers[q].m_witness, &expected.m_answers[q].m_witness}}) {
                    witnesses.push_back(mine);
                    fullWitnesses.push_back(theirs);
                }
            }
            std::vector<uint32_t> numbers, fullNumbers;
            for (const Witness* witness : witnesses) numbers.push_back(witness->m_number);
            for (const Witness* witness : fullWitnesses) fullNumbers.push_back(witness->m_number);
            // The numbers of all witnesses are handed over together, and the lines of each path
            // are then written from the one result.
            const PathLines paths = compact.Paths(numbers);
            const PathLines fullPaths = full.Paths(fullNumbers);
            for (size_t w = 0; w < witnesses.size(); ++w) {
                const std::vector<std::string> path = lines(paths, witnesses[w]->m_number);
                // A path has one line for each firing, so its length is the depth of its witness.
                // A witness that is the initial state has an empty path.
                EXPECT_EQ(path.size(), witnesses[w]->m_depth) << where;
                EXPECT_EQ(witnesses[w]->m_depth, fullWitnesses[w]->m_depth) << where;
                // With several threads the numbering and the choice among equally deep witnesses
                // may differ, so there only the depth and the replayed end are checked.
                if (threads == 1) {
                    EXPECT_EQ(witnesses[w]->m_number, fullWitnesses[w]->m_number) << where;
                    EXPECT_EQ(path, lines(fullPaths, fullWitnesses[w]->m_number)) << where;
                }
                // Compared by bytes, since a state's number in the compact table need not be its
                // number in the full one.
                EXPECT_EQ(Replay(full, path), witnesses[w]->m_bytes) << where;
                ++replayed;
            }
            if (HasFailure()) return;
        }
    }
    // Counts each witness at each thread count, so that the test cannot pass with hardly a path
    // replayed.
    EXPECT_GT(replayed, 100);
}

}  // namespace
