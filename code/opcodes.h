// The instruction set, in one list so that the machine, the compilers and the
// listing cannot drift apart.
//
//    mnemonic  op  m_param      m_param2     stack (b on top, a below it)
#define PETRI_OPCODES(X)                                                      \
    X(JMP,   1, "target",     "0",          "unchanged")                      \
    X(JZ,    2, "target",     "0",          "b ->")                           \
    X(OR,    3, "target",     "0",          "b -> b (jumps on 1) | b ->")     \
    X(AND,   4, "target",     "0",          "b -> b (jumps on 0) | b ->")     \
    X(EQ,    5, "0",          "0",          "a, b -> a == b")                 \
    X(NEQ,   6, "0",          "0",          "a, b -> a != b")                 \
    X(LT,    7, "0",          "0",          "a, b -> a < b (unsigned)")       \
    X(GT,    8, "0",          "0",          "a, b -> a > b (unsigned)")       \
    X(NLT,   9, "0",          "0",          "a, b -> a >= b (unsigned)")      \
    X(NGT,  10, "0",          "0",          "a, b -> a <= b (unsigned)")      \
    X(ADD,  11, "0",          "0",          "a, b -> a + b")                  \
    X(SUB,  12, "0",          "0",          "a, b -> a - b")                  \
    X(LEFT, 13, "0",          "0",          "a, b -> a << (b % 32)")          \
    X(RIGHT,14, "0",          "0",          "a, b -> a >> (b % 32)")          \
    X(MUL,  15, "0",          "0",          "a, b -> a * b")                  \
    X(DIV,  16, "0",          "0",          "a, b -> a / b")                  \
    X(MOD,  17, "0",          "0",          "a, b -> a % b")                  \
    X(NOT,  18, "0",          "0",          "b -> !b")                        \
    X(NEG,  19, "0",          "0",          "b -> 0 - b")                     \
    X(BNOT, 20, "0",          "0",          "b -> ~b")                        \
    X(BAND, 21, "0",          "0",          "a, b -> a & b")                  \
    X(BOR,  22, "0",          "0",          "a, b -> a | b")                  \
    X(BXOR, 23, "0",          "0",          "a, b -> a ^ b")                  \
    X(LOD,  24, "variable",   "element",    "-> element of the variable")     \
    X(LODX, 25, "variable",   "0",          "b -> element b of the variable") \
    X(LODC, 26, "0",          "constant",   "-> constant")                    \
    X(STO,  27, "variable",   "element",    "b ->")                           \
    X(STOX, 28, "variable",   "0",          "a, b -> (element a = b)")        \
    X(TCPY, 29, "variable",   "variable",   "unchanged")                      \
    X(TADE, 30, "place",      "variable",   "unchanged")                      \
    X(TADD, 31, "place",      "variable",   "unchanged")                      \
    X(TADS, 32, "place",      "constant",   "unchanged")
