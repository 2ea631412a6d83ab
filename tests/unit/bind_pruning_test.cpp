// The binding search's shortcuts: hopeless branches are cut at once, steps that
// need one value visit only the tokens of that value, and none of this changes
// the binding found. The reference below is the plain depth-first search.
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/fixture.h"

namespace {

// The search as plainly written: every free token of the step's place in held
// order, recursing into the next step, the guard once every step has a token.
bool ReferenceBind(Alternative& alternative, size_t a) {
    const std::vector<BindStep>& steps = alternative.m_bindSteps;
    if (a >= steps.size()) return alternative.m_guard.Empty() || alternative.m_guard.Run() != 0;
    const BindStep& step = steps[a];
    for (Token* token : g_places[step.m_place]->Tokens()) {
        if (token->GetMark() != MARK_FREE) continue;
        bool fits = true;
        if (step.m_kind == STEP_VALUE) {
            uint32_t word = 0;
            token->GetValue(0, word);
            fits = word == static_cast<uint32_t>(step.m_value);
        } else if (step.m_kind == STEP_MATCH) {
            fits = token->Equals(*g_tokens[step.m_value]);
        }
        if (!fits) continue;
        token->SetMark(MARK_CLAIMED);
        if (step.m_kind == STEP_BIND) g_tokens[step.m_value] = token;
        if (ReferenceBind(alternative, a + 1)) return true;
        token->SetMark(MARK_FREE);
    }
    if (step.m_kind == STEP_BIND) g_tokens[step.m_value] = nullptr;
    return false;
}

class BindPruningTest : public NetTest {
protected:
    // Declares the variables x0 .. x(count-1), int.
    static void DeclareVariables(int count) {
        std::string line = "int x0";
        for (int i = 1; i < count; ++i) line += ", x" + std::to_string(i);
        ASSERT_TRUE(Declare(ParseVarDecl, line + ";"));
    }

    // An int place holding the given values, all free.
    static int32_t MakePlace(const std::string& name, const std::vector<uint32_t>& values) {
        EXPECT_TRUE(Declare(ParsePlaceDecl, name + " int"));
        const int32_t index = g_netNames.at(name).m_id;
        Place* place = g_places[index];
        EXPECT_TRUE(place->ParseType());
        for (uint32_t value : values) {
            Token* token = g_types[place->GetTypeId()]->NewToken();
            token->SetValue(0, value);
            place->AddToken(token);
        }
        place->CommitAdded();
        return index;
    }

    static std::string Variables(int from, int to) {
        std::string tag;
        for (int i = from; i < to; ++i) tag += (tag.empty() ? "x" : ", x") + std::to_string(i);
        return tag;
    }

    static void Compile(Alternative& alternative, const std::vector<std::pair<int32_t, std::string>>& tags,
                        const std::string& guard = "") {
        g_varBound.assign(g_varIds.size(), false);
        for (const auto& [place, tag] : tags) ASSERT_TRUE(alternative.ParseInputTag(place, tag)) << tag;
        SetInput(guard);
        ASSERT_TRUE(alternative.m_guard.ParseGuard()) << guard;
    }

    static bool AllFreeAndUnbound() {
        for (const Place* place : g_places)
            for (const Token* token : place->Tokens())
                if (token->GetMark() != MARK_FREE) return false;
        for (const Token* token : g_tokens)
            if (token != nullptr) return false;
        return true;
    }

    static std::vector<uint32_t> Range(uint32_t count) {
        std::vector<uint32_t> values;
        for (uint32_t i = 0; i < count; ++i) values.push_back(i);
        return values;
    }
};

// More steps than tokens: the plain search would try every arrangement of the
// earlier steps (11! and more) before giving up; these fail before the first
// step takes a token.
TEST_F(BindPruningTest, MoreStepsThanTokensFailAtOnce) {
    struct Case {
        int variables;
        uint32_t tokens;
    };
    for (const Case& c : {Case{12, 11}, Case{40, 39}}) {
        ResetNet();
        DeclareVariables(c.variables);
        SizeVariableTables();
        const int32_t p = MakePlace("P", Range(c.tokens));
        Alternative alternative;
        Compile(alternative, {{p, Variables(0, c.variables)}});
        ASSERT_FALSE(alternative.Search()) << c.variables;
        ASSERT_EQ(alternative.Claims(), 0u) << c.variables;
        EXPECT_TRUE(AllFreeAndUnbound());

        // Over two arcs the count is per place: the token of Q does not help P.
        Alternative split;
        const int32_t q = MakePlace("Q", {7});
        Compile(split, {{q, "x0"}, {p, Variables(1, c.variables) + ", x0"}});
        ASSERT_FALSE(split.Search());
        ASSERT_EQ(split.Claims(), 0u) << c.variables;
        EXPECT_TRUE(AllFreeAndUnbound());
    }
}

// Steps that need one value count against the tokens of that value: a literal
// nobody holds, a repeated variable whose value is there once, a variable
// matched on a place that lacks its value, or the last token of a value that
// a literal needs, taken by a variable. Each search below claims a handful of
// tokens where the plain one claims hundreds or more.
TEST_F(BindPruningTest, StepsNeedingOneValueCountItsTokens) {
    DeclareVariables(4);
    SizeVariableTables();
    // 0 .. 9 and a second 6 at the end.
    std::vector<uint32_t> values = Range(10);
    values.push_back(6);
    const int32_t p = MakePlace("P", values);
    const int32_t q = MakePlace("Q", {5, 7});
    const TokenList& held = g_places[p]->Tokens();
    struct Case {
        std::vector<std::pair<int32_t, std::string>> tags;
        bool found;
        std::vector<uint32_t> positions;  // claimed by each step
        uint64_t claims;                  // at most
    };
    const std::vector<Case> cases = {
        {{{p, "x0, x1, x2, 99"}}, false, {}, 0},
        // x0 can only be 6, the value held twice.
        {{{p, "x0, x1, x2, x0"}}, true, {6, 0, 1, 10}, 10},
        {{{p, "x0, x1, x2"}, {q, "x0"}}, true, {5, 0, 1, 0}, 9},
        // The literal needs the first token, so no variable may take it.
        {{{p, "x0, x1, x2, 0"}}, true, {1, 2, 3, 0}, 7},
        {{{p, "x0, x1, 0, 0"}}, false, {}, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        Alternative alternative;
        Compile(alternative, c.tags);
        ASSERT_EQ(alternative.Search(), c.found) << "case " << i;
        EXPECT_LE(alternative.Claims(), c.claims) << "case " << i;
        if (c.found) {
            EXPECT_EQ(alternative.ClaimedPositions(), c.positions) << "case " << i;
            EXPECT_EQ(g_tokens[g_varIds.at("x0")], held[c.positions[0]]) << "case " << i;
            ReleaseBindings();
            for (Place* place : g_places) place->ClearMarks();
        }
        EXPECT_TRUE(AllFreeAndUnbound()) << "case " << i;
    }
}

// A value step binds nothing, so with no later step on its place every token
// it could take is as good as the first: once the rest of the search failed
// with one, the step is done. The guard logs each complete candidate.
TEST_F(BindPruningTest, EqualCandidatesOfAValueStepAreTriedOnce) {
    DeclareVariables(2);
    SizeVariableTables();
    const int32_t budget = MakePlace("Budget", std::vector<uint32_t>(500, 1));
    const int32_t p = MakePlace("P", Range(6));
    const int32_t log = MakePlace("Log", {});
    Alternative alternative;
    Compile(alternative, {{budget, "1"}, {p, "x0, x1"}});
    alternative.m_guard.Append(Instruction(TADD, log, g_varIds.at("x0")));
    alternative.m_guard.Append(Instruction(LODC, 0, 0));
    EXPECT_FALSE(alternative.Search());
    EXPECT_EQ(g_places[log]->Added().size(), 6u * 5u);
    EXPECT_TRUE(AllFreeAndUnbound());
}

// Once a candidate has led nowhere, a later one of the same value would too:
// the free tokens left are the same multiset. With two values interleaved and
// the one the guard wants at the end, each step tries each value once, where
// the plain order tries every arrangement of the equal tokens.
TEST_F(BindPruningTest, CandidatesEqualToAFailedOneAreNotTried) {
    DeclareVariables(2);
    SizeVariableTables();
    std::vector<uint32_t> values;
    for (int i = 0; i < 50; ++i) {
        values.push_back(5);
        values.push_back(7);
    }
    values.push_back(3);
    const int32_t p = MakePlace("P", values);
    const int32_t q = MakePlace("Q", values);
    struct Case {
        std::vector<std::pair<int32_t, std::string>> tags;
        std::string guard;
    };
    // A value search, and a direct one (a variable per place).
    for (const Case& c : {Case{{{p, "x0, x1, x1, x1, x1, x1"}}, "x0 == 3"},
                          Case{{{p, "x0"}, {q, "x1"}}, "x0 + x1 == 6"}}) {
        Alternative alternative;
        Compile(alternative, c.tags, c.guard);
        ASSERT_TRUE(alternative.Search()) << c.guard;
        EXPECT_LT(alternative.Claims(), 1000u) << c.guard;
        EXPECT_EQ(alternative.ClaimedPositions()[0], 100u) << c.guard;
        // The direct search leaves the marks to the firing.
        for (size_t k = 0; k < alternative.m_bindSteps.size(); ++k)
            g_places[alternative.m_bindSteps[k].m_place]->Tokens()[alternative.ClaimedPositions()[k]]->SetMark(
                MARK_CLAIMED);
        ReleaseBindings();
        for (Place* place : g_places) place->ClearMarks();
    }
}

// Records have no word to file them by: the last few distinct ones that led
// nowhere are kept at each step. Two values that alternate, 40 tokens, four
// steps: each of the first three tries each value once, not every token, so
// the last (which keeps nothing, each of its candidates costing one guard)
// runs 2^3 times over the place, not 40^3 times.
TEST_F(BindPruningTest, RecordCandidatesEqualToAFailedOneAreNotTried) {
    ASSERT_TRUE(Declare(ParseTypeDecl, "object Pair { int a, b; };"));
    ASSERT_TRUE(Declare(ParseVarDecl, "Pair r0, r1, r2, r3;"));
    SizeVariableTables();
    ASSERT_TRUE(Declare(ParsePlaceDecl, "P Pair"));
    const int32_t p = g_netNames.at("P").m_id;
    Place& place = *g_places[p];
    ASSERT_TRUE(place.ParseType());
    for (uint32_t i = 0; i < 40; ++i) {
        Token* token = g_types[place.GetTypeId()]->NewToken();
        token->SetValue(0, i % 2);
        place.AddToken(token);
    }
    place.CommitAdded();
    Alternative alternative;
    Compile(alternative, {{p, "r0, r1, r2, r3"}}, "r3.a == 2");
    EXPECT_FALSE(alternative.Search());
    EXPECT_LT(alternative.Claims(), 8 * 40 + 40u);
    EXPECT_TRUE(AllFreeAndUnbound());
}

// The index follows the place through removals (the last token filling the
// gap) and commits: after each change it agrees with the held tokens.
TEST_F(BindPruningTest, ValueIndexFollowsRemovalsAndCommits) {
    std::mt19937 random(7);
    const int32_t p = MakePlace("P", {});
    Place& place = *g_places[p];
    for (int step = 0; step < 400; ++step) {
        // First few values and few removals, so that some values pass the
        // number of positions kept; then many values.
        const bool first = step < 200;
        const uint32_t values = first ? 3 : 100;
        const int added = static_cast<int>(random() % 40);
        for (int i = 0; i < added; ++i) {
            Token* token = g_types[3]->NewToken();
            token->SetValue(0, static_cast<uint32_t>(random() % values));
            place.AddToken(token);
        }
        place.CommitAdded();
        const ValueIndex* index = place.GetValueIndex();
        ASSERT_NE(index, nullptr);
        for (Token* token : place.Tokens())
            if (random() % (first ? 6 : 2) == 0) token->SetMark(MARK_CLAIMED);
        if (step % 2 == 0) {
            place.RemoveMarked();
        } else {
            for (size_t i = 0; i < place.Tokens().size(); ++i)
                if (place.Tokens()[i]->GetMark() != MARK_FREE) place.NoteClaimed(static_cast<uint32_t>(i));
            place.RemoveNoted();
        }
        ASSERT_EQ(place.GetValueIndex(), index) << "rebuilt instead of kept up to date";
        ASSERT_EQ(index->Size(), place.Tokens().size());
        for (uint32_t value = 0; value < values; ++value) {
            std::vector<uint32_t> positions;
            for (uint32_t i = 0; i < place.Tokens().size(); ++i) {
                uint32_t word = 0;
                place.Tokens()[i]->GetValue(0, word);
                if (word == value) positions.push_back(i);
            }
            ASSERT_EQ(index->Count(value), positions.size()) << "step " << step << " value " << value;
            const ValueIndex::Bucket* bucket = index->Find(value);
            if (bucket != nullptr && !bucket->m_dense) {
                ASSERT_EQ(bucket->m_positions, positions) << "step " << step << " value " << value;
            }
        }
    }

    // A held token whose value changes behind the place's back is caught when
    // it leaves: the index is made afresh and counts the tokens as they are.
    place.ClearMarks();
    place.Tokens()[0]->SetValue(0, 1000);
    place.Tokens()[0]->SetMark(MARK_CLAIMED);
    place.RemoveMarked();
    const ValueIndex* rebuilt = place.GetValueIndex();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->Size(), place.Tokens().size());
    EXPECT_EQ(rebuilt->Count(1000), 0u);
}

// Random small nets fired round after round: before every firing the search
// and the reference must choose the same tokens and bind the same variables,
// or both find nothing. Firing removes the tokens, moves some of the bound
// ones to other places and adds new ones, as output code would.
TEST_F(BindPruningTest, SameFirstBindingAsThePlainSearch) {
    const char* const guards[] = {"", "", "x0 < x1", "x0 + x1 == 3", "x2 != 1", "(x0 + x2) % 2 == 0",
                                  "x1 > x3 || x0 == 2", "x3 == 0"};
    int firings = 0;
    for (uint32_t seed = 0; seed < 300; ++seed) {
        std::mt19937 random(seed);
        auto below = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
        ResetNet();
        DeclareVariables(4);
        SizeVariableTables();
        const uint32_t values = 2 + below(4);
        std::vector<int32_t> places;
        for (int i = 0; i < 3; ++i) {
            std::vector<uint32_t> tokens(below(9));
            for (uint32_t& value : tokens) value = below(values);
            // Appended, not "P" + std::string&&: GCC 12 at -O3 takes that for
            // an overlapping copy (-Wrestrict).
            std::string name = "P";
            name += std::to_string(i);
            places.push_back(MakePlace(name, tokens));
        }

        std::vector<Alternative> alternatives(1 + below(3));
        for (Alternative& alternative : alternatives) {
            // At most four items in all: the reference tries every candidate.
            std::vector<std::pair<int32_t, std::string>> tags;
            uint32_t items = below(5);
            for (uint32_t arc = below(4); arc > 0; --arc) {
                std::string tag;
                for (uint32_t item = below(items + 1); item > 0; --item, --items) {
                    if (!tag.empty()) tag += ", ";
                    if (below(3) == 0) {
                        tag += std::to_string(below(values));
                    } else {
                        tag += 'x';
                        tag += std::to_string(below(4));
                    }
                }
                tags.emplace_back(places[below(3)], tag);
            }
            Compile(alternative, tags, guards[below(8)]);
        }

        for (int round = 0; round < 6; ++round) {
            for (Place* place : g_places) place->ClearMarks();
            for (size_t a = 0; a < alternatives.size(); ++a) {
                Alternative& alternative = alternatives[a];
                for (int tries = 0; tries < 20; ++tries) {
                    const bool expected = ReferenceBind(alternative, 0);
                    std::vector<std::vector<int32_t>> marks;
                    for (Place* place : g_places) {
                        marks.emplace_back();
                        for (Token* token : place->Tokens()) {
                            marks.back().push_back(token->GetMark());
                            token->SetMark(MARK_FREE);
                        }
                    }
                    const std::vector<Token*> bound = g_tokens;
                    std::fill(g_tokens.begin(), g_tokens.end(), nullptr);

                    const bool found = alternative.Search();
                    ASSERT_EQ(found, expected) << "seed " << seed << " round " << round << " alternative " << a;
                    // The direct search leaves the marks to the firing; its
                    // positions say what it claimed.
                    if (found && alternative.Direct())
                        for (size_t k = 0; k < alternative.m_bindSteps.size(); ++k)
                            g_places[alternative.m_bindSteps[k].m_place]
                                ->Tokens()[alternative.ClaimedPositions()[k]]
                                ->SetMark(MARK_CLAIMED);
                    for (size_t i = 0; i < g_places.size(); ++i)
                        for (size_t t = 0; t < g_places[i]->Tokens().size(); ++t)
                            ASSERT_EQ(g_places[i]->Tokens()[t]->GetMark(), marks[i][t])
                                << "seed " << seed << " round " << round << " place " << i << " token " << t;
                    ASSERT_EQ(g_tokens, bound) << "seed " << seed << " round " << round;
                    if (!found) break;
                    ++firings;

                    // Fire: remove what the search claimed, then play output code.
                    const std::vector<BindStep>& steps = alternative.m_bindSteps;
                    for (const BindStep& step : steps)
                        if (step.m_kind == STEP_BIND) g_tokens[step.m_value]->SetMark(MARK_BOUND);
                    for (size_t k = 0; k < steps.size(); ++k)
                        g_places[steps[k].m_place]->NoteClaimed(alternative.ClaimedPositions()[k]);
                    for (Place* place : g_places) place->RemoveNoted();
                    for (Token* token : g_tokens)
                        if (token != nullptr) token->SetMark(MARK_FREE);
                    for (Token* token : g_tokens) {
                        if (token == nullptr || token->GetMark() != MARK_FREE || below(2) == 0) continue;
                        g_places[places[below(3)]]->AddToken(token);
                        token->SetMark(MARK_CLAIMED);
                    }
                    for (uint32_t added = below(3); added > 0; --added) {
                        Place* place = g_places[places[below(3)]];
                        if (place->Tokens().size() + place->Added().size() >= 12) continue;
                        Token* token = g_types[3]->NewToken();
                        token->SetValue(0, below(values));
                        place->AddToken(token);
                    }
                    ReleaseBindings();
                }
            }
            for (Place* place : g_places) place->CommitAdded();
        }
    }
    EXPECT_GT(firings, 1000);  // the nets did fire, so removals and commits were covered
}

// Every form of the search polls the deadline once per candidate: past it,
// each stops within one poll's worth of candidates, with every token it
// claimed free again and every variable it bound let go, so the net can be
// shown and searched again.
TEST_F(BindPruningTest, EveryFormOfTheSearchStopsAtAPassedDeadline) {
    DeclareVariables(4);
    const int32_t p = MakePlace("P", Range(200));
    const int32_t q = MakePlace("Q", Range(200));
    const int32_t r = MakePlace("R", Range(200));
    const int32_t s = MakePlace("S", Range(200));
    const int32_t big = MakePlace("Big", Range(3 * Deadline::kPollEvery));
    SizeVariableTables();
    // Guards that never hold: each form would try every candidate.
    const std::string never = "x0 + x1 + x2 + x3 < 0";
    Alternative pruned, matched, direct, one;
    Compile(pruned, {{p, "x0, x1, x2, x3"}}, never);
    Compile(matched, {{p, "x0, x1, 5, x2"}, {q, "x1, x3"}}, never);
    Compile(direct, {{p, "x0"}, {q, "x1"}, {r, "x2"}, {s, "x3"}}, never);
    Compile(one, {{big, "x0"}}, "x0 < 0");
    for (Alternative* alternative : {&pruned, &matched, &direct, &one}) alternative->PlanSearch();
    ASSERT_FALSE(pruned.Direct());
    ASSERT_FALSE(matched.Direct());
    ASSERT_TRUE(direct.Direct());
    ASSERT_TRUE(one.Direct());

    struct Scope {
        Scope() { g_searchDeadline.Start(Deadline::Clock::now() - std::chrono::hours(1), 1); }
        ~Scope() { g_searchDeadline.Clear(); }
    } scope;
    const struct {
        const char* name;
        Alternative* alternative;
        bool plain;
    } cases[] = {
        {"pruned", &pruned, false}, {"pruned with value and match steps", &matched, false},
        {"direct", &direct, false}, {"one step", &one, false},
        {"plain", &pruned, true},   {"plain with value and match steps", &matched, true},
        {"plain, one step", &one, true},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(c.plain ? c.alternative->Bind(0) : c.alternative->Search(), SearchStopped) << c.name;
        EXPECT_TRUE(AllFreeAndUnbound()) << c.name;
        // The first poll already sees the deadline passed.
        EXPECT_LT(c.alternative->Claims(), Deadline::kPollEvery) << c.name;
        // And once passed, every poll sees it.
        EXPECT_THROW(c.plain ? c.alternative->Bind(0) : c.alternative->Search(), SearchStopped) << c.name;
        EXPECT_EQ(c.alternative->Claims(), 0u) << c.name;
        EXPECT_TRUE(AllFreeAndUnbound()) << c.name;
        g_searchDeadline.Start(Deadline::Clock::now() - std::chrono::hours(1), 1);
    }
    // A long guard weighs each candidate by its length: the search polls as
    // often in time as with a short one, not after thousands of long runs.
    std::string longGuard = never;
    for (int i = 0; i < 4000; ++i) longGuard += " || x0 < 0";
    for (const bool plain : {false, true}) {
        Alternative slow;
        Compile(slow, {{p, "x0, x1, x2, x3"}}, longGuard);
        ASSERT_GT(slow.m_guard.Size(), 16000u);
        g_searchDeadline.Start(Deadline::Clock::now() - std::chrono::hours(1), 1);
        EXPECT_THROW(plain ? slow.Bind(0) : slow.Search(), SearchStopped);
        EXPECT_TRUE(AllFreeAndUnbound());
        EXPECT_LE(slow.Claims() * (slow.m_guard.Size() / Alternative::kInstructionsPerUnit),
                  2 * Deadline::kPollEvery)
            << plain;
    }
    // Without a limit the one-step search goes through every candidate.
    g_searchDeadline.Clear();
    EXPECT_FALSE(one.Search());
    EXPECT_EQ(one.Claims(), 3u * Deadline::kPollEvery);
}

TEST(SearchDeadline, AsksTheClockOncePerPollAndNeverWithoutALimit) {
    Deadline deadline;
    for (uint32_t i = 0; i < 3 * Deadline::kPollEvery; ++i) ASSERT_FALSE(deadline.Tick());
    EXPECT_FALSE(deadline.PassedNow());
    // A limit far ahead, however large, is not passed.
    deadline.Start(Deadline::Clock::now(), 1e300);
    for (uint32_t i = 0; i < 3 * Deadline::kPollEvery; ++i) ASSERT_FALSE(deadline.Tick());
    // A passed limit shows at the first poll, not before it, and then at every unit.
    deadline.Start(Deadline::Clock::now() - std::chrono::seconds(2), 1);
    for (uint32_t i = 1; i < Deadline::kPollEvery; ++i) ASSERT_FALSE(deadline.Tick()) << i;
    EXPECT_TRUE(deadline.Tick());
    EXPECT_TRUE(deadline.Tick());
    deadline.Clear();
    EXPECT_FALSE(deadline.Tick());
    EXPECT_FALSE(deadline.PassedNow());
}

}  // namespace
