#include "net/place.h"

#include <algorithm>
#include <charconv>
#include <typeinfo>

#include "types/type.h"

// Never destroyed, so the places stay reachable when the process ends.
std::vector<Place*>& g_places = *new std::vector<Place*>();

bool PlaceBase::ParseType() { return LookupType(m_typeName, m_typeId); }

Place::~Place() {
    for (Token* token : m_tokens) delete token;
    for (Token* token : m_added) delete token;
}

thread_local AddedTokenSink* t_addedTokenSink = nullptr;

void Place::AddToken(Token* token) {
    if (t_addedTokenSink != nullptr) {
        t_addedTokenSink->Take(GetIndex(), token);
        return;
    }
    m_added.push_back(token);
}

void Place::ClearMarks() {
    for (Token* token : m_tokens) token->SetMark(MARK_FREE);
}

// Takes the token at i out: a claimed one is deleted, a bound one is handed
// over to the firing. The last held token fills the gap.
void Place::RemoveAt(size_t i) {
    Token* token = m_tokens[i];
    Unindex(i);
    if (token->GetMark() == MARK_CLAIMED) delete token;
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
    Trim();
}

void Place::CommitAdded() {
    if (m_added.empty()) return;
    if (m_valueIndex != nullptr) {
        // New tokens go to the end, beyond every indexed position.
        uint32_t position = static_cast<uint32_t>(m_tokens.size());
        for (Token* token : m_added) {
            uint32_t value = 0;
            if (!IndexedValue(token, value)) {
                m_unindexable = true;
                m_valueIndex.reset();
                break;
            }
            m_valueIndex->Append(value, position++);
        }
    }
    if (m_tokens.empty()) {
        // Taking the buffer over avoids holding every token pointer twice.
        m_tokens.swap(m_added);
        if (m_added.capacity() > 256) TokenList().swap(m_added);
    } else {
        m_tokens.insert(m_tokens.end(), m_added.begin(), m_added.end());
    }
    m_added.clear();
}

std::ostream& Place::Print(std::ostream& out) const {
    // Scalar tokens, the bulk of a large marking, are written as their Print
    // writes them, but through one buffer instead of a stream call apiece.
    char buffer[4096];
    size_t used = 0;
    for (size_t i = 0; i < m_tokens.size(); ++i) {
        if (used > sizeof buffer - 32) {
            out.write(buffer, static_cast<std::streamsize>(used));
            used = 0;
        }
        if (i > 0) {
            buffer[used++] = ',';
            buffer[used++] = ' ';
        }
        const Token* token = m_tokens[i];
        if (&typeid(*token) == &typeid(ScalarToken)) {  // by address, as IndexedValue does
            const int32_t value = static_cast<int32_t>(static_cast<const ScalarToken*>(token)->Value());
            used = static_cast<size_t>(std::to_chars(buffer + used, buffer + sizeof buffer, value).ptr - buffer);
        } else {
            out.write(buffer, static_cast<std::streamsize>(used));
            used = 0;
            token->Print(out);
        }
    }
    out.write(buffer, static_cast<std::streamsize>(used));
    return out;
}
