// The fast machine against the plain one: on many random codes, compiled from
// random inscriptions and made by hand, and on the codes of random nets, from
// the same random variable tables, both must leave the same result, the same
// variables and the same tokens in the places.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/random/net_generator.h"
#include "tests/unit/inscription.h"

namespace {

// splitmix64: the same numbers on every platform.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    uint32_t Word() {
        static const uint32_t kEdges[] = {0, 1, 2, 3, 4, 5, 15, 16, 31, 32, 33, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
        return Chance(70) ? kEdges[Below(sizeof kEdges / sizeof kEdges[0])] : static_cast<uint32_t>(Next());
    }

private:
    uint64_t m_state;
};

// Gives each variable no token, a token of its own (free), or one a place
// holds (claimed), with random words; the same seed gives the same table.
void FillVariables(uint64_t seed) {
    Random random(seed);
    for (size_t v = 0; v < g_tokens.size(); ++v) {
        if (random.Chance(30)) continue;
        Token* token = g_types[g_varTypes[v]]->NewToken();
        if (token == nullptr) continue;
        for (uint32_t i = 0; i < 6; ++i)
            if (random.Chance(60)) token->SetValue(random.Chance(80) ? i : random.Word(), random.Word());
        g_tokens[v] = token;
        if (random.Chance(30)) {
            // held by a place of the variable's type, if there is one
            for (Place* place : g_places) {
                if (place->GetTypeId() != g_varTypes[v]) continue;
                token->SetMark(MARK_CLAIMED);
                place->Tokens().push_back(token);
                break;
            }
        }
    }
}

// What a run leaves behind, by value: the result, each variable's token and
// mark, and the tokens added to each place, with the variable whose own token
// each one is.
std::string Outcome(uint32_t result) {
    std::ostringstream out;
    out << "result " << result << "\n";
    auto describe = [&](const Token* token) {
        if (token == nullptr) {
            out << "none";
            return;
        }
        token->Print(out);
        out << " mark " << token->GetMark();
    };
    for (size_t v = 0; v < g_tokens.size(); ++v) {
        out << "var " << v << ": ";
        describe(g_tokens[v]);
        out << "\n";
    }
    for (size_t p = 0; p < g_places.size(); ++p) {
        for (const Token* token : g_places[p]->Added()) {
            out << "place " << p << " added ";
            describe(token);
            for (size_t v = 0; v < g_tokens.size(); ++v)
                if (g_tokens[v] == token) out << " is var " << v;
            out << "\n";
        }
    }
    return out.str();
}

// Lets go of everything a run made: the variables' tokens, the tokens added
// to places and those FillVariables put into places as held ones (a held
// token handed over again is there twice).
void Clear(const std::vector<size_t>& heldBefore) {
    ReleaseBindings();
    std::set<Token*> made;
    for (size_t p = 0; p < g_places.size(); ++p) {
        Place* place = g_places[p];
        place->CommitAdded();
        TokenList& held = place->Tokens();
        made.insert(held.begin() + static_cast<std::ptrdiff_t>(heldBefore[p]), held.end());
        held.resize(heldBefore[p]);
    }
    for (Token* token : made) delete token;
}

// Runs the code in both machines from the same table; the fused form must be
// there for the comparison to mean anything.
void ExpectSameRuns(Code& code, uint64_t seed, const std::string& what) {
    std::vector<size_t> heldBefore;
    for (Place* place : g_places) heldBefore.push_back(place->Tokens().size());
    ASSERT_TRUE(code.Fuse()) << what << "\n" << code.Listing();
    FillVariables(seed);
    const std::string plain = Outcome(code.Run());
    Clear(heldBefore);
    FillVariables(seed);
    const std::string fast = Outcome(code.RunFused());
    Clear(heldBefore);
    EXPECT_EQ(plain, fast) << what << "\n" << code.Listing();
}

// Random inscriptions over the fixture's names (inscription.h).
class TextMaker {
public:
    explicit TextMaker(uint64_t seed) : m_random(seed) {}

    std::string Expression(int depth) {
        static const char* const kBinary[] = {"+", "-", "*", "/", "%", "<<", ">>", "&", "|", "^",
                                              "<", ">", "<=", ">=", "==", "!=", "||", "&&"};
        static const char* const kUnary[] = {"-", "!", "~", "+"};
        const uint32_t pick = depth <= 0 ? m_random.Below(4) : m_random.Below(10);
        switch (pick) {
        case 0: return std::to_string(m_random.Word());
        case 1: return Scalar();
        case 2: return Field();
        case 3: return m_random.Chance(50) ? "x" : "col";
        case 4: return Array() + "[" + Sum(depth - 1) + "]";
        case 5: return std::string(kUnary[m_random.Below(4)]) + Factor(depth - 1);
        default:
            return Factor(depth - 1) + " " + kBinary[m_random.Below(18)] + " " + Factor(depth - 1);
        }
    }

    std::string Statements(int count, int depth) {
        std::string text;
        for (int i = 0; i < count; ++i) text += Statement(depth) + " ";
        return text;
    }

    std::string Items() {
        std::string text;
        const uint32_t n = m_random.Below(4);
        for (uint32_t i = 0; i < n; ++i) {
            if (i > 0) text += ", ";
            text += m_random.Chance(70) ? Scalar() : std::to_string(m_random.Word() % 50);
        }
        return text;
    }

private:
    std::string Scalar() {
        static const char* const kNames[] = {"x", "y", "z"};
        return kNames[m_random.Below(3)];
    }
    std::string Field() {
        static const char* const kNames[] = {"p.a", "p.b", "p.c", "q.a", "q.b"};
        return kNames[m_random.Below(5)];
    }
    std::string Array() { return m_random.Chance(50) ? "r" : "s"; }
    // Parenthesised, so that it can stand where a sum is expected.
    std::string Factor(int depth) { return "(" + Expression(depth) + ")"; }
    std::string Sum(int depth) { return m_random.Chance(50) ? Factor(depth) : std::to_string(m_random.Below(6)); }

    std::string Statement(int depth) {
        switch (depth <= 0 ? m_random.Below(4) : m_random.Below(8)) {
        case 0: return Scalar() + " = " + Expression(2) + ";";
        case 1: return Scalar() + " = " + Scalar() + " + " + std::to_string(m_random.Word()) + ";";
        case 2: return Field() + " = " + Sum(2) + ";";
        case 3: return Array() + "[" + Sum(1) + "] = " + Sum(2) + ";";
        case 4: return m_random.Chance(50) ? "p = q;" : "s = r;";
        case 5: return "if (" + Expression(2) + ") " + Statement(depth - 1);
        case 6: return "if (" + Expression(2) + ") " + Statement(depth - 1) + " else " + Statement(depth - 1);
        default: return "{ " + Statements(static_cast<int>(m_random.Below(3)), depth - 1) + "}";
        }
    }

    Random m_random;
};

// Random hand-made code that keeps to the stack on its straight paths, rich
// in the shapes the fast machine fuses, with forward jumps.
std::vector<Instruction> MakeCode(uint64_t seed) {
    Random random(seed);
    std::vector<Instruction> code;
    const int32_t scalars[] = {kX, kY, kZ, kCol, kV};
    const int32_t records[] = {kP, kQ};
    auto variable = [&] { return random.Chance(70) ? scalars[random.Below(5)] : records[random.Below(2)]; };
    auto binary = [&] { return static_cast<int32_t>(random.Chance(50) ? EQ + random.Below(13) : BAND + random.Below(3)); };
    int depth = 0;
    const uint32_t length = 1 + random.Below(30);
    std::vector<size_t> jumps;
    while (code.size() < length) {
        switch (random.Below(9)) {
        case 0:
        case 1:  // load, constant, operator, and maybe store and hand over
            code.emplace_back(LOD, variable(), static_cast<int32_t>(random.Below(4)));
            code.emplace_back(LODC, 0, static_cast<int32_t>(random.Word()));
            code.emplace_back(binary());
            ++depth;
            if (random.Chance(60)) {
                const int32_t w = variable();
                code.emplace_back(STO, w, static_cast<int32_t>(random.Below(4)));
                --depth;
                if (random.Chance(50)) {
                    const int32_t place = w == kP || w == kQ ? kPairPlace : w == kCol ? kColourPlace
                                        : w == kV ? kVoidPlace : kIntPlace;
                    code.emplace_back(random.Chance(70) ? TADE : TADD, place, w);
                }
            }
            break;
        case 2:
            code.emplace_back(random.Chance(50) ? LODC : LOD, variable(), static_cast<int32_t>(random.Word() % 4));
            ++depth;
            break;
        case 3:
            if (depth >= 2) {
                code.emplace_back(binary());
                --depth;
            } else if (depth == 1) {
                code.emplace_back(static_cast<int32_t>(NOT + random.Below(3)));
            }
            break;
        case 4:
            if (depth >= 1) {
                code.emplace_back(STO, variable(), static_cast<int32_t>(random.Below(4)));
                --depth;
            }
            break;
        case 5:
            if (depth >= 1) {
                code.emplace_back(LODX, random.Chance(50) ? kR : kS);
                if (depth >= 2 && random.Chance(50)) {
                    code.emplace_back(STOX, random.Chance(50) ? kR : kS);
                    depth -= 2;
                }
            }
            break;
        case 6:  // a jump over the next few instructions, fixed below
            if (depth >= 1) {
                const int32_t op = static_cast<int32_t>(JZ + random.Below(3));
                jumps.push_back(code.size());
                code.emplace_back(op, static_cast<int32_t>(random.Below(6)));
                --depth;  // OR and AND keep the word only when they jump
            }
            break;
        case 7:
            code.emplace_back(TADS, kIntPlace, static_cast<int32_t>(random.Word()));
            break;
        default:
            code.emplace_back(TCPY, random.Chance(50) ? kP : kQ, random.Chance(50) ? kP : kQ);
            break;
        }
    }
    for (size_t j : jumps) code[j].m_param = static_cast<int32_t>(std::min(code.size(), j + 1 + code[j].m_param));
    return code;
}

}  // namespace

TEST_F(InscriptionTest, FastMachineRunsCompiledCodeAsThePlainOne) {
    int fusedForms = 0, single = 0;
    for (uint64_t seed = 0; seed < 3000; ++seed) {
        TextMaker maker(seed);
        const uint32_t kind = static_cast<uint32_t>(seed % 3);
        std::string text;
        Compiled compiled;
        if (kind == 0 && seed % 2 == 0) {
            // the commonest guard: a scalar variable and a constant
            static const char* const kOps[] = {"<", ">", "<=", ">=", "==", "!=", "+", "%", "/", "&"};
            text = std::string(seed % 4 == 0 ? "x " : "col ") + kOps[seed / 6 % 10] + " " + std::to_string(seed % 7);
            compiled = CompileGuard(text);
        } else if (kind == 0) {
            text = maker.Expression(4);
            compiled = CompileGuard(text);
        } else if (kind == 1) {
            text = maker.Statements(3, 3);
            compiled = CompileStatements(text);
        } else if (seed % 4 == 0) {
            text = "x; x = x + " + std::to_string(seed) + ";";  // the shape of a counting output
            compiled = CompileOutputTag(kIntPlace, text);
        } else {
            text = maker.Items() + "; " + maker.Statements(2, 2);
            compiled = CompileOutputTag(kIntPlace, text);
        }
        ASSERT_TRUE(compiled.ok) << text << "\n" << compiled.output;
        for (uint64_t table = 0; table < 3; ++table) ExpectSameRuns(compiled.code, seed * 7 + table, text);
        ASSERT_TRUE(compiled.code.Fuse());
        if (compiled.code.FusedSize() < compiled.code.Size()) ++fusedForms;
        if (compiled.code.FusedSize() == 1) ++single;
    }
    EXPECT_GE(fusedForms, 500);  // the shapes worth fusing do come up
    EXPECT_GE(single, 100);      // and so does code that fuses into one instruction
}

TEST_F(InscriptionTest, FastMachineRunsHandMadeCodeAsThePlainOne) {
    int proved = 0;
    for (uint64_t seed = 0; seed < 4000; ++seed) {
        Code code;
        for (const Instruction& instruction : MakeCode(seed)) code.Append(instruction);
        if (!code.Fuse()) continue;  // such code runs in the plain machine only
        ++proved;
        for (uint64_t table = 0; table < 3; ++table) ExpectSameRuns(code, seed * 5 + table, "seed " + std::to_string(seed));
    }
    EXPECT_GE(proved, 1000);
}

// Code that copies or hands over a token across types is left to the plain machine.
TEST_F(InscriptionTest, CodeThatMixesTypesIsNotFused) {
    for (const Instruction& mixing : {Instruction(TCPY, kX, kP), Instruction(TCPY, kR, kO),
                                      Instruction(TADE, kIntPlace, kP), Instruction(TADD, kPairPlace, kX)}) {
        Code code;
        code.Append(mixing);
        EXPECT_FALSE(code.Fuse());
    }
    Code same;
    same.Append(Instruction(TCPY, kP, kQ));
    same.Append(Instruction(TADE, kPairPlace, kP));
    EXPECT_TRUE(same.Fuse());
}

class FastMachineNetTest : public FileNetTest {
protected:

    // Loads the net and compares both machines on every code of every alternative.
    int Compare(const RandomNetOptions& options, uint64_t seed) {
        if (!LoadText(RandomNet(seed, options))) return 0;
        int codes = 0;
        for (Transition* transition : g_transitions) {
            for (Alternative* alternative : transition->m_alternatives) {
                for (Code* code : {&alternative->m_guard, &alternative->m_output}) {
                    if (code->Empty()) continue;
                    ++codes;
                    for (uint64_t table = 0; table < 2; ++table)
                        ExpectSameRuns(*code, seed * 3 + table, "net seed " + std::to_string(seed));
                }
            }
        }
        ResetNet();
        return codes;
    }

};

TEST_F(FastMachineNetTest, CodesOfRandomNetsRunAlike) {
    RandomNetOptions plain, scalar, hostile;
    scalar.m_scalar = true;
    hostile.m_hostile = 60;
    int codes = 0;
    for (uint64_t seed = 0; seed < 400; ++seed) {
        codes += Compare(plain, seed);
        codes += Compare(scalar, seed);
        codes += Compare(hostile, seed);
    }
    EXPECT_GE(codes, 2000);
}
