// The stack machine that runs guards, output code and initial-token code.
#include <algorithm>

#include "code/alternative.h"
#include "code/code.h"
#include "code/variables.h"
#include "code/words.h"
#include "net/place.h"
#include "types/type.h"

// Runs a Code against the calling thread's table of variable tokens and clears that table
// afterwards. Run keeps the table's address for its whole length, so the table must not be resized
// meanwhile. The release functions come after it, deleting the tokens still marked free and
// forgetting the others.
thread_local std::vector<Token*> g_tokens;
// Set per variable once an input tag binds it, so that a later occurrence compiles to a match.
// Unlike g_tokens, it is shared by all threads.
std::vector<bool> g_varBound;

uint32_t Code::Run() const {
    uint32_t s[kStackWords];
    s[0] = 0;
    int32_t sp = 0;
    size_t pc = 0;
    const size_t size = m_code.size();
    const Variables vars = g_tokens.data();
    while (pc < size) {
        const Instruction& c = m_code[pc];
        // Compiled code keeps to the stack, which CheckStack proves when it is
        // compiled; hand-made code that would pop a word that is not there or
        // push past the stack stops the run instead.
        if (const OpcodeInfo* info = FindOpcode(c.m_op)) {
            // Takes the larger growth of the two ways out: OR shrinks the stack by 1 going on but
            // by 0 when jumping, so 0 counts.
            const int32_t grows = std::max(info->m_pushes - info->m_pops, info->m_jumpPushes - info->m_jumpPops);
            if (sp < info->Needs() || sp + grows > kStackWords - 1) return 0;
        }
        // Formed for every instruction, even those without operands, so the index is held at 0
        // when the stack is too short. With sp at 3, a is s[2] and b is s[3].
        uint32_t& a = s[sp > 1 ? sp - 1 : 0];
        uint32_t& b = s[sp > 0 ? sp : 0];
        size_t nextPc = pc + 1;
        switch (c.m_op) {
        case JMP: nextPc = static_cast<uint32_t>(c.m_param); break;
        case JZ:
            if (s[sp--] == 0) nextPc = static_cast<uint32_t>(c.m_param);
            break;
        case OR:
            // Only exactly 1 jumps and stays as the result; any other word, 2 included, is dropped
            // for the right operand.
            if (b == 1) nextPc = static_cast<uint32_t>(c.m_param);
            else --sp;
            break;
        case AND:
            if (b == 0) nextPc = static_cast<uint32_t>(c.m_param);
            else --sp;
            break;
#define PETRI_BINARY_CASE(name, expression) \
    case name:                              \
        a = words::name(a, b);              \
        --sp;                               \
        break;
            PETRI_BINARY_OPS(PETRI_BINARY_CASE)
#undef PETRI_BINARY_CASE
#define PETRI_UNARY_CASE(name, expression) \
    case name: b = words::name(b); break;
            PETRI_UNARY_OPS(PETRI_UNARY_CASE)
#undef PETRI_UNARY_CASE
        case LOD:
            s[++sp] = ReadWord(vars, c.m_param, static_cast<uint32_t>(c.m_param2));
            break;
        case LODX: b = ReadWord(vars, c.m_param, b); break;
        case LODC:
            s[++sp] = static_cast<uint32_t>(c.m_param2);
            break;
        case STO: {
            Token* token = VariableToken(vars, c.m_param);
            // Popped even when there is no token to store into, so the depth stays as CheckStack
            // counted it.
            uint32_t word = s[sp--];
            if (token != nullptr) token->SetValue(static_cast<uint32_t>(c.m_param2), word);
            break;
        }
        case STOX: {
            Token* token = VariableToken(vars, c.m_param);
            if (token != nullptr) token->SetValue(a, b);
            sp -= 2;
            break;
        }
        case TCPY: CopyToken(vars, c.m_param, c.m_param2); break;
        case TADE: HandOver(vars, c.m_param, c.m_param2); break;
        case TADD: AddCopy(vars, c.m_param, c.m_param2); break;
        case TADS: AddNew(c.m_param, static_cast<uint32_t>(c.m_param2)); break;
        default: break;
        }
        pc = nextPc;
    }
    return sp > 0 ? s[sp] : 0;
}

// A token handed to a place is no longer marked free, so only the pointer is dropped. The entry
// ends up null either way, which makes a second release harmless.
static void Release(Token*& entry) {
    if (entry != nullptr && entry->GetMark() == MARK_FREE) delete entry;
    entry = nullptr;
}

void ReleaseBindings() {
    for (Token*& entry : g_tokens) Release(entry);
}

// Visits only the variables the code gives tokens to; one written twice is already null the second
// time.
void ReleaseBindingsOf(const Code& code) {
    const Variables vars = g_tokens.data();
    for (const Instruction& c : code.Instructions()) {
        const int32_t v = WrittenVariable(c);
        if (v >= 0) Release(vars[v]);
    }
}

