// Transitions: arcs, the uncompiled texts of the alternatives, and firing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "code/alternative.h"

enum NodeKind : int32_t {
    NodePlace = 1,
    NodeTransition = 2,
};

struct Arc {
    int32_t m_fromKind = 0;
    int32_t m_toKind = 0;
    int32_t m_from = 0;
    int32_t m_to = 0;
    std::vector<std::string> m_tags;  // one per alternative; empty: no token

    void AddTag(const std::string& tag) { m_tags.push_back(tag); }
};

class TransitionBase {
public:
    virtual ~TransitionBase() = default;
    virtual bool Check() = 0;
    virtual bool Parse() = 0;
    virtual bool Fire() = 0;

    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetName() const { return m_name; }
    void AddCondition(const std::string& condition) { m_conditions.push_back(condition); }

    std::vector<std::string> m_conditions;
    std::vector<Alternative*> m_alternatives;
    std::vector<Arc*> m_inputArcs;
    std::vector<Arc*> m_outputArcs;

    // Whether the last successful Fire used an alternative that took no token;
    // such a firing leaves the transition enabled, so the round must not
    // repeat it.
    bool LastFiringTookNoToken() const { return m_lastTookNoToken; }

protected:
    std::string m_name;
    bool m_lastTookNoToken = false;
};

class Transition : public TransitionBase {
public:
    bool Check() override;
    bool Parse() override;
    bool Fire() override;
    // Index in m_alternatives of the alternative that fired last.
    size_t LastAlternative() const { return m_lastAlternative; }

private:
    size_t m_lastAlternative = 0;
};

extern std::vector<Transition*>& g_transitions;

// Called by Fire once a binding is found, before anything is consumed, with the
// variables' tokens in g_tokens; the inspector's trace uses it.
using FireObserver = void (*)(const Transition& transition, size_t alternative);
extern FireObserver g_onFire;
