// Derives the fast machine's internal form (code/fused.h) from a Code. A
// fused form stands for instructions that always run one after the other: no
// jump lands inside it, so it may not reach across a jump target.
#include <utility>
#include <vector>

#include "code/code.h"
#include "net/place.h"
#include "types/budget_allocator.h"
#include "types/type.h"

namespace {

// A scalar variable's token is always a ScalarToken: the machine may reach
// its word directly.
bool IsScalarVariable(int32_t v) {
    if (v < 0 || static_cast<size_t>(v) >= g_varTypes.size()) return false;
    const int32_t type = g_varTypes[v];
    if (type < 0 || static_cast<size_t>(type) >= g_types.size()) return false;
    return dynamic_cast<const ScalarType*>(g_types[type]) != nullptr;
}

// The fused forms of one binary operator (code/fused.h).
struct Family {
    uint16_t m_lc, m_lcs, m_lcst, m_lcsts, m_lcsta;
};
bool FamilyOf(int32_t op, Family& family) {
    switch (op) {
#define PETRI_FAMILY_CASE(name, expression)                                                \
    case name:                                                                              \
        family = {fused::LC_##name, fused::LCS_##name, fused::LCST_##name, fused::LCSTS_##name, \
                  fused::LCSTA_##name};                                                     \
        return true;
        PETRI_BINARY_OPS(PETRI_FAMILY_CASE)
#undef PETRI_FAMILY_CASE
    default: return false;
    }
}

uint16_t PlainOp(int32_t op) {
    switch (op) {
#define PETRI_PLAIN_CASE(name, number, p1, p2, pops, pushes, flow, jpops, jpushes, writes) \
    case name: return fused::name;
        PETRI_OPCODES(PETRI_PLAIN_CASE)
#undef PETRI_PLAIN_CASE
    default: return fused::HALT;  // never reached: CheckStack refuses it where it can run
    }
}

// The fast machine reads a scalar variable's token as a ScalarToken, which
// holds while variables and places keep tokens of their own types. Compiled
// code never mixes types; hand-made code that copies or hands over across
// types stays with the plain machine.
bool KeepsTypes(const Instruction& c) {
    const auto typeOf = [](int32_t v) {
        return v >= 0 && static_cast<size_t>(v) < g_varTypes.size() ? g_varTypes[v] : -1;
    };
    switch (c.m_op) {
    case TCPY: return typeOf(c.m_param) >= 0 && typeOf(c.m_param) == typeOf(c.m_param2);
    case TADE:
    case TADD:
        return c.m_param >= 0 && static_cast<size_t>(c.m_param) < g_places.size() &&
               typeOf(c.m_param2) == g_places[c.m_param]->GetTypeId();
    default: return true;
    }
}

}  // namespace

bool Code::Fuse() {
    Unfuse();
    // The code is complete: the room its growth left is given back first,
    // before the fused form takes more than twice as much again.
    m_code.shrink_to_fit();
    Recharge();
    if (CheckStack(*this).m_fault != StackFault::NONE) return false;
    for (const Instruction& c : m_code)
        if (!KeepsTypes(c)) return false;
    const size_t n = m_code.size();
    std::vector<bool, BudgetAllocator<bool>> landing(n + 1, false);
    for (const Instruction& c : m_code) {
        const OpcodeInfo* info = FindOpcode(c.m_op);
        const size_t target = static_cast<uint32_t>(c.m_param);
        if (info != nullptr && info->Jumps() && target <= n) landing[target] = true;
    }
    // Instructions i + 1 .. i + count - 1 run only after i.
    auto straight = [&](size_t i, size_t count) {
        if (i + count > n) return false;
        for (size_t k = 1; k < count; ++k)
            if (landing[i + k]) return false;
        return true;
    };

    std::vector<uint32_t, BudgetAllocator<uint32_t>> at(n + 1, 0);  // plain index to fused index
    std::vector<FusedInstruction> out;
    m_charge.Set(m_code.capacity() * sizeof(Instruction) + (n + 1) * sizeof(FusedInstruction));
    out.reserve(n + 1);
    for (size_t i = 0; i < n;) {
        const Instruction& c = m_code[i];
        FusedInstruction f;
        f.m_a = c.m_param;
        f.m_b = static_cast<uint32_t>(c.m_param2);
        size_t used = 1;
        Family family;
        if (c.m_op == LOD && straight(i, 3) && m_code[i + 1].m_op == LODC && FamilyOf(m_code[i + 2].m_op, family)) {
            f.m_k = static_cast<uint32_t>(m_code[i + 1].m_param2);
            const bool scalar = IsScalarVariable(c.m_param);
            if (straight(i, 4) && m_code[i + 3].m_op == STO) {
                const Instruction& store = m_code[i + 3];
                f.m_w = store.m_param;
                f.m_j = static_cast<uint32_t>(store.m_param2);
                used = 4;
                if (scalar && IsScalarVariable(store.m_param)) {
                    f.m_op = family.m_lcsts;
                    if (straight(i, 5) && m_code[i + 4].m_op == TADE && m_code[i + 4].m_param2 == store.m_param) {
                        f.m_op = family.m_lcsta;
                        f.m_p = m_code[i + 4].m_param;
                        used = 5;
                    }
                } else {
                    f.m_op = family.m_lcst;
                }
            } else {
                f.m_op = scalar ? family.m_lcs : family.m_lc;
                used = 3;
            }
        } else if (c.m_op == LOD && IsScalarVariable(c.m_param)) {
            f.m_op = fused::LODS;
        } else if (c.m_op == STO && IsScalarVariable(c.m_param)) {
            f.m_op = fused::STOS;
        } else {
            f.m_op = PlainOp(c.m_op);
        }
        for (size_t k = 0; k < used; ++k) at[i + k] = static_cast<uint32_t>(out.size());
        out.push_back(f);
        i += used;
    }
    at[n] = static_cast<uint32_t>(out.size());
    out.push_back(FusedInstruction());  // HALT
    // Jump targets counted in fused instructions; a target never lands inside
    // a fused form, and CheckStack has proved every reachable one in range.
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        FusedInstruction& f = out[i];
        if (f.m_op == fused::JMP || f.m_op == fused::JZ || f.m_op == fused::OR || f.m_op == fused::AND) {
            const size_t target = static_cast<uint32_t>(f.m_a);
            f.m_a = static_cast<int32_t>(target <= n ? at[target] : at[n]);
        }
    }
    if (out.size() == 2) {
        const bool scalarOp = false
#define PETRI_IS_SCALAR_OP(name, expression) || out[0].m_op == fused::LCS_##name
            PETRI_BINARY_OPS(PETRI_IS_SCALAR_OP)
#undef PETRI_IS_SCALAR_OP
            ;
        m_single = scalarOp ? Single::SCALAR_OP : Single::OTHER;
    }
    m_fused = std::move(out);
    Recharge();
    return true;
}
