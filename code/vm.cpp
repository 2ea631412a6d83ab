// The stack machine that runs guards, output code and initial-token code.
#include "code/alternative.h"
#include "code/code.h"
#include "net/place.h"
#include "types/type.h"

std::vector<Token*> g_tokens;
std::vector<bool> g_varBound;

// The variable's token, made with the type's default value when it holds
// none. Null only for a variable of type void, which has no value.
static Token* VariableToken(int32_t v) {
    Token*& entry = g_tokens[v];
    if (entry == nullptr) entry = g_types[g_varTypes[v]]->NewToken();
    return entry;
}

// Reading never makes a token: a variable that holds none reads as 0.
static uint32_t ReadWord(int32_t v, uint32_t index) {
    uint32_t word = 0;
    if (const Token* token = g_tokens[v]) {
        if (!token->GetValue(index, word)) word = 0;
    }
    return word;
}

uint32_t Code::Run() const {
    uint32_t s[kStackWords];
    s[0] = 0;
    int32_t sp = 0;
    size_t pc = 0;
    const size_t size = m_code.size();
    while (pc < size) {
        const Instruction& c = m_code[pc];
        uint32_t& a = s[sp > 1 ? sp - 1 : 0];
        uint32_t& b = s[sp > 0 ? sp : 0];
        size_t nextPc = pc + 1;
        switch (c.m_op) {
        case JMP: nextPc = static_cast<uint32_t>(c.m_param); break;
        case JZ:
            if (s[sp--] == 0) nextPc = static_cast<uint32_t>(c.m_param);
            break;
        case OR:
            if (b == 1) nextPc = static_cast<uint32_t>(c.m_param);
            else --sp;
            break;
        case AND:
            if (b == 0) nextPc = static_cast<uint32_t>(c.m_param);
            else --sp;
            break;
        case EQ: a = a == b; --sp; break;
        case NEQ: a = a != b; --sp; break;
        case LT: a = a < b; --sp; break;
        case GT: a = a > b; --sp; break;
        case NLT: a = a >= b; --sp; break;
        case NGT: a = a <= b; --sp; break;
        case ADD: a = a + b; --sp; break;
        case SUB: a = a - b; --sp; break;
        case LEFT: a = a << (b & 31u); --sp; break;
        case RIGHT: a = a >> (b & 31u); --sp; break;
        case MUL: a = a * b; --sp; break;
        // Division by zero gives all bits set and the remainder the dividend,
        // so no inscription can trap the simulator.
        case DIV: a = b == 0 ? 0xFFFFFFFFu : a / b; --sp; break;
        case MOD: a = b == 0 ? a : a % b; --sp; break;
        case NOT: b = b == 0; break;
        case NEG: b = 0u - b; break;
        case BNOT: b = ~b; break;
        case BAND: a = a & b; --sp; break;
        case BOR: a = a | b; --sp; break;
        case BXOR: a = a ^ b; --sp; break;
        // The compilers' nesting limit keeps accepted code within the stack;
        // the test only keeps hand-made code from writing past it.
        case LOD:
            if (sp == kStackWords - 1) return 0;
            s[++sp] = ReadWord(c.m_param, static_cast<uint32_t>(c.m_param2));
            break;
        case LODX: b = ReadWord(c.m_param, b); break;
        case LODC:
            if (sp == kStackWords - 1) return 0;
            s[++sp] = static_cast<uint32_t>(c.m_param2);
            break;
        case STO: {
            Token* token = VariableToken(c.m_param);
            uint32_t word = s[sp--];
            if (token != nullptr) token->SetValue(static_cast<uint32_t>(c.m_param2), word);
            break;
        }
        case STOX: {
            Token* token = VariableToken(c.m_param);
            if (token != nullptr) token->SetValue(a, b);
            sp -= 2;
            break;
        }
        case TCPY: {
            const Token* source = g_tokens[c.m_param2];
            Token* copy = source != nullptr ? source->Clone()
                                            : g_types[g_varTypes[c.m_param2]]->NewToken();
            if (copy != nullptr) copy->SetMark(MARK_FREE);
            Token*& target = g_tokens[c.m_param];
            if (target != nullptr && target->GetMark() == MARK_FREE) delete target;
            target = copy;
            break;
        }
        case TADE:
            if (Token* token = VariableToken(c.m_param2)) {
                g_places[c.m_param]->AddToken(token);
                token->SetMark(MARK_CLAIMED);
            }
            break;
        case TADD:
            if (Token* token = VariableToken(c.m_param2)) g_places[c.m_param]->AddToken(token->Clone());
            break;
        case TADS: {
            Place* place = g_places[c.m_param];
            if (Token* token = g_types[place->GetTypeId()]->NewToken()) {
                token->SetValue(0, static_cast<uint32_t>(c.m_param2));
                place->AddToken(token);
            }
            break;
        }
        default: break;
        }
        pc = nextPc;
    }
    return sp > 0 ? s[sp] : 0;
}

static void Release(Token*& entry) {
    if (entry != nullptr && entry->GetMark() == MARK_FREE) delete entry;
    entry = nullptr;
}

void ReleaseBindings() {
    for (Token*& entry : g_tokens) Release(entry);
}

void ReleaseBindingsOf(const Code& code) {
    for (const Instruction& c : code.Instructions()) {
        switch (c.m_op) {
        case STO:
        case STOX:
        case TCPY: Release(g_tokens[c.m_param]); break;
        case TADE:
        case TADD: Release(g_tokens[c.m_param2]); break;
        default: break;
        }
    }
}

void ReleaseBindingsOf(const Alternative& alternative) {
    for (const BindStep& step : alternative.m_bindSteps)
        if (step.m_kind == STEP_BIND) Release(g_tokens[step.m_value]);
    ReleaseBindingsOf(alternative.m_output);
}
