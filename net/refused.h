// Which transitions the rounds can pass over. Between commits places only
// lose tokens, and a binding among fewer tokens is a binding among more (a
// guard sees only the tokens bound), so a transition that was refused cannot
// bind until one of its input places gains a token at a commit. Its search
// is skipped until then; the rounds come out the same. A transition with an
// alternative that takes no token is always tried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RefusedTransitions {
public:
    // For the net as assembled: nothing refused yet.
    RefusedTransitions();
    // Whether transition t (its index in g_transitions) must be tried.
    bool MayFire(size_t t) const;
    // Transition t refused to fire.
    void Refused(size_t t) { m_refusedAt[t] = m_commits; }
    // Before the places commit: notes those that gain tokens.
    void BeforeCommit();

private:
    static constexpr uint64_t kNever = UINT64_MAX;
    uint64_t m_commits = 0;
    std::vector<uint64_t> m_gainedAt;        // per place: the commit that last gave it tokens
    std::vector<uint64_t> m_refusedAt;       // per transition: commits done when it was refused
    std::vector<std::vector<int32_t>> m_inputs;  // per transition: its input places, each once
    std::vector<bool> m_alwaysTry;           // per transition: an alternative takes no token
};
