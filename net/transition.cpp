/*
 * Compiles each transition into one alternative per condition and fires the first alternative that
 * finds a binding. Check must pass before Parse, which fills m_alternatives for Fire to try in
 * order. A firing leaves its binding in g_tokens, removes the claimed tokens from the input
 * places, runs the output code on the bound ones and then releases the bindings.
 */
#include "net/transition.h"

#include "net/output.h"
#include "net/place.h"
#include "reader/tokenizer.h"
#include "types/type.h"

// Never destroyed, so the transitions stay reachable when the process ends.
std::vector<Transition*>& g_transitions = *new std::vector<Transition*>();
FireObserver g_onFire = nullptr;
AssemblySite g_assemblySite;
bool g_plainFiring = false;
bool g_prepareForFiring = true;

// Parse indexes every arc's tags by condition number and uses the arc's place end as an index into
// g_places; these tests make both valid.
bool Transition::Check() {
    for (const Arc* arc : m_inputArcs)
        if (arc->m_tags.size() != m_conditions.size() || arc->m_fromKind != NodePlace) return false;
    for (const Arc* arc : m_outputArcs)
        if (arc->m_tags.size() != m_conditions.size() || arc->m_toKind != NodePlace) return false;
    return true;
}

bool Transition::Parse() {
    for (size_t i = 0; i < m_conditions.size(); ++i) {
        // Each alternative starts with no variable bound, so a binding made in one does not count
        // in the next.
        g_varBound.assign(g_varIds.size(), false);
        Alternative* alternative = new Alternative();
        // Stored before it is parsed, so that after a failure the transition still holds it and
        // ResetNet can delete it.
        m_alternatives.push_back(alternative);
        const std::string index = std::to_string(i);
        g_assemblySite.m_alternative = static_cast<int32_t>(i);
        // Slots number the parts in parsing order: with two input arcs, the inputs are 0 and 1,
        // the guard 2 and the output arcs 3 onwards.
        g_assemblySite.m_slot = 0;

        for (const Arc* arc : m_inputArcs) {
            if (!alternative->ParseInputTag(arc->m_from, arc->m_tags[i])) {
                WriteLine("Parse arc tag " + index + " from " + g_places[arc->m_from]->GetName() +
                          " to " + m_name + " fail");
                return false;
            }
            ++g_assemblySite.m_slot;
        }
        SetInput(m_conditions[i]);
        if (!alternative->m_guard.ParseGuard()) {
            WriteLine("Parse condition " + index + " of " + m_name + " fail");
            return false;
        }
        // The guard's end is the text length less what g_input still holds: 10 characters with 4
        // left give 6.
        alternative->m_guardEnd = InputText().size() - g_input.size();
        for (const Arc* arc : m_outputArcs) {
            ++g_assemblySite.m_slot;
            if (!alternative->m_output.ParseOutputTag(arc->m_to, arc->m_tags[i])) {
                WriteLine("Parse arc tag " + index + " from " + m_name + " to " +
                          g_places[arc->m_to]->GetName() + " fail");
                return false;
            }
        }
        alternative->m_output.MarkLastUses();
        if (g_prepareForFiring) alternative->Prepare();
    }
    return true;
}

// Firing as defined: the plain search, then RemoveMarked on every input
// place. Fire takes the same tokens in the same way with less work.
bool Transition::FirePlain() {
    for (size_t a = 0; a < m_alternatives.size(); ++a) {
        Alternative* alternative = m_alternatives[a];
        if (!alternative->Bind(0)) continue;
        m_lastAlternative = a;
        m_lastTookNoToken = alternative->m_bindSteps.empty();
        // The observer runs while g_tokens still holds the binding, which FiringLine needs.
        if (g_onFire != nullptr) g_onFire(*this, a);
        // RemoveMarked deletes tokens marked claimed but only unlinks bound ones, so the
        // variables' tokens must change mark to survive until the output code runs.
        for (Token* token : g_tokens)
            if (token != nullptr) token->SetMark(MARK_BOUND);
        for (const Arc* arc : m_inputArcs) g_places[arc->m_from]->RemoveMarked();
        // Removal takes out any token whose mark is not free, so the mark must not outlast this
        // step.
        for (Token* token : g_tokens)
            if (token != nullptr) token->SetMark(MARK_FREE);
        alternative->m_output.Run();
        ReleaseBindings();
        return true;
    }
    return false;
}

bool Transition::Fire() {
    if (g_plainFiring) return FirePlain();
    for (size_t a = 0; a < m_alternatives.size(); ++a) {
        Alternative* alternative = m_alternatives[a];
        if (!alternative->Search()) continue;
        m_lastAlternative = a;
        m_lastTookNoToken = alternative->m_bindSteps.empty();
        if (g_onFire != nullptr) g_onFire(*this, a);

        const std::vector<BindStep>& steps = alternative->m_bindSteps;
        // Runs parallel to the steps: claimed[k] is the position step k took in its own place.
        const std::vector<uint32_t>& claimed = alternative->ClaimedPositions();
        if (alternative->Direct()) {
            // One bound token from each place, still marked free: nothing to
            // mark, and each place fills the one gap from its back.
            for (size_t k = 0; k < steps.size(); ++k) g_places[steps[k].m_place]->TakeBound(claimed[k]);
        } else {
            for (const BindStep& step : steps)
                if (step.m_kind == STEP_BIND) g_tokens[step.m_value]->SetMark(MARK_BOUND);
            // Hand each input place the positions the search claimed in it,
            // so that removing them does not rescan every held token.
            for (size_t k = 0; k < steps.size(); ++k) g_places[steps[k].m_place]->NoteClaimed(claimed[k]);
            // All positions are noted before any removal, because each removal moves the last
            // token into the gap. With 1 and 4 claimed of five tokens, removing 1 brings the token
            // from 4 there, which is removed in turn. A second arc from the same place finds the
            // list already empty.
            for (const Arc* arc : m_inputArcs) g_places[arc->m_from]->RemoveNoted();
            for (const BindStep& step : steps)
                if (step.m_kind == STEP_BIND) g_tokens[step.m_value]->SetMark(MARK_FREE);
        }

        alternative->m_output.RunFused();
        ReleaseBindingsOf(*alternative);
        return true;
    }
    return false;
}
