// The statement compiler: empty statements, blocks, if/else and assignments.
#include "code/code.h"
#include "code/nesting.h"
#include "net/output.h"
#include "reader/tokenizer.h"
#include "types/type.h"

// Compiles one statement by recursive descent, appending instructions as the tokens are read.
// Nested blocks and if branches come back through here, so each adds one to the shared depth,
// which the guard takes off again on every return path. A false result leaves the instructions
// appended so far in m_code.
bool Code::ParseStatement() {
    NestingGuard nesting;
    if (nesting.TooDeep()) return false;
    return ParseStatementBody();
}

bool Code::ParseStatementBody() {
    Next();
    if (g_lexeme == ";") return true;
    if (g_lexeme == "{") {
        for (;;) {
            // Only a look ahead: the token must still be there for the Next of the nested
            // statement. An empty lexeme means the text ended inside the block.
            Peek();
            if (g_lexeme.empty()) {
                WriteLine("} expected");
                return false;
            }
            if (g_lexeme == "}") {
                Consume();
                return true;
            }
            if (!ParseStatement()) return false;
        }
    }
    if (g_lexeme == "if") {
        Next();
        if (g_lexeme != "(") {
            WriteLine("( expected");
            return false;
        }
        if (!ParseOr()) return false;
        Next();
        if (g_lexeme != ")") {
            WriteLine(") expected");
            return false;
        }
        // The target is not known yet, so j keeps the position of the jump to patch; an index
        // stays valid when m_code grows.
        size_t j = m_code.size();
        Append(Instruction(JZ, 0));
        if (!ParseStatement()) return false;
        Peek();
        if (g_lexeme == "else") {
            Consume();
            // The extra 1 skips the JMP appended next. With JZ at 3 and the first branch at 4 and
            // 5, JMP lands at 6 and JZ goes to 7; if the else branch fills 7 and 8, JMP goes to 9.
            m_code[j].m_param = static_cast<int32_t>(m_code.size() + 1);
            j = m_code.size();
            Append(Instruction(JMP, 0));
            if (!ParseStatement()) return false;
        }
        // Patches the JZ, or the JMP if there was an else. The target may be one past the last
        // instruction, which ends the run.
        m_code[j].m_param = static_cast<int32_t>(m_code.size());
        return true;
    }

    const std::string name = g_lexeme;
    const Symbol* symbol = FindSymbol(g_symbols, name);
    if (symbol == nullptr || symbol->m_kind != SYM_VAR) {
        WriteLine(name + " : var expected");
        return false;
    }
    const int32_t v = g_varIds[name];
    const int32_t typeId = symbol->m_id;
    const Type* type = g_types[typeId];
    // Assigning to a variable that an input tag has bound draws a warning only, and compiling goes
    // on.
    if (static_cast<size_t>(v) < g_varBound.size() && g_varBound[v])
        WriteLine("Warning : change value of " + name);

    Instruction instruction;
    bool wholeCopy = false;
    if (type->IsScalar()) {
        Next();
        if (g_lexeme != "=") {
            WriteLine("= expected");
            return false;
        }
        if (!ParseOr()) return false;
        instruction = Instruction(STO, v, 0);
    } else if (type->IsArray()) {
        Next();
        if (g_lexeme == "=") {
            wholeCopy = true;
        } else if (g_lexeme == "[") {
            if (!ParseIndex()) return false;
            Next();
            if (g_lexeme != "]") {
                WriteLine("] expected");
                return false;
            }
            Next();
            if (g_lexeme != "=") {
                WriteLine("= expected");
                return false;
            }
            // The index is already on the stack and the value lands above it, the order STOX
            // expects.
            if (!ParseIndex()) return false;
            instruction = Instruction(STOX, v, 0);
        } else {
            WriteLine("= or [ expected");
            return false;
        }
    } else {
        Next();
        if (g_lexeme == "=") {
            wholeCopy = true;
        } else if (g_lexeme == ".") {
            Next();
            uint32_t field = 0;
            if (!static_cast<const ObjectType*>(type)->FindField(g_lexeme, field)) {
                WriteLine(g_lexeme + " is not a field of " + type->GetName());
                return false;
            }
            Next();
            if (g_lexeme != "=") {
                WriteLine("= expected");
                return false;
            }
            // The field number is fixed at compile time, so only the value goes on the stack.
            if (!ParseIndex()) return false;
            instruction = Instruction(STO, v, static_cast<int32_t>(field));
        } else {
            WriteLine("= or . expected");
            return false;
        }
    }

    if (wholeCopy) {
        Next();
        const Symbol* source = FindSymbol(g_symbols, g_lexeme);
        // A whole copy takes a bare variable with the same type id, not an expression.
        if (source == nullptr || source->m_kind != SYM_VAR || source->m_id != typeId) {
            WriteLine(g_lexeme + " is not a var of " + type->GetName());
            return false;
        }
        instruction = Instruction(TCPY, v, g_varIds[g_lexeme]);
    }
    // Goes after the operand code, since the store pops what that code pushed.
    Append(instruction);
    Next();
    if (g_lexeme != ";") {
        WriteLine("; expected");
        return false;
    }
    return true;
}
