// Code run on words: code that names only variables of a one-word type and
// places whose tokens are one word (or none) runs over one word per variable.
// Output code then gives the tokens a firing adds as (place, word) pairs,
// without making, copying or releasing a token, and a guard its value. It
// gives what the machine's run of the same code gives, read back as words,
// and is an addition to it: code it cannot take stays with the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "code/code.h"
#include "explore/state.h"

class WordCode {
public:
    // False, leaving the program empty, for code this cannot run: a variable
    // of another type, a place of another shape, or code whose stack use is
    // not proved.
    bool Compile(const Code& code, const std::vector<PlaceShape>& shapes);
    bool Compiled() const { return m_compiled; }

    // The variables the code reads or writes, in the order of their slots:
    // the caller puts each one's word (0 for a variable that holds no token)
    // into slots[i] before Run.
    const std::vector<int32_t>& Variables() const { return m_variables; }
    size_t Slots() const { return m_variables.size(); }

    // Runs the code over the slots; appends each added token as
    // (place << 32 | word), leaving out tokens for places that hold none.
    // Returns the word on top of the stack at the end, as the machine does.
    uint32_t Run(uint32_t* slots, std::vector<uint64_t>& added) const;
    // The instructions Run steps through: fewer than the code's, where
    // constants are folded and common sequences run as one.
    size_t Size() const { return m_ops.size(); }
    // Whether Run can add a token: not for a guard.
    bool Adds() const { return m_adds; }

private:
    struct Op {
        int32_t m_op;
        int32_t m_a;  // jump target, slot, or place
        uint32_t m_b; // constant, or the second slot
    };
    // Folds constants and fuses sequences of the plain instructions in
    // m_ops (word_code.cpp says which).
    void Fold();
    std::vector<Op> m_ops;
    std::vector<int32_t> m_variables;
    bool m_compiled = false;
    bool m_addsOnly = false;  // only hands variables and literals to places: no stack
    bool m_adds = false;
};

// Puts the tokens Run added in the order of the packed state: by place, then
// by value. A firing adds few, so this is an insertion sort.
inline void SortAdded(std::vector<uint64_t>& added) {
    for (size_t i = 1; i < added.size(); ++i) {
        const uint64_t key = added[i];
        size_t j = i;
        for (; j > 0 && added[j - 1] > key; --j) added[j] = added[j - 1];
        added[j] = key;
    }
}
