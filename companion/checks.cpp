// The checks of petrinet-inspect check: what the simulator accepts but a
// modeller hardly means. Adding a warning is adding a function and its entry
// in kChecks (and a case under tests/companion/).
#include <algorithm>
#include <functional>
#include <set>

#include "code/code.h"
#include "companion/check.h"
#include "net/place.h"
#include "reader/readers.h"
#include "reader/tokenizer.h"
#include "types/type.h"

bool FindSlot(size_t transition, size_t alternative, size_t slot, Slot& found) {
    if (transition >= g_transitions.size()) return false;
    const Transition& t = *g_transitions[transition];
    const size_t inputs = t.m_inputArcs.size();
    found = Slot{};
    found.transition = &t;
    found.transitionIndex = transition;
    found.alternative = alternative;
    found.slot = slot;
    if (slot < inputs) {
        const Arc& arc = *t.m_inputArcs[slot];
        if (alternative >= arc.m_tags.size()) return false;
        found.input = true;
        found.place = arc.m_from;
        found.text = &arc.m_tags[alternative];
        found.source = alternative < arc.m_tagSources.size() ? &arc.m_tagSources[alternative] : nullptr;
    } else if (slot == inputs) {
        if (alternative >= t.m_conditions.size()) return false;
        found.condition = true;
        found.text = &t.m_conditions[alternative];
        found.source =
            alternative < t.m_conditionSources.size() ? &t.m_conditionSources[alternative] : nullptr;
    } else if (slot - inputs - 1 < t.m_outputArcs.size()) {
        const Arc& arc = *t.m_outputArcs[slot - inputs - 1];
        if (alternative >= arc.m_tags.size()) return false;
        found.place = arc.m_to;
        found.text = &arc.m_tags[alternative];
        found.source = alternative < arc.m_tagSources.size() ? &arc.m_tagSources[alternative] : nullptr;
    } else {
        return false;
    }
    return true;
}

std::string SlotContext(const Slot& slot) {
    std::string context = "transition " + slot.transition->GetName() + ", alternative " +
                          std::to_string(slot.alternative) + ", ";
    if (slot.condition) return context + "condition";
    const std::string place =
        slot.place >= 0 && static_cast<size_t>(slot.place) < g_places.size() ? g_places[slot.place]->GetName() : "?";
    return context + (slot.input ? "input tag from " : "output tag to ") + place;
}

int64_t SlotLine(const Slot& slot, size_t offset) {
    if (slot.source == nullptr || slot.source->m_line == 0) return slot.transition->m_line;
    return slot.source->LineAt(offset);
}

namespace {

// Where the tokenizer's current lexeme starts in the text given to SetInput.
size_t LexemeStart() {
    const size_t read = InputText().size() - g_input.size();
    return g_peeked ? read : read - std::min(g_lexeme.size(), read);
}

std::string Trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return std::string(text);
}

void Warn(Diagnostics& diagnostics, int64_t line, const std::string& text, const char* check) {
    HoldDiagnostic(diagnostics, {line, false, text + " [" + check + "]"});
}

// Calls visit for every slot of every alternative of every transition.
template <typename Visit>
void ForEachSlot(Visit visit) {
    for (size_t t = 0; t < g_transitions.size(); ++t) {
        const Transition& transition = *g_transitions[t];
        const size_t slots = transition.m_inputArcs.size() + transition.m_outputArcs.size() + 1;
        for (size_t a = 0; a < transition.m_conditions.size(); ++a)
            for (size_t k = 0; k < slots; ++k) {
                Slot slot;
                if (FindSlot(t, a, k, slot)) visit(slot);
            }
    }
}

// --- text left over after a condition or after the items of an input tag ---

void CheckLeftoverText(Diagnostics& diagnostics) {
    ForEachSlot([&](const Slot& slot) {
        if (slot.condition) {
            // Where assembly's compiler stopped, without compiling it again.
            const size_t end =
                std::min(slot.transition->m_alternatives[slot.alternative]->m_guardEnd, slot.text->size());
            SetInput(std::string_view(*slot.text).substr(end));
            Peek();
            // Items or statements after the condition: condition-shape says what they look like.
            if (g_lexeme.empty() || g_lexeme == "," || g_lexeme == ";") return;
            const size_t start = end + LexemeStart();
            const std::string rest = Trimmed(std::string_view(*slot.text).substr(start));
            std::string text = "the condition ends before \"" + rest + "\", which is ignored";
            if (rest.rfind("=>", 0) == 0)
                text += " (>= is written so)";
            else if (rest.rfind("=<", 0) == 0)
                text += " (<= is written so)";
            else if (g_lexeme == "=")
                text += " (== compares; = is no operator of a condition)";
            Warn(diagnostics, SlotLine(slot, start), text + " (" + SlotContext(slot) + ")", "leftover-text");
        } else if (slot.input) {
            // item { "," item } [ ";" rest ]: the compiler reads no further than the ";".
            SetInput(*slot.text);
            for (;;) {
                Next();
                if (g_lexeme.empty()) return;
                Next();
                if (g_lexeme != ",") break;
            }
            if (g_lexeme != ";") return;
            const size_t start = InputText().size() - g_input.size();
            const std::string rest = Trimmed(g_input);
            if (rest.empty()) return;
            Warn(diagnostics, SlotLine(slot, start),
                 "the items end at \";\" and \"" + rest + "\" after it is ignored (" + SlotContext(slot) + ")",
                 "leftover-text");
        }
    });
}

// --- comparison or arithmetic between an enumeration and a number or another enumeration ---

// What an operand is, as far as the check cares: an enumeration (its type
// id), or a number (anything else: integers, bool, results of operators).
struct Operand {
    int32_t enumType = -1;
    size_t start = 0;
};

bool IsEnumeration(int32_t typeId) {
    // bool is an enumeration too, but true and false are 1 and 0 on purpose.
    return typeId > 1 && static_cast<size_t>(typeId) < g_types.size() &&
           dynamic_cast<const EnumType*>(g_types[typeId]) != nullptr;
}

// A lenient walk over the grammar of expressions and statements, for texts
// that compiled, so it never meets an error the compiler would report.
class EnumMixWalker {
public:
    // `line` gives the line of an offset in the text; `context` says where the text is.
    EnumMixWalker(std::function<int64_t(size_t)> line, std::string context, Diagnostics& diagnostics)
        : m_line(std::move(line)), m_context(std::move(context)), m_diagnostics(diagnostics) {}

    void Statements() {
        for (Peek(); !g_lexeme.empty() && m_depth < kMaxNesting; Peek()) Statement();
    }
    void Expression() { Or(); }

private:
    Operand Or() {
        Operand left = And();
        for (Peek(); g_lexeme == "||"; Peek()) {
            Consume();
            And();
            left = Operand{-1, left.start};
        }
        return left;
    }
    Operand And() {
        Operand left = Binary(0);
        for (Peek(); g_lexeme == "&&"; Peek()) {
            Consume();
            Binary(0);
            left = Operand{-1, left.start};
        }
        return left;
    }
    // Levels 0 to 2: relations, sums, products.
    Operand Binary(int level) {
        static const std::set<std::string> kLevels[] = {
            {"<", ">", "<=", ">=", "==", "!="},
            {"+", "-", "<<", ">>", "&", "|", "^"},
            {"*", "/", "%"},
        };
        Operand left = level < 2 ? Binary(level + 1) : Factor();
        for (Peek(); kLevels[level].count(g_lexeme) > 0; Peek()) {
            Consume();
            const Operand right = level < 2 ? Binary(level + 1) : Factor();
            Mixed(left, right, level == 0);
            left = Operand{-1, left.start};
        }
        return left;
    }
    Operand Factor() {
        Peek();
        const Operand here{-1, LexemeStart()};
        Next();
        const std::string lexeme = g_lexeme;
        if (++m_depth > kMaxNesting) return here;
        Operand result = here;
        if (lexeme == "(") {
            result = Or();
            result.start = here.start;
            Next();
        } else if (lexeme == "+") {
            result = Factor();
            result.start = here.start;
        } else if (lexeme == "-" || lexeme == "!" || lexeme == "~") {
            Factor();
        } else if (const Symbol* symbol = FindSymbol(g_symbols, lexeme)) {
            if (symbol->m_kind == SYM_CONST && IsEnumeration(symbol->m_id)) result.enumType = symbol->m_id;
            if (symbol->m_kind == SYM_VAR) result.enumType = VariableOperand(symbol->m_id);
        }
        --m_depth;
        return result;
    }
    // After a variable's name: its field or element, if it has one.
    int32_t VariableOperand(int32_t typeId) {
        const Type* type = g_types[typeId];
        if (type->IsScalar()) return IsEnumeration(typeId) ? typeId : -1;
        if (type->IsArray()) {
            Next();  // "["
            Binary(1);
            Next();  // "]"
            const int32_t element = static_cast<const ArrayType*>(type)->GetElementType();
            return IsEnumeration(element) ? element : -1;
        }
        Next();  // "."
        Next();
        uint32_t field = 0;
        const auto* record = static_cast<const ObjectType*>(type);
        if (!record->FindField(g_lexeme, field)) return -1;
        const int32_t fieldType = record->GetFields()[field].second;
        return IsEnumeration(fieldType) ? fieldType : -1;
    }
    void Mixed(const Operand& left, const Operand& right, bool comparison) {
        if (left.enumType < 0 && right.enumType < 0) return;
        if (left.enumType == right.enumType) return;
        std::string what;
        if (left.enumType >= 0 && right.enumType >= 0)
            what = "the enumerations " + g_types[left.enumType]->GetName() + " and " +
                   g_types[right.enumType]->GetName();
        else
            what = "the enumeration " + g_types[std::max(left.enumType, right.enumType)]->GetName() +
                   " and a number";
        const size_t end = InputText().size() - g_input.size();
        const std::string shown = Trimmed(InputText().substr(left.start, end - left.start));
        Warn(m_diagnostics, m_line(left.start),
             "\"" + shown + "\" " + (comparison ? "compares " : "mixes ") + what +
                 (comparison ? "" : " in arithmetic") + " (" + m_context + ")",
             "enum-mix");
    }
    void Statement() {
        if (++m_depth > kMaxNesting) return;
        Next();
        const std::string lexeme = g_lexeme;
        if (lexeme == "{") {
            for (Peek(); !g_lexeme.empty() && g_lexeme != "}"; Peek()) Statement();
            Next();
        } else if (lexeme == "if") {
            Next();  // "("
            Or();
            Next();  // ")"
            Statement();
            Peek();
            if (g_lexeme == "else") {
                Consume();
                Statement();
            }
        } else if (const Symbol* symbol = FindSymbol(g_symbols, lexeme);
                   symbol != nullptr && symbol->m_kind == SYM_VAR) {
            const Type* type = g_types[symbol->m_id];
            Next();
            if (type->IsScalar()) {
                Or();
            } else if (g_lexeme == "=") {
                Next();  // the whole copy's source
            } else {
                if (type->IsArray()) {
                    Binary(1);
                    Next();  // "]"
                } else {
                    Next();  // the field
                }
                Next();  // "="
                Binary(1);
            }
            Next();  // ";"
        }
        --m_depth;
    }

    std::function<int64_t(size_t)> m_line;
    std::string m_context;
    Diagnostics& m_diagnostics;
    int m_depth = 0;
};

// The statement part of an output tag or initial-token text: from its first ";".
std::string_view StatementPart(const std::string& text) {
    return std::string_view(text).substr(std::min(text.find(';'), text.size()));
}

void CheckEnumMix(Diagnostics& diagnostics) {
    for (const Place* place : g_places) {
        SetInput(StatementPart(place->GetInitText()));
        const int64_t line = place->GetLine();
        EnumMixWalker([line](size_t) { return line; }, "initial tokens of " + place->GetName(), diagnostics)
            .Statements();
    }
    ForEachSlot([&](const Slot& slot) {
        if (slot.input) return;
        const std::string_view text = slot.condition ? std::string_view(*slot.text) : StatementPart(*slot.text);
        const size_t base = slot.text->size() - text.size();
        SetInput(text);
        EnumMixWalker walker([&slot, base](size_t offset) { return SlotLine(slot, base + offset); },
                             SlotContext(slot), diagnostics);
        if (slot.condition)
            walker.Expression();
        else
            walker.Statements();
    });
}

// --- a variable declared and never used ---

void CheckUnusedVariables(Diagnostics& diagnostics) {
    std::set<std::string> used;
    const auto collect = [&](const std::string& text) {
        SetInput(text);
        bool afterDot = false;
        for (Next(); !g_lexeme.empty(); Next()) {
            // Only names of variables are kept: an initial marking may be millions of numbers.
            if (!afterDot && g_varIds.count(g_lexeme) > 0) used.insert(g_lexeme);
            afterDot = g_lexeme == ".";
        }
    };
    for (const Place* place : g_places) collect(place->GetInitText());
    ForEachSlot([&](const Slot& slot) { collect(*slot.text); });
    std::vector<std::pair<int32_t, std::string>> unused;
    for (const auto& [name, id] : g_varIds)
        if (used.count(name) == 0) unused.emplace_back(id, name);
    std::sort(unused.begin(), unused.end());
    for (const auto& [id, name] : unused) {
        const int64_t line = static_cast<size_t>(id) < g_varLines.size() ? g_varLines[id] : 0;
        Warn(diagnostics, line, "variable " + name + " is declared and never used", "unused-variable");
    }
}

// --- a place no transition reads or writes ---

void CheckUnusedPlaces(Diagnostics& diagnostics) {
    std::vector<bool> touched(g_places.size(), false);
    for (const Transition* transition : g_transitions) {
        for (const Arc* arc : transition->m_inputArcs) touched[arc->m_from] = true;
        for (const Arc* arc : transition->m_outputArcs) touched[arc->m_to] = true;
    }
    for (const Place* place : g_places)
        if (!touched[place->GetIndex()])
            Warn(diagnostics, place->GetLine(),
                 "place " + place->GetName() + " is neither read nor written by any transition", "unused-place");
}

// --- a transition that can never fire: an input place stays empty ---

// The places an alternative's output code adds tokens to.
std::vector<int32_t> AddedPlaces(const Alternative& alternative) {
    std::vector<int32_t> places;
    for (size_t i = 0; i < alternative.m_output.Size(); ++i) {
        const Instruction& instruction = alternative.m_output[i];
        if (instruction.m_op == TADD || instruction.m_op == TADE || instruction.m_op == TADS)
            places.push_back(instruction.m_param);
    }
    return places;
}

void CheckDeadTransitions(Diagnostics& diagnostics) {
    // The places that can ever hold a token, grown from the initial marking
    // by every alternative whose steps all draw on such places.
    std::vector<bool> filled(g_places.size(), false);
    std::vector<bool> anyAdder(g_places.size(), false);
    for (const Place* place : g_places) filled[place->GetIndex()] = !place->Tokens().empty();
    for (const Transition* transition : g_transitions)
        for (const Alternative* alternative : transition->m_alternatives)
            for (int32_t place : AddedPlaces(*alternative)) anyAdder[place] = true;
    const auto possible = [&](const Alternative& alternative) {
        return std::all_of(alternative.m_bindSteps.begin(), alternative.m_bindSteps.end(),
                           [&](const BindStep& step) { return filled[step.m_place]; });
    };
    // A worklist, so that a long chain of transitions declared against its
    // flow costs one pass, not one pass per link: each alternative counts
    // the places of its steps still empty and is waited for by each of them.
    std::vector<const Alternative*> alternatives;
    for (const Transition* transition : g_transitions)
        for (const Alternative* alternative : transition->m_alternatives) alternatives.push_back(alternative);
    std::vector<size_t> missing(alternatives.size(), 0);
    std::vector<std::vector<size_t>> waiting(g_places.size());
    std::vector<int32_t> grown;
    const auto enable = [&](size_t a) {
        for (int32_t place : AddedPlaces(*alternatives[a]))
            if (!filled[place]) {
                filled[place] = true;
                grown.push_back(place);
            }
    };
    for (size_t a = 0; a < alternatives.size(); ++a) {
        std::vector<int32_t> places;
        for (const BindStep& step : alternatives[a]->m_bindSteps)
            if (!filled[step.m_place]) places.push_back(step.m_place);
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
        missing[a] = places.size();
        for (int32_t place : places) waiting[place].push_back(a);
    }
    for (size_t a = 0; a < alternatives.size(); ++a)
        if (missing[a] == 0) enable(a);
    while (!grown.empty()) {
        const int32_t place = grown.back();
        grown.pop_back();
        for (size_t a : waiting[place])
            if (--missing[a] == 0) enable(a);
    }
    for (const Transition* transition : g_transitions) {
        const auto& alternatives = transition->m_alternatives;
        if (alternatives.empty()) continue;
        if (std::any_of(alternatives.begin(), alternatives.end(),
                        [&](const Alternative* alternative) { return possible(*alternative); }))
            continue;
        int32_t blocking = -1;
        for (const BindStep& step : alternatives[0]->m_bindSteps)
            if (!filled[step.m_place]) {
                blocking = step.m_place;
                break;
            }
        const std::string name = g_places[blocking]->GetName();
        Warn(diagnostics, transition->m_line,
             "transition " + transition->GetName() + " can never fire: its input place " + name +
                 " has no tokens and " +
                 (anyAdder[blocking] ? "only transitions that can never fire add to it" : "nothing adds any"),
             "never-fires");
    }
}

// --- an alternative behind one that always fires ---

void CheckHiddenAlternatives(Diagnostics& diagnostics) {
    for (size_t t = 0; t < g_transitions.size(); ++t) {
        const Transition& transition = *g_transitions[t];
        const auto& alternatives = transition.m_alternatives;
        for (size_t a = 0; a + 1 < alternatives.size(); ++a) {
            if (!alternatives[a]->m_bindSteps.empty() || !alternatives[a]->m_guard.Empty()) continue;
            for (size_t later = a + 1; later < alternatives.size(); ++later) {
                Slot first;
                const int64_t line = FindSlot(t, later, 0, first) ? SlotLine(first, 0) : transition.m_line;
                Warn(diagnostics, line,
                     "alternative " + std::to_string(later) + " of " + transition.GetName() +
                         " can never be chosen: alternative " + std::to_string(a) +
                         " takes no token and has an empty condition, so it is always chosen first",
                     "hidden-alternative");
            }
            break;
        }
    }
}

// --- a condition that looks like the output tag, its own line forgotten ---

// The built-in bool's type id (net/builtins.cpp): a bool variable alone is a
// fair condition.
constexpr int32_t kBoolTypeId = 1;

// Why a condition looks like an output tag, or "" when it does not: a bare
// variable that is no bool (true whenever it is not 0), or items and
// statements after a comma or ";". An empty output tag after it adds nothing,
// so the tokens it takes vanish.
std::string OutputTagShape(const Slot& slot) {
    const std::string text = Trimmed(*slot.text);
    SetInput(text);
    Next();
    const Symbol* symbol = FindSymbol(g_symbols, g_lexeme);
    const std::string name = g_lexeme;
    Next();
    if (symbol != nullptr && symbol->m_kind == SYM_VAR && g_lexeme.empty() && symbol->m_id != kBoolTypeId)
        return "is the variable " + name + " alone, which holds whenever " + name + " is not 0";
    const size_t end = std::min(slot.transition->m_alternatives[slot.alternative]->m_guardEnd, slot.text->size());
    SetInput(std::string_view(*slot.text).substr(end));
    Next();
    if (g_lexeme == "," || g_lexeme == ";") return "has an output tag's shape (items, then statements after ;)";
    return "";
}

void CheckConditionShape(Diagnostics& diagnostics) {
    ForEachSlot([&](const Slot& slot) {
        if (!slot.condition) return;
        const std::string why = OutputTagShape(slot);
        if (why.empty()) return;
        const int64_t line = SlotLine(slot, 0);
        Warn(diagnostics, line,
             "line " + std::to_string(line) + " is read as the condition, which " + why +
                 "; is it the output tag, with the empty condition line before it forgotten? (" +
                 SlotContext(slot) + ")",
             "condition-shape");
    });
}

// --- an output item that nothing gives a value ---

// The variables among a tag's items, with where each starts, and the text
// after the items' ";" (statements of an output tag).
std::vector<std::pair<std::string, size_t>> TagVariables(const std::string& text, std::string_view& statements) {
    std::vector<std::pair<std::string, size_t>> variables;
    statements = {};
    SetInput(text);
    for (;;) {
        Next();
        if (g_lexeme.empty()) break;
        const Symbol* symbol = FindSymbol(g_symbols, g_lexeme);
        if (symbol != nullptr && symbol->m_kind == SYM_VAR) variables.emplace_back(g_lexeme, LexemeStart());
        Next();
        if (g_lexeme != ",") break;
    }
    if (g_lexeme == ";") statements = g_input;
    return variables;
}

// The names statements may store into: a name followed by =, [ or . (an
// element or field read counts too, which only spares a warning).
void AssignedNames(std::string_view statements, std::set<std::string>& names) {
    SetInput(statements);
    std::string last;
    for (Next(); !g_lexeme.empty(); Next()) {
        if (!last.empty() && (g_lexeme == "=" || g_lexeme == "[" || g_lexeme == ".")) names.insert(last);
        const Symbol* symbol = FindSymbol(g_symbols, g_lexeme);
        last = symbol != nullptr && symbol->m_kind == SYM_VAR ? g_lexeme : "";
    }
}

void CheckUnassignedOutputs(Diagnostics& diagnostics) {
    for (size_t t = 0; t < g_transitions.size(); ++t) {
        const Transition& transition = *g_transitions[t];
        const size_t inputs = transition.m_inputArcs.size();
        const size_t slots = inputs + transition.m_outputArcs.size() + 1;
        for (size_t a = 0; a < transition.m_conditions.size(); ++a) {
            // Bound by an input item, or stored by a statement of any output
            // tag of the alternative: only what nothing gives a value is meant.
            std::set<std::string> given;
            std::string_view statements;
            for (size_t k = 0; k < slots; ++k) {
                Slot slot;
                if (k == inputs || !FindSlot(t, a, k, slot)) continue;
                const auto variables = TagVariables(*slot.text, statements);
                if (slot.input)
                    for (const auto& variable : variables) given.insert(variable.first);
                else
                    AssignedNames(statements, given);
            }
            for (size_t k = inputs + 1; k < slots; ++k) {
                Slot slot;
                if (!FindSlot(t, a, k, slot)) continue;
                for (const auto& [name, start] : TagVariables(*slot.text, statements)) {
                    if (given.count(name) > 0) continue;
                    given.insert(name);  // one warning for a name in the alternative
                    const Type* type = g_types[FindSymbol(g_symbols, name)->m_id];
                    const char* value = type->IsScalar() ? "0" : type->IsArray() ? "an empty array" : "a record of 0s";
                    Warn(diagnostics, SlotLine(slot, start),
                         "the output item " + name +
                             " is bound by no input tag and assigned by no statement, so it adds " + value +
                             " (" + SlotContext(slot) + ")",
                         "unassigned-output");
                }
            }
        }
    }
}

struct Check {
    const char* name;
    void (*run)(Diagnostics& diagnostics);
};

const Check kChecks[] = {
    {"leftover-text", CheckLeftoverText},
    {"enum-mix", CheckEnumMix},
    {"unused-variable", CheckUnusedVariables},
    {"unused-place", CheckUnusedPlaces},
    {"never-fires", CheckDeadTransitions},
    {"hidden-alternative", CheckHiddenAlternatives},
    {"condition-shape", CheckConditionShape},
    {"unassigned-output", CheckUnassignedOutputs},
};

}  // namespace

void RunChecks(Diagnostics& diagnostics) {
    for (const Check& check : kChecks) check.run(diagnostics);
}
