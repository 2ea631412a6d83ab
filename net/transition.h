// Transitions: arcs, the uncompiled texts of the alternatives, and firing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "code/alternative.h"
#include "types/charged_bytes.h"

// Where a text of the net file came from, for the inspector's diagnostics:
// the line it starts on and, for a text continued over several lines, the
// offsets in the text at which each later line begins.
struct SourceText {
    int64_t m_line = 0;
    std::vector<uint32_t> m_breaks;

    // The line that holds the character at `offset` of the text.
    int64_t LineAt(size_t offset) const {
        int64_t line = m_line;
        for (uint32_t start : m_breaks)
            if (offset >= start) ++line;
        return line;
    }
};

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
    std::vector<SourceText> m_tagSources;  // one per tag

    // The texts of a net take what its file does: charged as they are kept.
    void AddTag(const std::string& tag, const SourceText& source = {}) {
        m_textCharge.Add(tag.size() + sizeof(std::string) + sizeof(SourceText));
        m_tags.push_back(tag);
        m_tagSources.push_back(source);
    }
    ChargedBytes m_textCharge;  // for the tags
};

class TransitionBase {
public:
    virtual ~TransitionBase() = default;
    virtual bool Check() = 0;
    virtual bool Parse() = 0;
    virtual bool Fire() = 0;

    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetName() const { return m_name; }
    void AddCondition(const std::string& condition, const SourceText& source = {}) {
        m_textCharge.Add(condition.size() + sizeof(std::string) + sizeof(SourceText));
        m_conditions.push_back(condition);
        m_conditionSources.push_back(source);
    }

    std::vector<std::string> m_conditions;
    std::vector<SourceText> m_conditionSources;  // one per condition
    int64_t m_line = 0;                          // of the header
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
    ChargedBytes m_textCharge;  // for the conditions
};

class Transition : public TransitionBase {
public:
    bool Check() override;
    bool Parse() override;
    bool Fire() override;
    // Index in m_alternatives of the alternative that fired last.
    size_t LastAlternative() const { return m_lastAlternative; }

private:
    bool FirePlain();
    size_t m_lastAlternative = 0;
};

extern std::vector<Transition*>& g_transitions;

// What assembly is compiling, kept up to date by AssembleNet and Parse so
// that the inspector can say where a message came from: the place (its
// initial tokens) or the transition, and then the alternative and the slot
// (the input arcs, the condition, the output arcs, numbered as in a group).
struct AssemblySite {
    int32_t m_place = -1;
    int32_t m_transition = -1;
    int32_t m_alternative = -1;
    int32_t m_slot = -1;
};
extern AssemblySite g_assemblySite;

// Called by Fire once a binding is found, before anything is consumed, with the
// variables' tokens in g_tokens; the inspector's trace uses it.
using FireObserver = void (*)(const Transition& transition, size_t alternative);
extern FireObserver g_onFire;

// Whether assembly prepares each alternative for firing (Alternative::
// Prepare: the fused code, the search plan). The inspector's modes that only
// read the net switch it off, since the fused form alone takes twice the
// memory of the code; a firing would still work it out as it went.
extern bool g_prepareForFiring;

// Fire as defined and nothing more: the plain search, RemoveMarked on every
// input place, every transition tried every round. Off in the programs; the
// tests switch it on to check the shortcuts against it.
extern bool g_plainFiring;
