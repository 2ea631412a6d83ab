// The input is a contest formula file, over one fixed net: it is read, and
// every formula it translates must be a property that the property language
// reads for that net; one left unanswered says why, with no property.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "mcc/formulas.h"
#include "net/net.h"
#include "property/properties.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Places of numbers and of the dot, and two transitions, as an import names them.
constexpr const char* kNet =
    "type\nenum Dot { dot };\nvar\nint x;\nplace\nP int 1, 2\nQ_1 Dot dot\ntransition\n"
    "t : P ; P ;\nx\n\nx\n~~\nu_1 : Q_1 ; ;\ndot\n\n~~\n";

NetNames Names() {
    NetNames names;
    names.m_places = {{"P", "P"}, {"Q-1", "Q_1"}};
    names.m_transitions = {{"t", "t"}, {"u-1", "u_1"}};
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitFuzzing();
    if (!LoadNetText(kNet) || !AssembleNet()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const NetNames names = Names();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The file as each examination's kind of formulas reads it.
    for (const FormulaLogic logic : {FormulaLogic::State, FormulaLogic::Linear, FormulaLogic::Branching}) {
        std::vector<McFormula> formulas;
        std::vector<NamedProperty> list;
        try {
            PnmlError error;
            if (!ParseFormulas(text, names, logic, formulas, error)) {
                if (error.message.empty()) __builtin_trap();
                return 0;
            }
            for (const McFormula& formula : formulas) {
                const bool unanswered = formula.m_kind == FormulaKind::Unanswered;
                if (unanswered != formula.m_property.empty() || unanswered == formula.m_why.empty())
                    __builtin_trap();
                if (unanswered) continue;
                list.push_back({"f", QuestionOf(formula.m_kind), formula.m_property});
            }
            std::vector<std::string> refused;
            QuestionsOf(list, refused);
            // What translates is the language's own; only a linear-time
            // formula's automaton may be too large to make.
            for (const std::string& why : refused)
                if (!why.empty() && (logic != FormulaLogic::Linear || why.find("automaton would have") == std::string::npos))
                    __builtin_trap();
        } catch (const std::bad_alloc&) {
        }
    }
    return 0;
}
