#include "net/place.h"

#include <algorithm>

#include "types/type.h"

// Never destroyed, so the places stay reachable when the process ends.
std::vector<Place*>& g_places = *new std::vector<Place*>();

bool PlaceBase::ParseType() { return LookupType(m_typeName, m_typeId); }

Place::~Place() {
    for (Token* token : m_tokens) delete token;
    for (Token* token : m_added) delete token;
}

void Place::AddToken(Token* token) { m_added.push_back(token); }

void Place::ClearMarks() {
    for (Token* token : m_tokens) token->SetMark(MARK_FREE);
}

// Takes the token at i out: a claimed one is deleted, a bound one is handed
// over to the firing. The last held token fills the gap.
void Place::RemoveAt(size_t i) {
    if (m_tokens[i]->GetMark() == MARK_CLAIMED) delete m_tokens[i];
    m_tokens[i] = m_tokens.back();
    m_tokens.pop_back();
}

void Place::RemoveMarked() {
    size_t i = 0;
    while (i < m_tokens.size()) {
        if (m_tokens[i]->GetMark() == MARK_FREE)
            ++i;
        else
            RemoveAt(i);
    }
}

void Place::RemoveNoted() {
    // The plain scan stops at each marked position in ascending order, fills
    // it from the back, and looks at the filler again; only marked tokens at
    // the back can be such fillers, so visiting the positions in ascending
    // order and re-checking the filler gives the same order.
    std::sort(m_noted.begin(), m_noted.end());
    for (uint32_t p : m_noted) {
        while (p < m_tokens.size() && m_tokens[p]->GetMark() != MARK_FREE) RemoveAt(p);
    }
    m_noted.clear();
}

void Place::CommitAdded() {
    m_tokens.insert(m_tokens.end(), m_added.begin(), m_added.end());
    m_added.clear();
}

std::ostream& Place::Print(std::ostream& out) const {
    for (size_t i = 0; i < m_tokens.size(); ++i) {
        if (i > 0) out << ", ";
        m_tokens[i]->Print(out);
    }
    return out;
}
