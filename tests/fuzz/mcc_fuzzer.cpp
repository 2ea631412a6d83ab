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
    std::vector<McFormula> formulas;
    std::vector<NamedProperty> list;
    try {
        PnmlError error;
        if (!ParseFormulas(std::string_view(reinterpret_cast<const char*>(data), size), names, formulas, error)) {
            if (error.message.empty()) __builtin_trap();
            return 0;
        }
        for (const McFormula& formula : formulas) {
            const bool unanswered = formula.m_kind == FormulaKind::Unanswered;
            if (unanswered != formula.m_property.empty() || unanswered == formula.m_why.empty()) __builtin_trap();
            if (unanswered) continue;
            const QuestionKind kind = formula.m_kind == FormulaKind::Find     ? QuestionKind::Find
                                      : formula.m_kind == FormulaKind::Always ? QuestionKind::Always
                                                                              : QuestionKind::Bound;
            list.push_back({"f", kind, formula.m_property});
        }
        std::vector<std::string> refused;
        QuestionsOf(list, refused);
        // What translates is the language's own.
        for (const std::string& why : refused)
            if (!why.empty()) __builtin_trap();
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
