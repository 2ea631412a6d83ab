// What the machine's operators compute, written once for the plain machine
// and the fast one. Every word is unsigned; results wrap modulo 2^32.
#pragma once

#include <cstdint>

// Two operands, a below b on the stack: replaces a by the result, pops b.
// Division by zero gives all bits set and the remainder the dividend, so no
// inscription can trap the simulator.
#define PETRI_BINARY_OPS(X)                      \
    X(EQ, a == b)                                \
    X(NEQ, a != b)                               \
    X(LT, a < b)                                 \
    X(GT, a > b)                                 \
    X(NLT, a >= b)                               \
    X(NGT, a <= b)                               \
    X(ADD, a + b)                                \
    X(SUB, a - b)                                \
    X(LEFT, a << (b & 31u))                      \
    X(RIGHT, a >> (b & 31u))                     \
    X(MUL, a * b)                                \
    X(DIV, b == 0 ? 0xFFFFFFFFu : a / b)         \
    X(MOD, b == 0 ? a : a % b)                   \
    X(BAND, a & b)                               \
    X(BOR, a | b)                                \
    X(BXOR, a ^ b)

// One operand b, replaced by the result.
#define PETRI_UNARY_OPS(X) \
    X(NOT, b == 0)         \
    X(NEG, 0u - b)         \
    X(BNOT, ~b)

namespace words {
#define PETRI_BINARY_FUNCTION(name, expression) \
    inline uint32_t name(uint32_t a, uint32_t b) { return static_cast<uint32_t>(expression); }
PETRI_BINARY_OPS(PETRI_BINARY_FUNCTION)
#undef PETRI_BINARY_FUNCTION
#define PETRI_UNARY_FUNCTION(name, expression) \
    inline uint32_t name(uint32_t b) { return static_cast<uint32_t>(expression); }
PETRI_UNARY_OPS(PETRI_UNARY_FUNCTION)
#undef PETRI_UNARY_FUNCTION
}  // namespace words
