// A plain explorer for the tests: tokens as lists, every binding tried
// token by token, modes and states made unique by sorting. The explorer and
// what is asked of its states are held to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "code/code.h"
#include "explore/state.h"
#include "net/place.h"
#include "net/transition.h"
#include "tests/random/net_generator.h"
#include "types/type.h"

namespace reference {

using Value = std::vector<uint32_t>;
using PlaceTokens = std::vector<Value>;  // sorted
using State = std::vector<PlaceTokens>;

// Keeps the tokens an output produces, with their places, instead of letting them reach the net.
// It holds bare pointers and frees nothing: Fire encodes and deletes them after the run.
class Collector : public AddedTokenSink {
public:
    void Take(int32_t place, Token* token) override { m_tokens.emplace_back(place, token); }
    std::vector<std::pair<int32_t, Token*>> m_tokens;
};

// What Explore gathers. The four bounds are indexed by place and taken over the states seen. A
// place that is not scalar, or never holds a token, keeps INT64_MAX as its least value and
// INT64_MIN as its greatest. When m_complete is false, everything here covers only the part
// explored.
struct Reference {
    uint64_t m_states = 0;
    uint64_t m_arcs = 0;
    std::vector<uint64_t> m_least, m_most;
    std::vector<int64_t> m_leastValue, m_mostValue;
    std::set<State> m_terminal;
    std::vector<std::vector<bool>> m_fired;  // per transition, per alternative
    bool m_complete = true;
};

class ReferenceExplorer {
public:
    explicit ReferenceExplorer(const std::vector<PlaceShape>& shapes) : m_shapes(shapes) {}

    // Encodes the tokens now in g_places, so the net must be loaded and still at its initial
    // marking. Sorting each place makes states with the same tokens in another order compare
    // equal.
    State Initial() const {
        State state(g_places.size());
        for (size_t p = 0; p < g_places.size(); ++p) {
            for (const Token* token : g_places[p]->Tokens()) {
                Value value;
                EncodeToken(*token, m_shapes[p], value);
                state[p].push_back(value);
            }
            std::sort(state[p].begin(), state[p].end());
        }
        return state;
    }

    // The successors of every mode of every transition, one per mode; the
    // alternatives that gave them are set in `fired`, and the transition of
    // each successor appended to `transitions`.
    std::vector<State> Successors(const State& state, std::vector<std::vector<bool>>& fired,
                                  std::vector<size_t>* transitions = nullptr) {
        std::vector<State> successors;
        // Resizing keeps the flags already set, so a caller that passes the same vector for many
        // states gathers the alternatives fired in any of them.
        fired.resize(g_transitions.size());
        for (size_t t = 0; t < g_transitions.size(); ++t) {
            const Transition* transition = g_transitions[t];
            fired[t].resize(transition->m_alternatives.size());
            for (size_t a = 0; a < transition->m_alternatives.size(); ++a) {
                const Alternative* alternative = transition->m_alternatives[a];
                std::vector<std::vector<Value>> modes;
                std::vector<int> taken;
                std::vector<std::pair<int32_t, size_t>> chosen;
                Bindings(state, *alternative, 0, chosen, modes);
                // Equal tokens at different positions give the same mode more than once. With
                // tokens 5 and 5 in a place and one step taking a token from it, Bindings returns
                // the mode (5) twice, and one is left here.
                std::sort(modes.begin(), modes.end());
                modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
                for (const auto& mode : modes) {
                    successors.push_back(Fire(state, *alternative, mode));
                    if (transitions != nullptr) transitions->push_back(t);
                }
                // Alternatives are tried in order and the first with a mode wins: later ones are
                // neither fired nor flagged for this state.
                if (!modes.empty()) {
                    fired[t][a] = true;
                    break;
                }
            }
        }
        return successors;
    }

    // Searches breadth first from the initial state. The limit stops the search only when a new
    // state would exceed it: with limit 2 and two states seen, an arc back to either is still
    // counted, while an arc to a third is counted and then ends the search as incomplete.
    Reference Explore(uint64_t limit) {
        Reference result;
        // The bounds start at the opposite extremes, so the first state noted replaces them.
        result.m_least.assign(g_places.size(), UINT64_MAX);
        result.m_most.assign(g_places.size(), 0);
        result.m_leastValue.assign(g_places.size(), INT64_MAX);
        result.m_mostValue.assign(g_places.size(), INT64_MIN);
        std::set<State> seen;
        std::deque<State> queue;
        auto note = [&](const State& state) {
            for (size_t p = 0; p < state.size(); ++p) {
                result.m_least[p] = std::min<uint64_t>(result.m_least[p], state[p].size());
                result.m_most[p] = std::max<uint64_t>(result.m_most[p], state[p].size());
                if (m_shapes[p].m_shape != ValueShape::Scalar) continue;
                // Each value, an enumeration's by position, a number's as signed.
                const bool constants = dynamic_cast<const EnumType*>(g_types[m_shapes[p].m_typeId]) != nullptr;
                for (const Value& value : state[p]) {
                    // The word FFFFFFFF counts as -1 for a number, but as 4294967295 for an
                    // enumeration's position.
                    const int64_t v = constants ? int64_t{value[0]} : int64_t{static_cast<int32_t>(value[0])};
                    result.m_leastValue[p] = std::min(result.m_leastValue[p], v);
                    result.m_mostValue[p] = std::max(result.m_mostValue[p], v);
                }
            }
        };
        State initial = Initial();
        note(initial);
        seen.insert(initial);
        queue.push_back(initial);
        while (!queue.empty()) {
            State state = queue.front();
            queue.pop_front();
            std::vector<State> successors = Successors(state, result.m_fired);
            // A state without any successor is terminal. One whose only arc leads back to itself
            // is not.
            if (successors.empty()) result.m_terminal.insert(state);
            for (State& next : successors) {
                ++result.m_arcs;
                if (seen.count(next) > 0) continue;
                if (seen.size() >= limit) {
                    result.m_complete = false;
                    result.m_states = seen.size();
                    return result;
                }
                // Noted and copied into the set before the move into the queue, which leaves
                // `next` without its contents.
                note(next);
                seen.insert(next);
                queue.push_back(std::move(next));
            }
        }
        result.m_states = seen.size();
        return result;
    }

private:
    // Every binding from step k on: a distinct token (by position) per step.
    void Bindings(const State& state, const Alternative& alternative, size_t k,
                  std::vector<std::pair<int32_t, size_t>>& chosen, std::vector<std::vector<Value>>& modes) {
        const std::vector<BindStep>& steps = alternative.m_bindSteps;
        // Every step has its token, so the guard can be tried. The STEP_BIND tokens are decoded
        // afresh into the g_tokens slots that m_value names, which is where the guard is given
        // them.
        if (k == steps.size()) {
            std::vector<Token*> made;
            for (size_t i = 0; i < steps.size(); ++i) {
                if (steps[i].m_kind != STEP_BIND) continue;
                const Value& value = state[chosen[i].first][chosen[i].second];
                Token* token = DecodeToken(m_shapes[chosen[i].first], value.data(), static_cast<uint32_t>(value.size()));
                g_tokens[steps[i].m_value] = token;
                made.push_back(token);
            }
            // An alternative without a guard always holds.
            const bool holds = alternative.m_guard.Empty() || alternative.m_guard.Run() != 0;
            // The slots are emptied before their tokens are deleted, so g_tokens never points at a
            // freed token, whether or not the guard held.
            for (size_t i = 0; i < steps.size(); ++i)
                if (steps[i].m_kind == STEP_BIND) g_tokens[steps[i].m_value] = nullptr;
            for (Token* token : made) delete token;
            if (!holds) return;
            std::vector<Value> mode;
            // Positions become values here, which lets Successors recognise bindings that differ
            // only in which of several equal tokens they took.
            for (const auto& [p, i] : chosen) mode.push_back(state[p][i]);
            modes.push_back(mode);
            return;
        }
        const BindStep& step = steps[k];
        const PlaceTokens& tokens = state[step.m_place];
        for (size_t i = 0; i < tokens.size(); ++i) {
            bool used = false;
            // Compares positions, not values: two steps on a place holding 5 and 5 may take one
            // each, but on a place holding a single 5 the second step finds nothing.
            for (const auto& [p, j] : chosen) used = used || (p == step.m_place && j == i);
            if (used) continue;
            // Here m_value is the constant the token must equal, not a slot. The token is decoded
            // so that its value is read through GetValue, and `word` stays 0 if there is no token
            // to read.
            if (step.m_kind == STEP_VALUE) {
                uint32_t word = 0;
                Token* token = DecodeToken(m_shapes[step.m_place], tokens[i].data(),
                                           static_cast<uint32_t>(tokens[i].size()));
                if (token != nullptr) token->GetValue(0, word);
                delete token;
                if (word != static_cast<uint32_t>(step.m_value)) continue;
            }
            // The token must equal, in all its words, the one chosen by an earlier STEP_BIND with
            // the same m_value. Without such a step nothing matches, so the binding step has to
            // come first.
            if (step.m_kind == STEP_MATCH) {
                bool equal = false;
                for (size_t j = 0; j < k; ++j)
                    if (steps[j].m_kind == STEP_BIND && steps[j].m_value == step.m_value)
                        equal = state[chosen[j].first][chosen[j].second] == tokens[i];
                if (!equal) continue;
            }
            // Added for the deeper steps and removed afterwards, so that chosen[j] always belongs
            // to steps[j] when the next token is tried.
            chosen.emplace_back(step.m_place, i);
            Bindings(state, alternative, k + 1, chosen, modes);
            chosen.pop_back();
        }
    }

    // Builds the successor in a copy of the state: takes one token per step, runs the output with
    // the bound tokens in g_tokens, and adds what it produced. The mode must come from Bindings on
    // this same state and alternative, as mode[i] is the value taken by step i.
    State Fire(const State& state, const Alternative& alternative, const std::vector<Value>& mode) {
        State next = state;
        const std::vector<BindStep>& steps = alternative.m_bindSteps;
        for (size_t i = 0; i < steps.size(); ++i) {
            PlaceTokens& tokens = next[steps[i].m_place];
            // Removes a single token even when several are equal: 5, 5 less the mode value 5
            // leaves one 5. The find succeeds because Bindings chose a distinct position for each
            // step; otherwise erasing at end() would be undefined.
            tokens.erase(std::find(tokens.begin(), tokens.end(), mode[i]));
            if (steps[i].m_kind == STEP_BIND)
                g_tokens[steps[i].m_value] = DecodeToken(m_shapes[steps[i].m_place], mode[i].data(),
                                                         static_cast<uint32_t>(mode[i].size()));
        }
        Collector collector;
        // The collector is local to this call, so the sink is set just for the run of the output
        // and reset before the collector goes away.
        t_addedTokenSink = &collector;
        alternative.m_output.Run();
        t_addedTokenSink = nullptr;
        ReleaseBindings();
        for (const auto& [p, token] : collector.m_tokens) {
            // A token for a place of shape Empty leaves no trace in the next state, but it is
            // deleted like the others.
            if (m_shapes[p].m_shape != ValueShape::Empty) {
                Value value;
                EncodeToken(*token, m_shapes[p], value);
                next[p].push_back(value);
            }
            delete token;
        }
        // New values were appended at the end, so the order is restored. The searches look states
        // up by comparing them whole and would otherwise take one marking for several.
        for (PlaceTokens& tokens : next) std::sort(tokens.begin(), tokens.end());
        return next;
    }

    // A reference, not a copy: the caller's vector must outlive the explorer.
    const std::vector<PlaceShape>& m_shapes;
};

// The marking lines of a state of the reference, as the explorer prints them.
inline std::vector<std::string> Lines(const std::vector<PlaceShape>& shapes, const State& state) {
    // Packs equal tokens into runs. A place holding 5, 5, 7 as its first tokens gives the words 5
    // 7, a run at 0 of count 2, a run at 1 of count 1, and a token count of 3.
    UnpackedState unpacked;
    unpacked.m_firstRun.push_back(0);
    for (size_t p = 0; p < state.size(); ++p) {
        uint32_t count = 0;
        for (size_t i = 0; i < state[p].size(); ++i) {
            // Comparing with the previous token is enough because the place is sorted. The test on
            // i keeps a run from carrying on from the place before.
            if (i > 0 && state[p][i] == state[p][i - 1]) {
                ++unpacked.m_runs.back().m_count;
            } else {
                // The run starts at the current end of m_words, so it must be made before its
                // words are appended.
                ValueRun run{static_cast<uint32_t>(unpacked.m_words.size()), static_cast<uint32_t>(state[p][i].size()), 1};
                unpacked.m_words.insert(unpacked.m_words.end(), state[p][i].begin(), state[p][i].end());
                unpacked.m_runs.push_back(run);
            }
            ++count;
        }
        unpacked.m_tokens.push_back(count);
        // The end of this place's runs is the start of the next one's, so m_firstRun has one entry
        // more than there are places.
        unpacked.m_firstRun.push_back(static_cast<uint32_t>(unpacked.m_runs.size()));
    }
    return MarkingLines(shapes, unpacked);
}

// The random nets the explorer is held to: finite ones, ones that cycle, and
// ones of one-word tokens (the fast path's).
inline std::vector<std::pair<const char*, RandomNetOptions>> ExploredNetKinds() {
    RandomNetOptions finite, cycles, scalar;
    finite.m_finite = true;
    finite.m_hostile = 0;
    // Each kind is copied from the one before, so cycles and scalar are finite and not hostile
    // either, and scalar nets also cycle.
    cycles = finite;
    cycles.m_cycles = true;
    scalar = cycles;
    scalar.m_scalar = true;
    return {{"finite", finite}, {"cycles", cycles}, {"scalar", scalar}};
}

// Those; nets of values past the few of the finite ones (large and
// wrapped-around numbers), of which most never end and the few that do are
// compared; and finite nets with odd features (names, sizes, layout).
inline std::vector<std::pair<const char*, RandomNetOptions>> WideNetKinds() {
    std::vector<std::pair<const char*, RandomNetOptions>> kinds = ExploredNetKinds();
    RandomNetOptions open, odd;
    open.m_hostile = 0;
    kinds.emplace_back("open", open);
    // Index 1 is the "cycles" kind, so this depends on the order in ExploredNetKinds.
    odd = kinds[1].second;
    odd.m_hostile = 30;
    kinds.emplace_back("odd", odd);
    return kinds;
}

// Every reachable state, numbered breadth first (0 the initial one), with
// its arcs: what the graph and property references read.
struct Graph {
    // m_transition is an index into g_transitions, m_target the number of the state reached.
    struct Arc {
        size_t m_transition = 0;
        uint32_t m_target = 0;
    };
    std::vector<State> m_states;
    std::vector<uint32_t> m_depth;
    std::vector<std::vector<Arc>> m_arcs;      // per state, one per mode
    std::vector<std::vector<bool>> m_enabled;  // per state, per transition
    bool m_complete = true;                    // false: more than the limit's states

    // UINT32_MAX for a state that has not been reached.
    uint32_t Number(const State& state) const {
        const auto it = m_numbers.find(state);
        return it == m_numbers.end() ? UINT32_MAX : it->second;
    }
    // The inverse of m_states: m_numbers[m_states[n]] is n.
    std::map<State, uint32_t> m_numbers;
};

// Uses m_states itself as the queue: states before n are done, those from n on wait. As they are
// taken in the order they were found, m_depth is the least number of firings that leads to a
// state.
inline Graph ExploreGraph(const std::vector<PlaceShape>& shapes, size_t limit) {
    ReferenceExplorer explorer(shapes);
    Graph graph;
    auto add = [&](State state, uint32_t depth) {
        // The number is the size before the push, so it is the index the state is about to get.
        // For a state already known, emplace changes nothing and the old number is returned with
        // its old depth.
        const auto [it, added] = graph.m_numbers.emplace(state, static_cast<uint32_t>(graph.m_states.size()));
        if (added) {
            graph.m_states.push_back(std::move(state));
            graph.m_depth.push_back(depth);
        }
        return it->second;
    };
    add(explorer.Initial(), 0);
    std::vector<std::vector<bool>> fired;
    for (uint32_t n = 0; n < graph.m_states.size(); ++n) {
        std::vector<size_t> transitions;
        // The successors are complete before `add` grows m_states, which may move the state passed
        // in here by reference.
        const std::vector<State> successors = explorer.Successors(graph.m_states[n], fired, &transitions);
        std::vector<bool> enabled(g_transitions.size(), false);
        std::vector<Graph::Arc> arcs;
        for (size_t i = 0; i < successors.size(); ++i) {
            // Only a new state can break the limit. On this return state n and those after it have
            // no entry in m_arcs or m_enabled, so both are shorter than m_states and m_complete
            // must be checked first.
            if (graph.m_states.size() >= limit && graph.Number(successors[i]) == UINT32_MAX) {
                graph.m_complete = false;
                return graph;
            }
            // Two modes that lead to the same state give two arcs, even for one transition.
            arcs.push_back({transitions[i], add(successors[i], graph.m_depth[n] + 1)});
            enabled[transitions[i]] = true;
        }
        graph.m_arcs.push_back(std::move(arcs));
        graph.m_enabled.push_back(std::move(enabled));
    }
    return graph;
}

}  // namespace reference
