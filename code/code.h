// Compiled inscriptions: the instruction record, the code sequence and the
// operations that compile into it, list it and run it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "code/fused.h"
#include "code/opcodes.h"
#include "types/charged_bytes.h"
#include "types/token.h"

// Nesting of parentheses, brackets, unary operators, blocks and if statements
// that the compilers accept. It bounds the compilers' recursion, and with at
// most three pending words per level it keeps every accepted expression within
// the machine's stack.
constexpr int kMaxNesting = 300;

// The machine's operand stack; position 0 is never written.
constexpr int kStackWords = 1000;

const char* Mnemonic(int32_t op);

struct Instruction {
    int32_t m_op = 0;
    int32_t m_param = 0;
    int32_t m_param2 = 0;

    Instruction() = default;
    explicit Instruction(int32_t op, int32_t param = 0, int32_t param2 = 0)
        : m_op(op), m_param(param), m_param2(param2) {}
    std::ostream& Print(std::ostream& out) const;
    std::string Text() const;  // as Print writes it
};

// The variable to which the instruction can give a token (the table's
// written-variable column), or -1.
inline int32_t WrittenVariable(const Instruction& c) {
    const OpcodeInfo* info = FindOpcode(c.m_op);
    if (info == nullptr) return -1;
    switch (info->m_writes) {
    case Writes::PARAM: return c.m_param;
    case Writes::PARAM2: return c.m_param2;
    default: return -1;
    }
}

// A code's instructions and its fused form are charged to the memory budget:
// a long inscription compiles to as many instructions as it has bytes, and
// the fused form takes more than twice the plain one.
class Code {
public:
    // The plain operations of the growable array.
    // Changing the code drops its fused form.
    void Append(const Instruction& instruction) {
        Unfuse();
        if (m_code.size() == m_code.capacity()) Grow();
        m_code.push_back(instruction);
    }
    size_t Size() const { return m_code.size(); }
    bool Empty() const { return m_code.empty(); }
    Instruction& operator[](size_t i) {
        Unfuse();
        return m_code[i];
    }
    const Instruction& operator[](size_t i) const { return m_code[i]; }
    const std::vector<Instruction>& Instructions() const { return m_code; }

    // The listing: one line per instruction.
    std::ostream& Print(std::ostream& out) const;
    std::string Listing() const;
    // Line i of the listing, without its line feed: a long code is listed
    // line by line, never held whole as text.
    std::string ListingLine(size_t i) const;

    // Expression compiler.
    bool ParseGuard();
    bool ParseOr();
    bool ParseAnd();
    bool ParseRelation();
    bool ParseSum();
    bool ParseProduct();
    bool ParseFactor();
    bool ParseIndex();

    // Statement compiler.
    bool ParseStatement();

    // Token lists on output arcs and initial tokens.
    bool ParseOutputTag(int32_t place, const std::string& text);
    void MarkLastUses();

    // After compiling from instruction `first` on: proves that the new code
    // keeps to the stack (CheckStack); otherwise writes one line and fails.
    bool CheckCompiled(size_t first) const;

    // The virtual machine, as specified: the definition of what code does.
    uint32_t Run() const;

    // The fast machine (code/fuse.cpp, code/vm_threaded.cpp). Fuse derives
    // the internal form once the code is complete; it refuses code that
    // CheckStack cannot prove, which then runs in the plain machine. RunFused
    // gives what Run gives, and runs the plain machine until Fuse succeeded.
    bool Fuse();
    bool Fused() const { return !m_fused.empty(); }
    size_t FusedSize() const { return m_fused.empty() ? 0 : m_fused.size() - 1; }  // without HALT
    uint32_t RunFused() const;

private:
    uint32_t RunThreaded() const;
    uint32_t RunSingle() const;
    uint32_t OperateOnScalar() const;
    void Unfuse() {
        if (m_fused.capacity() != 0) DropFused();
        m_single = Single::NONE;
    }
    void DropFused();
    // Charges for room of twice the instructions, then makes it.
    void Grow();
    // Holds the charge for what the two arrays take now.
    void Recharge();
    bool ParseFactorBody();
    bool ParseStatementBody();
    std::vector<Instruction> m_code;
    std::vector<FusedInstruction> m_fused;  // empty until Fuse; ends with HALT
    ChargedBytes m_charge;                  // for the capacity of both
    // What m_fused is when it is one instruction and HALT.
    enum class Single : uint8_t { NONE, SCALAR_OP, OTHER };
    Single m_single = Single::NONE;
};

enum class StackFault : uint8_t {
    NONE,
    OPCODE,     // not an opcode of the set
    TARGET,     // a jump leaves the code
    UNDERFLOW,  // pops a word that may not be there
    OVERFLOW,   // may push past the stack
};

// What the static pass over code proves about the stack, over every path
// that starts at instruction `first` with an empty stack.
struct StackBounds {
    StackFault m_fault = StackFault::NONE;
    size_t m_at = 0;         // the instruction at fault
    int32_t m_deepest = 0;   // the most words on the stack at once
};
StackBounds CheckStack(const Code& code, size_t first = 0);

// The variable table: the token each variable holds, by variable id. An entry
// owns its token only while the token is MARK_FREE. One per thread, so that
// the explorer's workers can each run the machine; a new thread sizes its own.
extern thread_local std::vector<Token*> g_tokens;
// Per variable id: bound by an input item of the alternative being compiled.
extern std::vector<bool> g_varBound;

// The commonest guard, a scalar variable compared with a constant (x < k),
// is worked out here, without a call.
inline uint32_t Code::OperateOnScalar() const {
    const FusedInstruction& f = m_fused.front();
    const Token* token = g_tokens[f.m_a];
    const uint32_t a = token != nullptr ? static_cast<const ScalarToken*>(token)->Value() : 0;
    const uint32_t b = f.m_k;
    switch (f.m_op) {
#define PETRI_SCALAR_OP_CASE(name, expression) \
    case fused::LCS_##name: return words::name(a, b);
        PETRI_BINARY_OPS(PETRI_SCALAR_OP_CASE)
#undef PETRI_SCALAR_OP_CASE
    default: return RunSingle();
    }
}

inline uint32_t Code::RunFused() const {
    switch (m_single) {
    case Single::SCALAR_OP: return OperateOnScalar();
    case Single::OTHER: return RunSingle();
    default: return m_fused.empty() ? Run() : RunThreaded();
    }
}

void ReleaseBindings();
// ReleaseBindings for the variables that running `code` can have given a
// token, when no other entry refers to one: its cost grows with the code,
// not with the number of variables the net declares.
void ReleaseBindingsOf(const Code& code);
