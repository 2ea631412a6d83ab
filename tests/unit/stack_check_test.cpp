// The static proof that code keeps to the machine's stack, and the machines'
// own guard against hand-made code that does not.
#include <string>
#include <vector>

#include "tests/unit/inscription.h"

namespace {

Code Assemble(const std::vector<Instruction>& instructions) {
    Code code;
    for (const Instruction& instruction : instructions) code.Append(instruction);
    return code;
}

std::vector<Instruction> Repeated(const Instruction& instruction, size_t count) {
    return std::vector<Instruction>(count, instruction);
}

}  // namespace

TEST_F(InscriptionTest, CompiledCodeIsProvedToKeepToTheStack) {
    struct Case {
        std::string guard;
        int32_t deepest;
    };
    const std::vector<Case> cases = {
        {"1", 1},
        {"x < 200", 2},
        {"1 + 2 * 3", 3},
        {"x || y && z", 1},        // OR and AND pop their word unless they jump
        {"(1 || 0) + (2 && 3)", 2},
        {"r[r[x + 1] * 2] == 5", 2},
        {"1 + (2 + (3 + x))", 4},
    };
    for (const Case& c : cases) {
        Compiled compiled = CompileGuard(c.guard);
        ASSERT_TRUE(compiled.ok) << c.guard;
        const StackBounds bounds = CheckStack(compiled.code);
        EXPECT_EQ(bounds.m_fault, StackFault::NONE) << c.guard;
        EXPECT_EQ(bounds.m_deepest, c.deepest) << c.guard;
    }
    Compiled statements = CompileStatements("if (x > 1) { y = x + 1; r[y] = 2; } else p.a = (x || 1) + 4;");
    ASSERT_TRUE(statements.ok);
    const StackBounds bounds = CheckStack(statements.code);
    EXPECT_EQ(bounds.m_fault, StackFault::NONE);
    EXPECT_EQ(bounds.m_deepest, 2);
    EXPECT_EQ(CheckStack(Code()).m_deepest, 0);
}

TEST_F(InscriptionTest, TheCheckFindsEveryFaultOnAnyPath) {
    struct Case {
        std::vector<Instruction> code;
        StackFault fault;
        size_t at;
    };
    std::vector<Instruction> tooDeep = Repeated(Instruction(LODC, 0, 1), 1000);
    std::vector<Instruction> deepest = Repeated(Instruction(LODC, 0, 1), 999);
    const std::vector<Case> cases = {
        {{Instruction(JZ, 1), Instruction(JZ, 2)}, StackFault::UNDERFLOW, 0},
        {{Instruction(LODC, 0, 1), Instruction(ADD)}, StackFault::UNDERFLOW, 1},
        {{Instruction(LODC, 0, 1), Instruction(STOX, kR)}, StackFault::UNDERFLOW, 1},
        {{Instruction(OR, 1)}, StackFault::UNDERFLOW, 0},
        {{Instruction(NOT)}, StackFault::UNDERFLOW, 0},
        {{Instruction(LODX, kR)}, StackFault::UNDERFLOW, 0},
        {{Instruction(STO, kX)}, StackFault::UNDERFLOW, 0},
        // OR keeps its word only when it jumps: the path on which it goes on is short of one
        {{Instruction(LODC, 0, 1), Instruction(LODC, 0, 2), Instruction(OR, 3), Instruction(ADD)},
         StackFault::UNDERFLOW, 3},
        {{Instruction(LODC, 0, 1), Instruction(LODC, 0, 1), Instruction(OR, 4), Instruction(LODC, 0, 2),
          Instruction(ADD)},
         StackFault::NONE, 0},
        {{Instruction(LODC, 0, 2), Instruction(OR, 2), Instruction(JMP, 4), Instruction(LODC, 0, 1),
          Instruction(NOT)},
         StackFault::UNDERFLOW, 4},
        // paths that meet with different depths: the shallower one decides
        {{Instruction(LODC, 0, 0), Instruction(JZ, 3), Instruction(LODC, 0, 5), Instruction(NEG)},
         StackFault::UNDERFLOW, 3},
        {tooDeep, StackFault::OVERFLOW, 999},
        {deepest, StackFault::NONE, 0},
        // a loop that pushes on every turn overflows; a balanced one does not
        {{Instruction(LODC, 0, 1), Instruction(JMP, 0)}, StackFault::OVERFLOW, 0},
        {{Instruction(LODC, 0, 1), Instruction(JZ, 0)}, StackFault::NONE, 0},
        {{Instruction(JMP, 3)}, StackFault::TARGET, 0},
        {{Instruction(LODC, 0, 1), Instruction(JZ, -1)}, StackFault::TARGET, 1},
        {{Instruction(0)}, StackFault::OPCODE, 0},
        {{Instruction(33)}, StackFault::OPCODE, 0},
        // what never runs is not held against the code
        {{Instruction(JMP, 2), Instruction(ADD), Instruction(LODC, 0, 1), Instruction(JMP, 5), Instruction(99)},
         StackFault::NONE, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const StackBounds bounds = CheckStack(Assemble(cases[i].code));
        EXPECT_EQ(bounds.m_fault, cases[i].fault) << i;
        if (cases[i].fault != StackFault::NONE) {
            EXPECT_EQ(bounds.m_at, cases[i].at) << i;
        }
    }
    EXPECT_EQ(CheckStack(Assemble(deepest)).m_deepest, 999);
}

// Hand-made code that pops an empty stack stops with 0 in both machines, as
// code that pushes past the stack does; the sanitizer build checks that
// nothing is read or written outside the stack.
TEST_F(InscriptionTest, BothMachinesRefuseToPopAnEmptyStack) {
    const std::vector<std::vector<Instruction>> codes = {
        {Instruction(JZ, 1), Instruction(JZ, 2)},
        {Instruction(OR, 1), Instruction(AND, 2), Instruction(ADD)},
        {Instruction(LODC, 0, 9), Instruction(JZ, 3), Instruction(LODC, 0, 4), Instruction(JZ, 5),
         Instruction(JZ, 6), Instruction(LODC, 0, 7)},
        {Instruction(LODC, 0, 3), Instruction(STOX, kR), Instruction(LODC, 0, 8)},
        {Instruction(NOT), Instruction(LODC, 0, 5)},
        {Instruction(STO, kX), Instruction(LODC, 0, 5)},
        {Instruction(LODX, kR), Instruction(LODC, 0, 5)},
    };
    for (size_t i = 0; i < codes.size(); ++i) {
        Code code = Assemble(codes[i]);
        EXPECT_EQ(code.Run(), 0u) << i;
        EXPECT_FALSE(code.Fuse()) << i;  // unproved code stays with the plain machine
        EXPECT_EQ(code.RunFused(), 0u) << i;
    }
    for (Token* entry : g_tokens) EXPECT_EQ(entry, nullptr);  // the run stopped before any store

    // The guard is exact: code that underflows only on a path it does not take runs.
    Code lucky = Assemble({Instruction(LODC, 0, 1), Instruction(JZ, 4), Instruction(LODC, 0, 6), Instruction(JMP, 5),
                           Instruction(NOT), Instruction(LODC, 0, 1), Instruction(ADD)});
    EXPECT_EQ(lucky.Run(), 7u);
    EXPECT_FALSE(lucky.Fuse());
    EXPECT_EQ(lucky.RunFused(), 7u);
}
