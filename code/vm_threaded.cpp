// The fast machine: runs the fused form of a Code (code/fuse.cpp) with
// threaded dispatch, each handler jumping straight to the next one (computed
// goto under GCC and Clang, a switch elsewhere). Fuse has proved the code
// keeps to the stack, so no handler checks it; every handler forms only the
// operand addresses it uses, and scalar variables are read and written
// through their word.
#include "code/code.h"
#include "code/variables.h"

// PETRI_SWITCH_DISPATCH builds the portable form where computed goto exists,
// so that it can be tested too.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(PETRI_SWITCH_DISPATCH)
#define PETRI_THREADED 1
#else
#define PETRI_THREADED 0
#endif

namespace {

inline uint32_t ScalarRead(const Token* token) {
    return token != nullptr ? static_cast<const ScalarToken*>(token)->Value() : 0;
}

// A scalar variable always gets a token, since its type has a value.
inline void ScalarWrite(Variables vars, int32_t v, uint32_t word) {
    Token* token = vars[v];
    if (token == nullptr) token = VariableToken(vars, v);
    static_cast<ScalarToken*>(token)->SetWord(word);
}

}  // namespace

uint32_t Code::RunThreaded() const {
    uint32_t s[kStackWords];
    s[0] = 0;
    uint32_t* sp = s;  // the top word; s itself when the stack is empty
    const FusedInstruction* const base = m_fused.data();
    const FusedInstruction* ip = base;
    const Variables vars = g_tokens.data();

#if PETRI_THREADED
    static const void* const kHandlers[] = {
#define X(name) &&L_##name,
        PETRI_FUSED_OPS(X)
#undef X
    };
#define HANDLER(name) L_##name:
#define DISPATCH() goto* kHandlers[ip->m_op]
    DISPATCH();
#else
#define HANDLER(name) case fused::name:
#define DISPATCH() continue
    for (;;) switch (ip->m_op) {
#endif
#define NEXT()      \
    {               \
        ++ip;       \
        DISPATCH(); \
    }
#define JUMP()                \
    {                         \
        ip = base + ip->m_a;  \
        DISPATCH();           \
    }

    HANDLER(HALT) return sp > s ? *sp : 0;
    HANDLER(JMP) JUMP();
    HANDLER(JZ) {
        if (*sp-- == 0) JUMP();
        NEXT();
    }
    HANDLER(OR) {
        if (*sp == 1) JUMP();
        --sp;
        NEXT();
    }
    HANDLER(AND) {
        if (*sp == 0) JUMP();
        --sp;
        NEXT();
    }
#define PETRI_BINARY_HANDLER(name, expression) \
    HANDLER(name) {                            \
        sp[-1] = words::name(sp[-1], *sp);     \
        --sp;                                  \
        NEXT();                                \
    }
    PETRI_BINARY_OPS(PETRI_BINARY_HANDLER)
#undef PETRI_BINARY_HANDLER
#define PETRI_UNARY_HANDLER(name, expression) \
    HANDLER(name) {                           \
        *sp = words::name(*sp);               \
        NEXT();                               \
    }
    PETRI_UNARY_OPS(PETRI_UNARY_HANDLER)
#undef PETRI_UNARY_HANDLER
    HANDLER(LOD) {
        *++sp = ReadWord(vars, ip->m_a, ip->m_b);
        NEXT();
    }
    HANDLER(LODS) {
        *++sp = ScalarRead(vars[ip->m_a]);
        NEXT();
    }
    HANDLER(LODX) {
        *sp = ReadWord(vars, ip->m_a, *sp);
        NEXT();
    }
    HANDLER(LODC) {
        *++sp = ip->m_b;
        NEXT();
    }
    HANDLER(STO) {
        Token* token = VariableToken(vars, ip->m_a);
        const uint32_t word = *sp--;
        if (token != nullptr) token->SetValue(ip->m_b, word);
        NEXT();
    }
    HANDLER(STOS) {
        ScalarWrite(vars, ip->m_a, *sp--);
        NEXT();
    }
    HANDLER(STOX) {
        if (Token* token = VariableToken(vars, ip->m_a)) token->SetValue(sp[-1], *sp);
        sp -= 2;
        NEXT();
    }
    HANDLER(TCPY) {
        CopyToken(vars, ip->m_a, static_cast<int32_t>(ip->m_b));
        NEXT();
    }
    HANDLER(TADE) {
        HandOver(vars, ip->m_a, static_cast<int32_t>(ip->m_b));
        NEXT();
    }
    HANDLER(TADD) {
        AddCopy(vars, ip->m_a, static_cast<int32_t>(ip->m_b));
        NEXT();
    }
    HANDLER(TADS) {
        AddNew(ip->m_a, ip->m_b);
        NEXT();
    }
#define PETRI_FAMILY_HANDLERS(name, expression)                                   \
    HANDLER(LC_##name) {                                                          \
        *++sp = words::name(ReadWord(vars, ip->m_a, ip->m_b), ip->m_k);                 \
        NEXT();                                                                   \
    }                                                                             \
    HANDLER(LCS_##name) {                                                         \
        *++sp = words::name(ScalarRead(vars[ip->m_a]), ip->m_k);              \
        NEXT();                                                                   \
    }                                                                             \
    HANDLER(LCST_##name) {                                                        \
        const uint32_t word = words::name(ReadWord(vars, ip->m_a, ip->m_b), ip->m_k);   \
        if (Token* token = VariableToken(vars, ip->m_w)) token->SetValue(ip->m_j, word); \
        NEXT();                                                                   \
    }                                                                             \
    HANDLER(LCSTS_##name) {                                                       \
        ScalarWrite(vars, ip->m_w, words::name(ScalarRead(vars[ip->m_a]), ip->m_k)); \
        NEXT();                                                                   \
    }                                                                             \
    HANDLER(LCSTA_##name) {                                                       \
        ScalarWrite(vars, ip->m_w, words::name(ScalarRead(vars[ip->m_a]), ip->m_k)); \
        HandOver(vars, ip->m_p, ip->m_w);                                               \
        NEXT();                                                                   \
    }
    PETRI_BINARY_OPS(PETRI_FAMILY_HANDLERS)
#undef PETRI_FAMILY_HANDLERS

#if !PETRI_THREADED
    default: return 0;
    }
#endif
#undef HANDLER
#undef DISPATCH
#undef NEXT
#undef JUMP
}

// Most guards and many outputs fuse into one instruction (x < k; x = x + k
// and x handed on): they run without the dispatch loop and its stack, whose
// set-up would cost more than the work.
uint32_t Code::RunSingle() const {
    const FusedInstruction& f = m_fused[0];
    const Variables vars = g_tokens.data();
    switch (f.m_op) {
#define PETRI_SINGLE_CASES(name, expression)                                          \
    case fused::LCS_##name: return words::name(ScalarRead(vars[f.m_a]), f.m_k);       \
    case fused::LCSTA_##name:                                                         \
        ScalarWrite(vars, f.m_w, words::name(ScalarRead(vars[f.m_a]), f.m_k));        \
        HandOver(vars, f.m_p, f.m_w);                                                 \
        return 0;
        PETRI_BINARY_OPS(PETRI_SINGLE_CASES)
#undef PETRI_SINGLE_CASES
    case fused::TADE: HandOver(vars, f.m_a, static_cast<int32_t>(f.m_b)); return 0;
    default: return RunThreaded();
    }
}
