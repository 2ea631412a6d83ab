// The fast machine's internal form of a Code: the same instructions, with
// jump targets counted in fused instructions, loads and stores of scalar
// variables told apart so that they reach the word directly, and the common
// shapes the compilers emit folded into one instruction each. It is derived
// from the specified code (code/fuse.cpp) and never shown: the listing is
// that of the Code.
#pragma once

#include <cstdint>

#include "code/words.h"

// A family of fused forms of one binary operator.
//   LC_op     LOD v i; LODC k; op          pushes word(v, i) op k
//   LCS_op    the same for a scalar v
//   LCST_op   LOD v i; LODC k; op; STO w j word(w, j) = word(v, i) op k
//   LCSTS_op  the same for scalar v and w
//   LCSTA_op  LCSTS_op, then TADE p w      and w's token goes to place p
#define PETRI_FUSED_FAMILY(name, expression) \
    X(LC_##name) X(LCS_##name) X(LCST_##name) X(LCSTS_##name) X(LCSTA_##name)

// The plain opcodes keep their names; LODS and STOS are LOD and STO of a
// scalar variable; HALT ends the code.
#define PETRI_FUSED_OPS(X)                                                              \
    X(HALT) X(JMP) X(JZ) X(OR) X(AND) X(EQ) X(NEQ) X(LT) X(GT) X(NLT) X(NGT) X(ADD) X(SUB) \
    X(LEFT) X(RIGHT) X(MUL) X(DIV) X(MOD) X(NOT) X(NEG) X(BNOT) X(BAND) X(BOR) X(BXOR)     \
    X(LOD) X(LODS) X(LODX) X(LODC) X(STO) X(STOS) X(STOX) X(TCPY) X(TADE) X(TADD) X(TADS)  \
    PETRI_BINARY_OPS(PETRI_FUSED_FAMILY)

namespace fused {
enum Op : uint16_t {
#define X(name) name,
    PETRI_FUSED_OPS(X)
#undef X
    OP_COUNT
};
}  // namespace fused

struct FusedInstruction {
    uint16_t m_op = fused::HALT;
    int32_t m_a = 0;   // jump target (in fused instructions), variable v, or place p
    uint32_t m_b = 0;  // element i, constant, or variable, as m_param2 of the plain form
    uint32_t m_k = 0;  // the constant of a fused form
    int32_t m_w = 0;   // the variable a fused form stores into
    uint32_t m_j = 0;  // its element
    int32_t m_p = 0;   // the place a fused form hands w's token to
};
