// The expression compiler: recursive descent, one operation per precedence level.
#include <vector>

#include "code/code.h"
#include "code/nesting.h"
#include "net/output.h"
#include "reader/tokenizer.h"
#include "types/budget_allocator.h"
#include "types/type.h"

// An empty guard succeeds and appends nothing. When parsing fails, the instructions appended so
// far stay in the code, here and in the methods below.
bool Code::ParseGuard() {
    Peek();
    if (g_lexeme.empty()) return true;
    const size_t first = m_code.size();
    return ParseOr() && CheckCompiled(first);
}

// An index takes no bare relation or chain: a[i < 2] stops at "] expected", while a[(i < 2)]
// compiles.
bool Code::ParseIndex() { return ParseSum(); }

// An or-chain or and-chain: each jump is appended before its right operand and
// gets the index behind the whole chain as its target.
#define PETRI_CHAIN(Self, Operand, Lexeme, Opcode)                        \
    bool Code::Self() {                                                    \
        std::vector<size_t, BudgetAllocator<size_t>> rec;                  \
        for (;;) {                                                         \
            if (!Operand()) return false;                                  \
            Peek();                                                        \
            if (g_lexeme != Lexeme) break;                                 \
            Consume();                                                     \
            rec.push_back(m_code.size());                                  \
            Append(Instruction(Opcode, 0));                                \
        }                                                                  \
        for (size_t i : rec) m_code[i].m_param = static_cast<int32_t>(m_code.size()); \
        return true;                                                       \
    }

// For scalars, a || b || c becomes LOD a, OR, LOD b, OR, LOD c at 0 to 4, and both ORs get target
// 5, which may be one past the last instruction. In a && b || c the AND gets target 3, the index
// of the OR that follows its chain.
PETRI_CHAIN(ParseOr, ParseAnd, "||", OR)
PETRI_CHAIN(ParseAnd, ParseRelation, "&&", AND)
#undef PETRI_CHAIN

struct OperatorEntry {
    const char* lexeme;
    int32_t op;
};

// Each table is one precedence level and ends with a null lexeme. Relations bind loosest of the
// three, so x & 1 == 0 compares x & 1 with 0, unlike in C.
static const OperatorEntry kRelations[] = {
    {"==", EQ}, {"!=", NEQ}, {"<", LT}, {">", GT}, {">=", NLT}, {"<=", NGT}, {nullptr, 0}};
// Shifts and bitwise operators share the level of + and -, taken left to right: 1 << 1 + 1 is (1
// << 1) + 1, which gives 3.
static const OperatorEntry kSums[] = {{"+", ADD},  {"-", SUB},  {"<<", LEFT}, {">>", RIGHT},
                                      {"&", BAND}, {"|", BOR}, {"^", BXOR},  {nullptr, 0}};
static const OperatorEntry kProducts[] = {{"*", MUL}, {"/", DIV}, {"%", MOD}, {nullptr, 0}};

// Returns 0 when nothing matches, which the levels below take as the end of their chain, so no
// operator in a table may have opcode 0.
static int32_t FindOperator(const OperatorEntry* table, const std::string& lexeme) {
    for (; table->lexeme != nullptr; ++table)
        if (lexeme == table->lexeme) return table->op;
    return 0;
}

// A left-associative level: the operator's instruction follows its right operand.
#define PETRI_LEVEL(Self, Operand, Table)                 \
    bool Code::Self() {                                    \
        if (!Operand()) return false;                      \
        for (;;) {                                         \
            Instruction ec;                                \
            Peek();                                        \
            ec.m_op = FindOperator(Table, g_lexeme);       \
            if (ec.m_op == 0) return true;                 \
            Consume();                                     \
            if (!Operand()) return false;                  \
            Append(ec);                                    \
        }                                                  \
    }

// a - b - c appends a, b, SUB, c, SUB. The lexeme that ends a level is only peeked at, so the
// level above, or the caller, still finds it.
PETRI_LEVEL(ParseRelation, ParseSum, kRelations)
PETRI_LEVEL(ParseSum, ParseProduct, kSums)
PETRI_LEVEL(ParseProduct, ParseFactor, kProducts)
#undef PETRI_LEVEL

bool Code::ParseFactor() {
    // Parentheses, unary operators and indexes all recurse through here, so this one guard, held
    // until the body returns, bounds the depth for every level.
    NestingGuard nesting;
    if (nesting.TooDeep()) return false;
    return ParseFactorBody();
}

bool Code::ParseFactorBody() {
    Next();
    // A copy, because parsing an operand overwrites g_lexeme while the operator is still needed
    // afterwards.
    const std::string lexeme = g_lexeme;
    if (lexeme == "(") {
        if (!ParseOr()) return false;
        Next();
        if (g_lexeme == ")") return true;
        WriteLine(") expected");
        return false;
    }
    if (lexeme == "+") return ParseFactor();
    if (lexeme == "-") {
        // The size before the operand tells whether it compiled to a single instruction. -5 turns
        // LODC 5 into LODC -5, and a second minus folds it back to 5. Subtracting from 0u wraps,
        // where negating the lowest int32_t would overflow.
        const size_t before = m_code.size();
        if (!ParseFactor()) return false;
        // Fold only an operand that is one constant: folding the last constant
        // of a longer operand, such as -(x || 1), would negate one path only.
        if (m_code.size() == before + 1 && m_code.back().m_op == LODC)
            m_code.back().m_param2 =
                static_cast<int32_t>(0u - static_cast<uint32_t>(m_code.back().m_param2));
        else
            Append(Instruction(NEG));
        return true;
    }
    if (lexeme == "!" || lexeme == "~") {
        if (!ParseFactor()) return false;
        Append(Instruction(lexeme == "!" ? NOT : BNOT));
        return true;
    }

    // Symbols are looked up first; only a lexeme that names none is tried as a number.
    const Symbol* symbol = FindSymbol(g_symbols, lexeme);
    if (symbol == nullptr) {
        uint32_t value = 0;
        if (ParseNumber(lexeme, value)) {
            Append(Instruction(LODC, 0, static_cast<int32_t>(value)));
            return true;
        }
        WriteLine(lexeme + " unexpected");
        return false;
    }
    if (symbol->m_kind == SYM_CONST) {
        const auto* type = static_cast<const EnumType*>(g_types[symbol->m_id]);
        // An enumeration constant compiles to its index in its type, so the machine sees a plain
        // number.
        Append(Instruction(LODC, 0, static_cast<int32_t>(type->IndexOf(lexeme))));
        return true;
    }
    if (symbol->m_kind != SYM_VAR) {
        WriteLine(lexeme + " unexpected");
        return false;
    }

    // The symbol's m_id is the index of the type; the variable's own id, which the instructions
    // carry, comes from g_varIds.
    const int32_t v = g_varIds[lexeme];
    const Type* type = g_types[symbol->m_id];
    if (type->IsScalar()) {
        Append(Instruction(LOD, v, 0));
        return true;
    }
    if (type->IsArray()) {
        Next();
        if (g_lexeme != "[") {
            WriteLine("[ expected");
            return false;
        }
        // The index is compiled before LODX, so its value is already on the stack: a[i + 1]
        // appends LOD i, LODC 1, ADD, LODX a.
        if (!ParseIndex()) return false;
        Next();
        if (g_lexeme != "]") {
            WriteLine("] expected");
            return false;
        }
        Append(Instruction(LODX, v, 0));
        return true;
    }
    // What is neither scalar nor array is taken to be an ObjectType, and the cast below rests on
    // that. The field's number goes into the second parameter, where a scalar has 0.
    Next();
    if (g_lexeme != ".") {
        WriteLine(". expected");
        return false;
    }
    Next();
    uint32_t field = 0;
    if (!static_cast<const ObjectType*>(type)->FindField(g_lexeme, field)) {
        WriteLine(g_lexeme + " is not a field of " + type->GetName());
        return false;
    }
    Append(Instruction(LOD, v, static_cast<int32_t>(field)));
    return true;
}
