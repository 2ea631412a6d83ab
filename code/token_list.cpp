// Token lists: input tags become binding steps, output tags and initial-token
// texts become code that adds tokens to a place.
#include <algorithm>

#include "code/alternative.h"
#include "net/output.h"
#include "net/place.h"
#include "reader/tokenizer.h"
#include "types/type.h"

// The word a literal item denotes in the place's type, or false after the
// message when the type makes no token of it.
static bool LiteralWord(int32_t place, const std::string& lexeme, uint32_t& word) {
    Token* token = g_types[g_places[place]->GetTypeId()]->ParseToken(lexeme);
    if (token == nullptr) {
        WriteLine(lexeme + " : invalid token");
        return false;
    }
    token->GetValue(0, word);
    delete token;
    return true;
}

// A variable item: false after the message when its type is not the place's.
static bool VariableFits(int32_t place, const Symbol& symbol, const std::string& lexeme) {
    if (symbol.m_id == g_places[place]->GetTypeId()) return true;
    WriteLine(lexeme + " : type not match");
    return false;
}

void Alternative::AddStep(const BindStep& step) {
    if (m_bindSteps.size() == m_bindSteps.capacity()) {
        constexpr size_t kFirstRoom = 4;
        const size_t room = std::max(kFirstRoom, 2 * m_bindSteps.capacity());
        m_stepCharge.Set(room * sizeof(BindStep));
        m_bindSteps.reserve(room);
    }
    m_bindSteps.push_back(step);
}

bool Alternative::ParseInputTag(int32_t place, const std::string& text) {
    SetInput(text);
    for (;;) {
        Next();
        if (g_lexeme.empty()) return true;
        const Symbol* symbol = FindSymbol(g_symbols, g_lexeme);
        if (symbol != nullptr && symbol->m_kind == SYM_VAR) {
            if (!VariableFits(place, *symbol, g_lexeme)) return false;
            const int32_t v = g_varIds[g_lexeme];
            if (g_varBound[v]) {
                AddStep({STEP_MATCH, place, v});
            } else {
                g_varBound[v] = true;
                AddStep({STEP_BIND, place, v});
            }
        } else {
            uint32_t word = 0;
            if (!LiteralWord(place, g_lexeme, word)) return false;
            AddStep({STEP_VALUE, place, static_cast<int32_t>(word)});
        }
        Next();
        if (g_lexeme == ";" || g_lexeme.empty()) return true;
        if (g_lexeme != ",") {
            WriteLine(", expected");
            return false;
        }
    }
}

bool Code::ParseOutputTag(int32_t place, const std::string& text) {
    // The statements run before the items, although they are written after them.
    const size_t split = std::min(text.find(';'), text.size());
    const size_t first = m_code.size();
    SetInput(std::string_view(text).substr(split));
    for (;;) {
        Peek();
        if (g_lexeme.empty()) break;
        if (!ParseStatement()) return false;
    }
    // The items leave the stack as it is.
    if (!CheckCompiled(first)) return false;

    SetInput(std::string_view(text).substr(0, split));
    for (;;) {
        Next();
        if (g_lexeme.empty()) return true;
        const Symbol* symbol = FindSymbol(g_symbols, g_lexeme);
        if (symbol != nullptr && symbol->m_kind == SYM_VAR) {
            if (!VariableFits(place, *symbol, g_lexeme)) return false;
            Append(Instruction(TADD, place, g_varIds[g_lexeme]));
        } else {
            uint32_t word = 0;
            if (!LiteralWord(place, g_lexeme, word)) return false;
            Append(Instruction(TADS, place, static_cast<int32_t>(word)));
        }
        Next();
        if (g_lexeme.empty() || g_lexeme == ";") return true;
        if (g_lexeme != ",") {
            WriteLine(", expected");
            return false;
        }
    }
}

void Code::MarkLastUses() {
    Unfuse();
    std::vector<bool> used(g_varIds.size(), false);
    for (size_t i = m_code.size(); i-- > 0;) {
        Instruction& c = m_code[i];
        if (c.m_op == TADD && !used[c.m_param2]) {
            used[c.m_param2] = true;
            c.m_op = TADE;
        } else if (FindOpcode(c.m_op)->m_writes == Writes::PARAM) {  // STO, STOX, TCPY
            used[c.m_param] = true;
        }
    }
}
