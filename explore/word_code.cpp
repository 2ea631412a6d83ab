#include "explore/word_code.h"

#include <algorithm>

#include "code/opcodes.h"
#include "code/words.h"
#include "types/type.h"

namespace {

// A variable whose type makes a one-word token: it always holds a word,
// 0 until something is stored, which is what the machine reads from a
// variable without a token and what the type's default token holds.
bool OneWordVariable(int32_t v) {
    if (v < 0 || static_cast<size_t>(v) >= g_varTypes.size()) return false;
    const Type* type = g_types[g_varTypes[v]];
    if (!type->IsScalar() || type->IsArray()) return false;
    Token* probe = type->NewToken();
    delete probe;
    return probe != nullptr;
}

}  // namespace

bool WordCode::Compile(const Code& code, const std::vector<PlaceShape>& shapes) {
    m_ops.clear();
    m_variables.clear();
    m_compiled = false;
    if (CheckStack(code).m_fault != StackFault::NONE) return false;
    // Per variable its slot, -1 for none yet: code of many variables takes
    // no scan per instruction. Only the entries set here are cleared.
    thread_local std::vector<int32_t> slotOf;
    if (slotOf.size() < g_varTypes.size()) slotOf.resize(g_varTypes.size(), -1);
    struct Clear {
        const std::vector<int32_t>& m_variables;
        ~Clear() {
            for (int32_t v : m_variables) slotOf[static_cast<size_t>(v)] = -1;
        }
    } clear{m_variables};
    auto slot = [&](int32_t v, int32_t& out) {
        if (!OneWordVariable(v) || static_cast<size_t>(v) >= slotOf.size()) return false;
        int32_t& at = slotOf[static_cast<size_t>(v)];
        if (at < 0) {
            at = static_cast<int32_t>(m_variables.size());
            m_variables.push_back(v);
        }
        out = at;
        return true;
    };
    auto place = [&](int32_t p) {
        return p >= 0 && static_cast<size_t>(p) < shapes.size() &&
               (shapes[p].m_shape == ValueShape::Scalar || shapes[p].m_shape == ValueShape::Empty);
    };
    for (const Instruction& c : code.Instructions()) {
        Op op{c.m_op, c.m_param, static_cast<uint32_t>(c.m_param2)};
        switch (c.m_op) {
        case LOD:
        case LODX:
        case STO:
        case STOX:
            if (!slot(c.m_param, op.m_a)) return false;
            break;
        case TCPY: {
            int32_t from = 0;
            if (!slot(c.m_param, op.m_a) || !slot(c.m_param2, from)) return false;
            op.m_b = static_cast<uint32_t>(from);
            break;
        }
        case TADE:
        case TADD: {
            int32_t from = 0;
            if (!place(c.m_param) || !slot(c.m_param2, from)) return false;
            op.m_b = static_cast<uint32_t>(from);
            break;
        }
        case TADS:
            if (!place(c.m_param)) return false;
            break;
        default: break;
        }
        // A token for a place that holds none is dropped here, as the state
        // would drop it.
        if ((c.m_op == TADE || c.m_op == TADD || c.m_op == TADS) && shapes[c.m_param].m_shape == ValueShape::Empty)
            op.m_op = JMP, op.m_a = static_cast<int32_t>(m_ops.size() + 1);
        m_ops.push_back(op);
    }
    m_addsOnly = std::all_of(m_ops.begin(), m_ops.end(), [](const Op& op) {
        return op.m_op == TADE || op.m_op == TADD || op.m_op == TADS;
    });
    m_compiled = true;
    return true;
}

uint32_t WordCode::Run(uint32_t* slots, std::vector<uint64_t>& added) const {
    if (m_addsOnly) {
        // The commonest output: tokens handed on, with nothing to work out.
        for (const Op& c : m_ops)
            added.push_back(static_cast<uint64_t>(c.m_a) << 32 | (c.m_op == TADS ? c.m_b : slots[c.m_b]));
        return 0;
    }
    uint32_t s[kStackWords];
    s[0] = 0;
    int32_t sp = 0;
    const size_t size = m_ops.size();
    size_t pc = 0;
    while (pc < size) {
        const Op& c = m_ops[pc++];
        switch (c.m_op) {
        case JMP: pc = static_cast<size_t>(c.m_a); break;
        case JZ:
            if (s[sp--] == 0) pc = static_cast<size_t>(c.m_a);
            break;
        case OR:
            if (s[sp] == 1) pc = static_cast<size_t>(c.m_a);
            else --sp;
            break;
        case AND:
            if (s[sp] == 0) pc = static_cast<size_t>(c.m_a);
            else --sp;
            break;
#define PETRI_BINARY_CASE(name, expression)   \
    case name:                                \
        s[sp - 1] = words::name(s[sp - 1], s[sp]); \
        --sp;                                 \
        break;
            PETRI_BINARY_OPS(PETRI_BINARY_CASE)
#undef PETRI_BINARY_CASE
#define PETRI_UNARY_CASE(name, expression) \
    case name: s[sp] = words::name(s[sp]); break;
            PETRI_UNARY_OPS(PETRI_UNARY_CASE)
#undef PETRI_UNARY_CASE
        // A one-word token reads and writes its word at every index.
        case LOD: s[++sp] = slots[c.m_a]; break;
        case LODX: s[sp] = slots[c.m_a]; break;
        case LODC: s[++sp] = c.m_b; break;
        case STO: slots[c.m_a] = s[sp--]; break;
        case STOX:
            slots[c.m_a] = s[sp];
            sp -= 2;
            break;
        case TCPY: slots[c.m_a] = slots[c.m_b]; break;
        case TADE:
        case TADD: added.push_back(static_cast<uint64_t>(c.m_a) << 32 | slots[c.m_b]); break;
        case TADS: added.push_back(static_cast<uint64_t>(c.m_a) << 32 | c.m_b); break;
        default: break;
        }
    }
    return sp > 0 ? s[sp] : 0;
}
