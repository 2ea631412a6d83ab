#include "net/place.h"

#include <algorithm>
#include <charconv>
#include <typeinfo>

#include "types/type.h"

// Never destroyed, so the places stay reachable when the process ends.
std::vector<Place*>& g_places = *new std::vector<Place*>();

bool PlaceBase::ParseType() { return LookupType(m_typeName, m_typeId); }

bool IndexedValue(const Token* token, uint32_t& value) {
    if (typeid(*token) != typeid(ScalarToken)) return false;
    value = static_cast<const ScalarToken*>(token)->Value();
    return true;
}

void ValueIndex::Append(uint32_t value, uint32_t position) {
    Bucket& bucket = m_buckets[value];
    ++bucket.m_count;
    ++m_size;
    if (bucket.m_dense) return;
    if (bucket.m_count > kMaxPositions) {
        bucket.m_dense = true;
        std::vector<uint32_t>().swap(bucket.m_positions);
        return;
    }
    bucket.m_positions.push_back(position);
}

bool ValueIndex::Remove(uint32_t value, uint32_t position, uint32_t lastValue, uint32_t last) {
    auto it = m_buckets.find(value);
    auto movedIt = m_buckets.find(lastValue);
    if (it == m_buckets.end() || movedIt == m_buckets.end()) return false;
    Bucket& bucket = it->second;
    Bucket& moved = movedIt->second;
    if (!moved.m_dense && (moved.m_positions.empty() || moved.m_positions.back() != last)) return false;
    if (position == last || value == lastValue) {
        // The same value stays at `position` (or nothing moves): only the
        // last position, the greatest of the bucket, goes.
        if (!bucket.m_dense) bucket.m_positions.pop_back();
    } else {
        if (!bucket.m_dense) {
            auto at = std::lower_bound(bucket.m_positions.begin(), bucket.m_positions.end(), position);
            if (at == bucket.m_positions.end() || *at != position) return false;
            bucket.m_positions.erase(at);
        }
        if (!moved.m_dense) {
            moved.m_positions.pop_back();
            auto at = std::lower_bound(moved.m_positions.begin(), moved.m_positions.end(), position);
            moved.m_positions.insert(at, position);
        }
    }
    --m_size;
    if (--bucket.m_count == 0) m_buckets.erase(it);
    return true;
}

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

const ValueIndex* Place::GetValueIndex() {
    if (m_unindexable) return nullptr;
    // Rebuilt when the held tokens changed behind the place's back.
    if (m_index != nullptr && m_index->Size() == m_tokens.size()) return m_index.get();
    auto index = std::make_unique<ValueIndex>();
    for (size_t i = 0; i < m_tokens.size(); ++i) {
        uint32_t value = 0;
        if (!IndexedValue(m_tokens[i], value)) {
            m_unindexable = true;
            m_index.reset();
            return nullptr;
        }
        index->Append(value, static_cast<uint32_t>(i));
    }
    m_index = std::move(index);
    return m_index.get();
}

// Takes the token at i out: a claimed one is deleted, a bound one is handed
// over to the firing. The last held token fills the gap.
void Place::RemoveAt(size_t i) {
    Token* token = m_tokens[i];
    if (m_index != nullptr) {
        uint32_t value = 0;
        uint32_t lastValue = 0;
        IndexedValue(token, value);
        IndexedValue(m_tokens.back(), lastValue);
        if (!m_index->Remove(value, static_cast<uint32_t>(i), lastValue,
                             static_cast<uint32_t>(m_tokens.size() - 1)))
            m_index.reset();
    }
    if (token->GetMark() == MARK_CLAIMED) delete token;
    m_tokens[i] = m_tokens.back();
    m_tokens.pop_back();
}

// A place that emptied keeps no large buffer: halving once a quarter is
// used costs a constant per removed token.
void Place::Trim() {
    if (m_tokens.capacity() > 256 && m_tokens.size() < m_tokens.capacity() / 4) m_tokens.shrink_to_fit();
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

void Place::RemoveNoted() {
    // The plain scan stops at each marked position in ascending order, fills
    // it from the back, and looks at the filler again; only marked tokens at
    // the back can be such fillers, so visiting the positions in ascending
    // order and re-checking the filler gives the same order.
    if (m_noted.size() <= 16) {
        // A firing takes a few tokens: sorting them in place is cheapest.
        for (size_t i = 1; i < m_noted.size(); ++i)
            for (size_t j = i; j > 0 && m_noted[j - 1] > m_noted[j]; --j) std::swap(m_noted[j - 1], m_noted[j]);
    } else {
        std::sort(m_noted.begin(), m_noted.end());
    }
    for (uint32_t p : m_noted) {
        while (p < m_tokens.size() && m_tokens[p]->GetMark() != MARK_FREE) RemoveAt(p);
    }
    m_noted.clear();
    Trim();
}

void Place::CommitAdded() {
    if (m_added.empty()) return;
    if (m_index != nullptr) {
        // New tokens go to the end, beyond every indexed position.
        uint32_t position = static_cast<uint32_t>(m_tokens.size());
        for (Token* token : m_added) {
            uint32_t value = 0;
            if (!IndexedValue(token, value)) {
                m_unindexable = true;
                m_index.reset();
                break;
            }
            m_index->Append(value, position++);
        }
    }
    if (m_tokens.empty()) {
        // Taking the buffer over avoids holding every token pointer twice.
        m_tokens.swap(m_added);
        if (m_added.capacity() > 256) std::vector<Token*>().swap(m_added);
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
        if (typeid(*token) == typeid(ScalarToken)) {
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
