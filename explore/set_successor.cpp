// A successor whose changed places are all sets that stay sets: the
// parent's bytes between those places copied a word at a time, and each of
// them its new mask form in one store, rather than packed by the general
// writer (ScalarSuccessors::Fire, which it must match byte for byte).
#include <cstring>

#include "explore/scalar_successors.h"

bool ScalarSuccessors::PackOnSets(const ScalarNet::Alternative& alternative, const uint64_t* added, size_t adds,
                                  SuccessorBatch& batch, bool& more) {
    const ScalarNet::Changed* const changes = alternative.m_changed.data();
    const size_t changed = alternative.m_changed.size();
    const uint32_t* const steps = alternative.m_changedSteps.data();
    const uint32_t* const value = m_value.data();
    const int64_t* const choice = m_choice.data();
    const Place* const places = m_places.data();
    const uint8_t* const packed = m_packed;
    // A place's new form is a word at most (a mask of kMaskValues values is
    // 11 groups), stored whole and then overwritten by what follows.
    uint8_t* const begin = batch.Room(m_length + kWriterSlack + sizeof(uint64_t) * changed);
    uint8_t* out = begin;
    size_t from = 0;  // the parent's first byte not copied yet
    // Copies the parent up to byte `to`, a word at a time, reading into the
    // zeros past it.
    auto copy = [&](size_t to) {
        const size_t length = to - from;
        for (size_t i = 0; i < length; i += 8) std::memcpy(out + i, packed + from + i, 8);
        out += length;
    };
    size_t a = 0;
    for (size_t c = 0; c < changed; ++c) {
        const ScalarNet::Changed& change = changes[c];
        const size_t p = change.m_place;
        const Place& place = places[p];
        uint64_t groups = place.m_setGroups;
        const uint32_t* const taking = steps + change.m_firstStep;
        for (uint32_t i = 0; i < change.m_steps; ++i) groups &= ~kSetBits[value[choice[taking[i]]]];
        for (; a < adds && (added[a] >> 32) == p; ++a) {
            const uint32_t v = static_cast<uint32_t>(added[a]);
            if (v >= kMaskValues || (groups & kSetBits[v]) != 0) return false;
            groups |= kSetBits[v];
        }
        copy(place.m_byte);
        // No value left: an empty place, 0, one byte.
        uint32_t nibbles = 1;
        const uint64_t form = groups == kSetForm ? 0 : NibbleWriter::MarkedGroups(groups, nibbles);
        std::memcpy(out, &form, sizeof form);
        out += (nibbles + 1) / 2;
        from = places[p + 1].m_byte;
    }
    if (a != adds) return false;
    copy(m_length);
    more = batch.Add(static_cast<size_t>(out - begin));
    return true;
}
