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

// The forms Fold makes of a binary operator op, a below b on the stack:
//   K_op c     the top word op c                 for LODC c; op
//   S_op s     the top word op slot s            for LOD s; op
//   LK_op s c  pushes slot s op c                for LOD s; LODC c; op
// Each gives what the plain sequence gives: the same words:: function.
enum FoldedOp : int32_t {
    kFirstFolded = kOpcodeCount,
#define PETRI_FOLDED_ENUM(name, expression) K_##name, S_##name, LK_##name,
    PETRI_BINARY_OPS(PETRI_FOLDED_ENUM)
#undef PETRI_FOLDED_ENUM
};

// 0 for an opcode that is not a binary operator.
int32_t WithConstant(int32_t op) {
    switch (op) {
#define PETRI_FOLDED_CONSTANT(name, expression) \
    case name: return K_##name;
        PETRI_BINARY_OPS(PETRI_FOLDED_CONSTANT)
#undef PETRI_FOLDED_CONSTANT
    default: return 0;
    }
}
int32_t WithSlot(int32_t op) { return WithConstant(op) == 0 ? 0 : WithConstant(op) + 1; }
int32_t Loading(int32_t constantForm) { return constantForm + 2; }

// The binary operator of a K_ form.
int32_t OperatorOf(int32_t constantForm) {
    switch (constantForm) {
#define PETRI_FOLDED_OPERATOR(name, expression) \
    case K_##name: return name;
        PETRI_BINARY_OPS(PETRI_FOLDED_OPERATOR)
#undef PETRI_FOLDED_OPERATOR
    default: return 0;
    }
}

uint32_t Apply(int32_t op, uint32_t a, uint32_t b) {
    switch (op) {
#define PETRI_FOLDED_APPLY(name, expression) \
    case name: return words::name(a, b);
        PETRI_BINARY_OPS(PETRI_FOLDED_APPLY)
#undef PETRI_FOLDED_APPLY
    default: return 0;
    }
}

bool Unary(int32_t op) { return op == NOT || op == NEG || op == BNOT; }
uint32_t ApplyUnary(int32_t op, uint32_t b) {
    return op == NOT ? words::NOT(b) : op == NEG ? words::NEG(b) : words::BNOT(b);
}

// The operator o with c o x == x o' c, or 0 for none.
int32_t Swapped(int32_t op) {
    switch (op) {
    case EQ: case NEQ: case ADD: case MUL: case BAND: case BOR: case BXOR: return op;
    case LT: return GT;
    case GT: return LT;
    case NLT: return NGT;
    case NGT: return NLT;
    default: return 0;
    }
}

// x op c == x for every word x.
bool Identity(int32_t op, uint32_t c) {
    switch (op) {
    case ADD: case SUB: case BOR: case BXOR: return c == 0;
    case LEFT: case RIGHT: return (c & 31u) == 0;
    case MUL: case DIV: return c == 1;
    default: return false;
    }
}

bool Jump(int32_t op) { return op == JMP || op == JZ || op == OR || op == AND; }

}  // namespace

// In one pass over straight-line stretches (no instruction fused with one
// before it that a jump may reach, or past a jump): constant operands and
// loads go into the operator (K_, S_, LK_ forms), operators of constants
// are worked out, a constant left of a commutative operator or a
// comparison moves right of it, and operators that leave a word as it is
// (x + 0, x * 1, x / 1, ...) go.
void WordCode::Fold() {
    const std::vector<Op> in = std::move(m_ops);
    m_ops.clear();
    std::vector<bool> target(in.size() + 1, false);
    for (size_t i = 0; i < in.size(); ++i)
        if (Jump(in[i].m_op) && static_cast<size_t>(in[i].m_a) != i + 1) target[static_cast<size_t>(in[i].m_a)] = true;
    std::vector<int32_t> at(in.size() + 1, 0);  // per instruction of `in`, where it went
    // The words pushed on the stretch so far that are still on the stack:
    // per word the LODC or LOD that pushed it as m_ops[m_at], or 0.
    struct Made {
        int32_t m_op = 0;
        size_t m_at = 0;
    };
    std::vector<Made> stack;
    auto last = [&](int32_t op) {
        return !stack.empty() && stack.back().m_op == op && stack.back().m_at + 1 == m_ops.size();
    };
    auto pop = [&](int n) {
        for (; n > 0 && !stack.empty(); --n) stack.pop_back();
    };
    for (size_t i = 0; i < in.size(); ++i) {
        Op c = in[i];
        if (target[i]) stack.clear();
        at[i] = static_cast<int32_t>(m_ops.size());
        if (c.m_op == JMP && static_cast<size_t>(c.m_a) == i + 1) continue;  // to the next: nothing to do
        if (WithConstant(c.m_op) != 0) {
            const int32_t op = c.m_op;
            const size_t words = stack.size();
            if (last(LOD) && words >= 2 && stack[words - 2].m_op == LODC && stack[words - 2].m_at + 2 == m_ops.size() &&
                Swapped(op) != 0) {
                // c op x: x op' c, the load then folded into it below.
                const Op load = m_ops.back();
                c = {WithConstant(Swapped(op)), 0, m_ops[m_ops.size() - 2].m_b};
                m_ops.pop_back();
                m_ops.back() = load;
                stack.pop_back();
                stack.back() = {LOD, m_ops.size() - 1};
            } else if (last(LODC)) {
                c = {WithConstant(op), 0, m_ops.back().m_b};
                m_ops.pop_back();
                stack.pop_back();
            } else if (last(LOD)) {
                c = {WithSlot(op), m_ops.back().m_a, 0};
                m_ops.pop_back();
                stack.pop_back();
                if (!stack.empty()) stack.back() = Made();
            } else if (words >= 2 && stack[words - 2].m_op == LODC && Swapped(op) != 0) {
                const size_t j = stack[words - 2].m_at;
                c = {WithConstant(Swapped(op)), 0, m_ops[j].m_b};
                m_ops.erase(m_ops.begin() + static_cast<std::ptrdiff_t>(j));
                stack.erase(stack.end() - 2);
                for (Made& made : stack)
                    if (made.m_op != 0 && made.m_at > j) --made.m_at;
            } else {
                pop(2);
                stack.push_back(Made());
                m_ops.push_back(c);
                continue;
            }
            if (c.m_op == WithSlot(op)) {
                m_ops.push_back(c);
                continue;
            }
            // A K_ form on the top word.
            const int32_t applied = OperatorOf(c.m_op);
            if (last(LODC)) {
                m_ops.back().m_b = Apply(applied, m_ops.back().m_b, c.m_b);
            } else if (Identity(applied, c.m_b)) {
                // The word stays what it was, and where it came from.
            } else if (last(LOD)) {
                m_ops.back() = {Loading(c.m_op), m_ops.back().m_a, c.m_b};
                stack.back() = Made();
            } else {
                if (!stack.empty()) stack.back() = Made();
                m_ops.push_back(c);
            }
            continue;
        }
        if (Unary(c.m_op) && last(LODC)) {
            m_ops.back().m_b = ApplyUnary(c.m_op, m_ops.back().m_b);
            continue;
        }
        m_ops.push_back(c);
        if (c.m_op == LODC || c.m_op == LOD) {
            stack.push_back({c.m_op, m_ops.size() - 1});
        } else if (Jump(c.m_op)) {
            stack.clear();
        } else if (const OpcodeInfo* info = FindOpcode(c.m_op)) {
            pop(info->m_pops);
            for (int n = info->m_pushes; n > 0; --n) stack.push_back(Made());
        }
    }
    at[in.size()] = static_cast<int32_t>(m_ops.size());
    for (Op& c : m_ops)
        if (Jump(c.m_op)) c.m_a = at[static_cast<size_t>(c.m_a)];
}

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
    Fold();
    m_adds = std::any_of(m_ops.begin(), m_ops.end(), [](const Op& op) {
        return op.m_op == TADE || op.m_op == TADD || op.m_op == TADS;
    });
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
#define PETRI_FOLDED_CASE(name, expression)                                    \
    case K_##name: s[sp] = words::name(s[sp], c.m_b); break;                   \
    case S_##name: s[sp] = words::name(s[sp], slots[c.m_a]); break;            \
    case LK_##name: s[++sp] = words::name(slots[c.m_a], c.m_b); break;
            PETRI_BINARY_OPS(PETRI_FOLDED_CASE)
#undef PETRI_FOLDED_CASE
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
