// Compiled inscriptions: the instruction record, the code sequence and the
// operations that compile into it, list it and run it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "code/opcodes.h"
#include "types/token.h"

enum Opcode : int32_t {
#define PETRI_OPCODE_ENUM(name, op, p1, p2, stack) name = op,
    PETRI_OPCODES(PETRI_OPCODE_ENUM)
#undef PETRI_OPCODE_ENUM
};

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
};

class Code {
public:
    // The plain operations of the growable array.
    void Append(const Instruction& instruction) { m_code.push_back(instruction); }
    size_t Size() const { return m_code.size(); }
    bool Empty() const { return m_code.empty(); }
    Instruction& operator[](size_t i) { return m_code[i]; }
    const Instruction& operator[](size_t i) const { return m_code[i]; }
    const std::vector<Instruction>& Instructions() const { return m_code; }

    // The listing: one line per instruction.
    std::ostream& Print(std::ostream& out) const;
    std::string Listing() const;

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

    // The virtual machine.
    uint32_t Run() const;

private:
    bool ParseFactorBody();
    bool ParseStatementBody();
    std::vector<Instruction> m_code;
};

// The variable table: the token each variable holds, by variable id. An entry
// owns its token only while the token is MARK_FREE.
extern std::vector<Token*> g_tokens;
// Per variable id: bound by an input item of the alternative being compiled.
extern std::vector<bool> g_varBound;

void ReleaseBindings();
// ReleaseBindings for the variables that running `code` can have given a
// token, when no other entry refers to one: its cost grows with the code,
// not with the number of variables the net declares.
void ReleaseBindingsOf(const Code& code);
