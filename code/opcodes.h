// The instruction set, in one list so that the machine, the compilers, the
// listing and the checks of compiled code cannot drift apart.
#pragma once

#include <cstdint>

// Columns:
//   mnemonic, op      the listing's name and the opcode number
//   m_param, m_param2 what each operand holds
//   pops, pushes      words taken from and put on the stack when the
//                     instruction goes on to the next one
//   flow              NEXT: always goes on; GOTO: always jumps; BRANCH: either
//   jpops, jpushes    the same when it jumps (GOTO, BRANCH)
//   writes            the operand naming the variable that the instruction
//                     gives a token (stores into, copies into, hands over or
//                     makes a default token for), so that the firing must
//                     release it afterwards; NONE for the others
//
//    mnemonic  op  m_param     m_param2    pops pushes flow   jpops jpushes writes
#define PETRI_OPCODES(X)                                                          \
    X(JMP,   1, "target",   "0",        0, 0, GOTO,   0, 0, NONE)                \
    X(JZ,    2, "target",   "0",        1, 0, BRANCH, 1, 0, NONE)                \
    X(OR,    3, "target",   "0",        1, 0, BRANCH, 1, 1, NONE) /* jumps on 1, leaving b */ \
    X(AND,   4, "target",   "0",        1, 0, BRANCH, 1, 1, NONE) /* jumps on 0, leaving b */ \
    X(EQ,    5, "0",        "0",        2, 1, NEXT,   0, 0, NONE)                \
    X(NEQ,   6, "0",        "0",        2, 1, NEXT,   0, 0, NONE)                \
    X(LT,    7, "0",        "0",        2, 1, NEXT,   0, 0, NONE)                \
    X(GT,    8, "0",        "0",        2, 1, NEXT,   0, 0, NONE)                \
    X(NLT,   9, "0",        "0",        2, 1, NEXT,   0, 0, NONE)                \
    X(NGT,  10, "0",        "0",        2, 1, NEXT,   0, 0, NONE)                \
    X(ADD,  11, "0",        "0",        2, 1, NEXT,   0, 0, NONE)                \
    X(SUB,  12, "0",        "0",        2, 1, NEXT,   0, 0, NONE)                \
    X(LEFT, 13, "0",        "0",        2, 1, NEXT,   0, 0, NONE)                \
    X(RIGHT,14, "0",        "0",        2, 1, NEXT,   0, 0, NONE)                \
    X(MUL,  15, "0",        "0",        2, 1, NEXT,   0, 0, NONE)                \
    X(DIV,  16, "0",        "0",        2, 1, NEXT,   0, 0, NONE)                \
    X(MOD,  17, "0",        "0",        2, 1, NEXT,   0, 0, NONE)                \
    X(NOT,  18, "0",        "0",        1, 1, NEXT,   0, 0, NONE)                \
    X(NEG,  19, "0",        "0",        1, 1, NEXT,   0, 0, NONE)                \
    X(BNOT, 20, "0",        "0",        1, 1, NEXT,   0, 0, NONE)                \
    X(BAND, 21, "0",        "0",        2, 1, NEXT,   0, 0, NONE)                \
    X(BOR,  22, "0",        "0",        2, 1, NEXT,   0, 0, NONE)                \
    X(BXOR, 23, "0",        "0",        2, 1, NEXT,   0, 0, NONE)                \
    X(LOD,  24, "variable", "element",  0, 1, NEXT,   0, 0, NONE)                \
    X(LODX, 25, "variable", "0",        1, 1, NEXT,   0, 0, NONE)                \
    X(LODC, 26, "0",        "constant", 0, 1, NEXT,   0, 0, NONE)                \
    X(STO,  27, "variable", "element",  1, 0, NEXT,   0, 0, PARAM)               \
    X(STOX, 28, "variable", "0",        2, 0, NEXT,   0, 0, PARAM)               \
    X(TCPY, 29, "variable", "variable", 0, 0, NEXT,   0, 0, PARAM)               \
    X(TADE, 30, "place",    "variable", 0, 0, NEXT,   0, 0, PARAM2)              \
    X(TADD, 31, "place",    "variable", 0, 0, NEXT,   0, 0, PARAM2)              \
    X(TADS, 32, "place",    "constant", 0, 0, NEXT,   0, 0, NONE)

enum Opcode : int32_t {
#define PETRI_OPCODE_ENUM(name, op, p1, p2, pops, pushes, flow, jpops, jpushes, writes) name = op,
    PETRI_OPCODES(PETRI_OPCODE_ENUM)
#undef PETRI_OPCODE_ENUM
};

constexpr int32_t kOpcodeCount = 32;

namespace opcodes_detail {
inline constexpr int32_t kNumbers[] = {
#define PETRI_OPCODE_NUMBER(name, op, p1, p2, pops, pushes, flow, jpops, jpushes, writes) op,
    PETRI_OPCODES(PETRI_OPCODE_NUMBER)
#undef PETRI_OPCODE_NUMBER
};
constexpr bool InOrder() {
    for (int32_t i = 0; i < kOpcodeCount; ++i)
        if (kNumbers[i] != i + 1) return false;
    return sizeof kNumbers / sizeof kNumbers[0] == kOpcodeCount;
}
}  // namespace opcodes_detail
static_assert(opcodes_detail::InOrder(), "the table lists the opcodes 1 to 32 in order");

enum class Flow : uint8_t { NEXT, GOTO, BRANCH };
enum class Writes : uint8_t { NONE, PARAM, PARAM2 };

struct OpcodeInfo {
    const char* m_mnemonic;
    int8_t m_pops;
    int8_t m_pushes;
    Flow m_flow;
    int8_t m_jumpPops;
    int8_t m_jumpPushes;
    Writes m_writes;

    // Words that must be on the stack before the instruction runs.
    int32_t Needs() const { return m_pops > m_jumpPops ? m_pops : m_jumpPops; }
    bool Jumps() const { return m_flow != Flow::NEXT; }
    bool GoesOn() const { return m_flow != Flow::GOTO; }
};

// Indexed by opcode; entry 0 stands for no opcode.
inline constexpr OpcodeInfo kOpcodes[kOpcodeCount + 1] = {
    {"?", 0, 0, Flow::NEXT, 0, 0, Writes::NONE},
#define PETRI_OPCODE_INFO(name, op, p1, p2, pops, pushes, flow, jpops, jpushes, writes) \
    {#name, pops, pushes, Flow::flow, jpops, jpushes, Writes::writes},
    PETRI_OPCODES(PETRI_OPCODE_INFO)
#undef PETRI_OPCODE_INFO
};

// The table's row of an opcode; null for a number outside the set.
inline const OpcodeInfo* FindOpcode(int32_t op) {
    return op >= 1 && op <= kOpcodeCount ? &kOpcodes[op] : nullptr;
}
