// check: loads and assembles the net as the simulator does and reports what
// is wrong with it as "file:line: message" lines, the simulator's messages
// with the place they came from, then the warnings of the checks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "companion/check.h"
#include "companion/modes.h"
#include "net/net.h"
#include "net/output.h"
#include "net/place.h"
#include "reader/net_file.h"
#include "reader/tokenizer.h"
#include "types/charged_bytes.h"
#include "types/type.h"

namespace {

// A line the simulator wrote while loading or assembling, with what was
// being read or compiled at that moment.
struct Captured {
    std::string text;
    // Decides later how the message is located: true makes FromCaptured use line, false makes
    // AssemblyLine use site and position.
    bool loading = false;
    // The value of g_lineNo when the message came. FromCaptured reads it for messages written
    // while loading.
    int64_t line = 0;
    AssemblySite site;
    // The tokenizer's text, one copy for all the lines written while it was
    // the same: a long text can write a warning for every few bytes.
    std::shared_ptr<const std::string> input;
    size_t position = 0;  // where its current lexeme starts

    // Needs an entry that Capture has filled; a default-made one has no text to refer to.
    const std::string& Input() const { return *input; }
};

// In the order written, which Interpret relies on: the first line that counts as an error decides
// and the rest are skipped.
std::vector<Captured> g_captured;
bool g_loading = false;
// What g_captured and the diagnostics hold, for the memory budget.
ChargedBytes g_heldCharge;
// The serial of the text held by the last entry of g_captured. It means nothing while that vector
// is empty, which is why Capture tests both.
uint64_t g_capturedSerial = 0;

// Takes the place of the line sink while the net is loaded and assembled. The reader's globals
// move on after the message, so whatever locates it has to be copied here and now.
void Capture(std::string_view text) {
    // The entry and its share of the vector's doubling.
    g_heldCharge.Add(2 * sizeof(Captured) + text.size());
    Captured captured;
    captured.text = text;
    captured.loading = g_loading;
    captured.line = g_lineNo;
    captured.site = g_assemblySite;
    // An unchanged serial means the tokenizer still has the text of the previous entry, so the
    // pointer is shared and the text is charged once.
    if (!g_captured.empty() && g_capturedSerial == InputSerial()) {
        captured.input = g_captured.back().input;
    } else {
        g_heldCharge.Add(InputText().size());
        captured.input = std::make_shared<const std::string>(InputText());
        g_capturedSerial = InputSerial();
    }
    // g_input is the part not yet read, so the difference is the number of bytes consumed: of 10
    // bytes with 4 left, 6 are read. The min keeps the unsigned subtraction from wrapping if the
    // remainder is the longer one.
    const size_t read = captured.Input().size() - std::min(g_input.size(), captured.Input().size());
    // Steps back over the lexeme just read: with 6 bytes read and a lexeme of 2, it starts at 4.
    // With g_peeked set the offset is taken as it is.
    captured.position = g_peeked ? read : read - std::min(g_lexeme.size(), read);
    g_captured.push_back(std::move(captured));
}

// Only a count of 1 goes without the s: "0 errors", "1 error", "2 errors".
std::string Plural(size_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// The length is tested first because the subtraction would wrap for a text shorter than the
// ending.
bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The casts matter: std::tolower is undefined for a negative char, which a byte above 127 can be.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Judges by the first character alone, which tells a name from a number, an operator or an empty
// lexeme.
bool IsName(const std::string& text) {
    return !text.empty() && (std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_');
}

bool IsSectionWord(const std::string& name) {
    return name == "type" || name == "var" || name == "place" || name == "transition";
}

// Null for an id outside g_types, negative ones included, so callers test the result before using
// it.
const Type* TypeOf(int32_t id) {
    return id >= 0 && static_cast<size_t>(id) < g_types.size() ? g_types[id] : nullptr;
}

std::string TypeName(int32_t id) {
    const Type* type = TypeOf(id);
    return type != nullptr ? type->GetName() : "?";
}

// What a name is, when it is not what the message wanted.
std::string WhatNameIs(const std::string& name, const char* wanted) {
    // An empty answer makes FromCaptured print the simulator's message without an explanation.
    if (!IsName(name)) return "";
    const Symbol* net = FindSymbol(g_netNames, name);
    // Places and transitions are looked up before the declared symbols, so a name present in both
    // tables is described as the former.
    if (net != nullptr)
        return name + " is a " + (net->m_kind == SYM_PLACE ? "place" : "transition") + ", not a " + wanted;
    const Symbol* symbol = FindSymbol(g_symbols, name);
    if (symbol == nullptr) return std::string("undeclared ") + wanted + " " + name;
    switch (symbol->m_kind) {
    case SYM_TYPE: return name + " is a type, not a " + wanted;
    case SYM_KEYWORD: return name + " is a keyword, not a " + wanted;
    case SYM_CONST: return name + " is a constant of " + TypeName(symbol->m_id);
    case SYM_VAR: return name + " is a variable of type " + TypeName(symbol->m_id);
    }
    return "";
}

// The last variable named in the text before `end` whose type is a record
// (wantArray false) or an array.
std::string LastCompound(const std::string& text, size_t end, bool wantArray) {
    // Runs the shared tokenizer again, which overwrites its input and lexeme. That is harmless to
    // the messages being explained, as each entry of g_captured refers to a copy of its text.
    SetInput(std::string_view(text).substr(0, std::min(end, text.size())));
    std::string found;
    // An empty lexeme marks the end of the text.
    for (Next(); !g_lexeme.empty(); Next()) {
        const Symbol* symbol = FindSymbol(g_symbols, g_lexeme);
        if (symbol == nullptr || symbol->m_kind != SYM_VAR) continue;
        const Type* type = TypeOf(symbol->m_id);
        // Each match replaces the one before, so for two records r and s in "r.a = 1; s" the
        // answer is s, the one nearest the message.
        if (type != nullptr && !type->IsScalar() && type->IsArray() == wantArray) found = g_lexeme;
    }
    return found;
}

// The place whose type an item is read in: the arc's, or the place's own.
int32_t ItemPlace(const Captured& captured) {
    // A site with a place is the place's own declaration and wins over the slot. Callers must test
    // for -1 before they index g_places.
    if (captured.site.m_place >= 0) return captured.site.m_place;
    Slot slot;
    if (captured.site.m_transition >= 0 && captured.site.m_alternative >= 0 &&
        FindSlot(captured.site.m_transition, captured.site.m_alternative, captured.site.m_slot, slot))
        return slot.place;
    return -1;
}

// The alternative that "~~" cut short, and how many of its slots it has.
struct ShortAlternative {
    // Counted from 0, as FindSlot takes it.
    size_t alternative = 0;
    size_t filled = 0;
};

// Appends one count for each input arc, the condition and each output arc, so counts must come in
// empty; its size afterwards is the number of lines a full alternative has. The condition's entry
// is there even without arcs, so the maximum below has something to look at.
ShortAlternative FindShort(const Transition& transition, std::vector<size_t>& counts) {
    for (const Arc* arc : transition.m_inputArcs) counts.push_back(arc->m_tags.size());
    counts.push_back(transition.m_conditions.size());
    for (const Arc* arc : transition.m_outputArcs) counts.push_back(arc->m_tags.size());
    // Lines fill the slots in order, so the slots that got a text for the last alternative have
    // the highest count. With counts 2, 2, 1, 1 there are 2 groups, the short alternative is
    // number 1, and 2 of its 4 slots are filled.
    const size_t groups = *std::max_element(counts.begin(), counts.end());
    return {groups - 1, static_cast<size_t>(std::count(counts.begin(), counts.end(), groups))};
}

// The line of the last text of the short alternative.
int64_t ShortGroupLine(size_t index) {
    const Transition& transition = *g_transitions[index];
    std::vector<size_t> counts;
    const ShortAlternative cut = FindShort(transition, counts);
    Slot slot;
    // Slots count from 0, so the last filled one is filled - 1. If it cannot be found, the
    // transition's own line serves.
    if (cut.filled > 0 && FindSlot(index, cut.alternative, cut.filled - 1, slot)) return SlotLine(slot, 0);
    return transition.m_line;
}

std::string ShortGroup(size_t index) {
    const Transition& transition = *g_transitions[index];
    std::vector<size_t> counts;
    const auto [alternative, filled] = FindShort(transition, counts);
    // The lines are read into the slots in order, so which line went where
    // shows a forgotten line (most often the empty condition) at once.
    std::string read;
    // Walks the filled slots and adds to the message, for each, the line it came from and the role
    // it was given.
    for (size_t k = 0; k < filled; ++k) {
        Slot slot;
        if (!FindSlot(index, alternative, k, slot)) break;
        const std::string context = SlotContext(slot);
        // Keeps what follows the last comma and space of the context, the + 2 stepping over those
        // two characters.
        read += std::string(k == 0 ? "; line " : ", line ") + std::to_string(SlotLine(slot, 0)) +
                " is read as the " + context.substr(context.rfind(", ") + 2);
    }
    // For counts 2, 2, 1, 1 with one input arc this begins "alternative 1 has 2 of its 4 lines (1
    // input tag, the condition, 2 output tags)".
    return "alternative " + std::to_string(alternative) + " has " + std::to_string(filled) + " of its " +
           std::to_string(counts.size()) + " lines (" + Plural(transition.m_inputArcs.size(), "input tag") +
           ", the condition, " + Plural(transition.m_outputArcs.size(), "output tag") + ")" + read +
           "; add the missing lines (an empty line is the condition that always holds), or close the "
           "alternative with ~ before ~~ to leave the slots after them empty";
}

// The captured text from the lexeme the message is about.
std::string_view FromLexeme(const Captured& captured) {
    // substr throws for a start beyond the end, hence the min; a position at the end gives an
    // empty view. The view points into the text the entry shares, so it must not outlive the
    // entry.
    return std::string_view(captured.Input()).substr(std::min(captured.position, captured.Input().size()));
}

// Whether the message came from a tag of an arc, and from an output tag.
bool InTag(const Captured& captured, bool& output) {
    // output is set only when the answer is true; on false it keeps the caller's value. A message
    // from loading, from no slot at all or from a condition is not in a tag.
    Slot slot;
    if (captured.loading || captured.site.m_transition < 0 || captured.site.m_alternative < 0 ||
        !FindSlot(captured.site.m_transition, captured.site.m_alternative, captured.site.m_slot, slot) ||
        slot.condition)
        return false;
    output = !slot.input;
    return true;
}

bool StartsComment(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    // Only the start counts, after blanks and control characters: "  // x" is a comment, "a # b"
    // is not.
    return text.substr(0, 1) == "#" || text.substr(0, 2) == "//";
}

// Whether a line the message is about was written as a comment, which the
// language does not have: the line being read, the lexeme, or a text of the
// transition being read (a comment line in a body takes a slot).
bool AboutComment(const Captured& captured) {
    if (StartsComment(FromLexeme(captured))) return true;
    if (captured.loading && StartsComment(captured.Input())) return true;
    // A comment line in the place section is taken as a declaration, so its text turns up as the
    // name of a place.
    if (captured.site.m_place >= 0 && static_cast<size_t>(captured.site.m_place) < g_places.size())
        return StartsComment(g_places[captured.site.m_place]->GetName());
    // The last transition is the one being read only while loading; during assembly it would be
    // unrelated to the message.
    if (!captured.loading || g_transitions.empty()) return false;
    const Transition& transition = *g_transitions.back();
    if (StartsComment(transition.GetName())) return true;
    // Looks through the texts read so far, not just the latest: a comment line that took a slot
    // shifts the lines after it, and the failure may show up only further down.
    for (const std::string& condition : transition.m_conditions)
        if (StartsComment(condition)) return true;
    for (const auto* arcs : {&transition.m_inputArcs, &transition.m_outputArcs})
        for (const Arc* arc : *arcs)
            for (const std::string& tag : arc->m_tags)
                if (StartsComment(tag)) return true;
    return false;
}

// The general answer, given whenever AboutComment holds and no more exact advice came first.
constexpr const char* kNoComments =
    "the language has no comments: a line starting with # or // is read as what its place in the file "
    "expects; delete it";

// Says in plain words what a terse message of the simulator means.
std::string Explain(const Captured& captured) {
    // The comparisons below are with the simulator's exact wording, odd spelling included; if a
    // message is reworded there, its explanation is lost here. Order matters as well, since the
    // exact cases stand before the general ones. An empty result means there is nothing to add.
    const std::string& text = captured.text;
    // Cuts the given ending off by its length alone, so it may be called only after EndsWith has
    // confirmed that ending.
    const auto head = [&](std::string_view tail) { return text.substr(0, text.size() - tail.size()); };
    bool output = false;
    // Must come before the AboutComment test, which is true for this lexeme too and would give the
    // less exact advice to delete the whole line.
    if (text == ", expected" && StartsComment(FromLexeme(captured)))
        return "the language has no comments: delete the text from // or #; the items of a tag are "
               "variables and constants separated by commas, and an output tag's statements follow a ;";
    if (AboutComment(captured)) return kNoComments;
    if (text == ") expected" && !captured.loading) {
        // For "if (x = 1)" the parser stops at the = where it wants a closing parenthesis. The
        // second comparison keeps == out.
        const std::string_view rest = FromLexeme(captured);
        if (rest.substr(0, 1) == "=" && rest.substr(0, 2) != "==")
            return "== compares; = assigns only as a statement, so the condition of if is written "
                   "as in if (x == 1)";
    }
    // The same message gets different advice: in an input tag computed values have no place, in an
    // output tag a statement after the semicolon can supply them.
    if (text == ", expected" && InTag(captured, output)) {
        if (!output) return "the items of an input tag are variables and constants separated by commas";
        return "the items of a tag are variables and constants separated by commas; to add a computed "
               "value, name a variable and set it after ;, as in v; v = n + 1;";
    }
    if (text == "= expected") {
        // What stands in place of the = tells the mistake: "x == 1;" is a comparison used as a
        // statement, while "x.a" or "x[0]" treats a scalar as a record or an array.
        const std::string_view rest = FromLexeme(captured);
        if (rest.substr(0, 2) == "==") return "a statement assigns with =; == compares";
        if (rest.substr(0, 1) == "." || rest.substr(0, 1) == "[")
            return "a variable of a scalar type (a number, bool, an enumeration) has no fields and no elements";
    }
    if (text == "( expected" && InTag(captured, output))
        return "the condition of if and the like is written in parentheses, as in if (n > 0) n = 0;";
    if (EndsWith(text, " : undefined type")) {
        const std::string name = head(" : undefined type");
        // Searches for a type that differs only in case, so that with Colour declared, "colour" is
        // answered by naming Colour.
        for (const auto& [other, symbol] : g_symbols)
            if (symbol.m_kind == SYM_TYPE && SameIgnoringCase(other, name))
                return "no type " + name + " is declared; names are case-sensitive: is " + other + " meant?";
        return "no type " + name +
               " is declared (the built-in types are int, uint and bool; the others are declared under type)";
    }
    if (EndsWith(text, " is not a IDENTITY")) {
        const std::string item = head(" is not a IDENTITY");
        // No text before the ending means the line ran out where a name had to follow.
        return item.empty() ? "a name is missing at the end of the line"
                            : "a name is expected here; a name starts with a letter or _";
    }
    if (EndsWith(text, " : invalid token")) {
        const std::string item = head(" : invalid token");
        // May be -1, in which case the type is shown as "?" and the tests below leave the place
        // alone.
        const int32_t place = ItemPlace(captured);
        const std::string placeType = place >= 0 ? g_places[place]->GetTypeName() : "?";
        // Constants go before the general name test, because WhatNameIs would give the constant's
        // type but not the type the place holds, and the clash is between the two.
        const Symbol* symbol = FindSymbol(g_symbols, item);
        if (symbol != nullptr && symbol->m_kind == SYM_CONST)
            return item + " is a constant of " + TypeName(symbol->m_id) + ", the place holds " + placeType;
        if (IsName(item)) return WhatNameIs(item, "variable");
        // Applies only if the place's type is known and is a record or an array; for a scalar
        // place the brace goes on to the answers below.
        if (item == "{" && place >= 0 && TypeOf(g_places[place]->GetTypeId()) != nullptr &&
            !TypeOf(g_places[place]->GetTypeId())->IsScalar()) {
            // An input tag can only bind, so the advice is to compare in the condition; elsewhere
            // the token can be built by statements.
            if (InTag(captured, output) && !output)
                return "records and arrays have no literals; bind a variable of type " + placeType +
                       " and compare its fields in the condition, as in r with r.a == 1";
            return "records and arrays have no literals; build the token through a variable and "
                   "statements, as in r; r.a = 1; r.b = 2;";
        }
        // An opening parenthesis in an input tag, say, is taken for the start of an expression. A
        // digit or a minus sign starts a number, which goes on to the last answer: 7 is no value
        // of a bool place.
        if (InTag(captured, output) && !output && !std::isdigit(static_cast<unsigned char>(item[0])) &&
            item[0] != '-')
            return "the items of an input tag are variables or constants, not expressions; bind a "
                   "variable and compare in the condition, as in v with the condition v == (p + 1) % 3";
        return item + " is no value of the place's type " + placeType;
    }
    if (EndsWith(text, " : type not match")) {
        const std::string item = head(" : type not match");
        const Symbol* symbol = FindSymbol(g_symbols, item);
        // Both the variable's symbol and the place are needed to name the two types; lacking
        // either, no explanation is given.
        const int32_t place = ItemPlace(captured);
        if (symbol != nullptr && place >= 0)
            return item + " is a variable of type " + TypeName(symbol->m_id) + ", the place holds " +
                   g_places[place]->GetTypeName();
        return "";
    }
    if (EndsWith(text, " : var expected")) return WhatNameIs(head(" : var expected"), "variable");
    if (EndsWith(text, " unexpected")) {
        const std::string item = head(" unexpected");
        // As above, nothing before the ending means that the text ended where an operand was due.
        if (item.empty()) return "an operand is missing at the end";
        if (IsName(item)) return WhatNameIs(item, "variable or constant");
        return "an operand is missing before " + item;
    }
    if (text == ". expected") {
        // Searches only the text before the offending lexeme: in "r = 1" with a record r, the
        // message comes at the = and the search finds r. The lookup below cannot fail, as
        // LastCompound returns only names it found among the symbols.
        const std::string record = LastCompound(captured.Input(), captured.position, false);
        if (!record.empty())
            return record + " is a record of type " + TypeName(FindSymbol(g_symbols, record)->m_id) +
                   ": name one of its fields, as in " + record + ".field";
    }
    if (text == "[ expected") {
        // The same search as for records, but for the last array.
        const std::string array = LastCompound(captured.Input(), captured.position, true);
        if (!array.empty())
            return array + " is an array of type " + TypeName(FindSymbol(g_symbols, array)->m_id) +
                   ": index it, as in " + array + "[0]";
    }
    if (EndsWith(text, " is not a place")) {
        const std::string name = head(" is not a place");
        // The message already rules out a place, so a name found in this table is reported as a
        // transition.
        const Symbol* net = FindSymbol(g_netNames, name);
        if (net != nullptr) return name + " is a transition";
        const Symbol* symbol = FindSymbol(g_symbols, name);
        if (symbol != nullptr) return WhatNameIs(name, "place");
        return "no place " + name + " is declared above the transition section";
    }
    if (text == ": expected" && !g_transitions.empty()) {
        const std::string& name = g_transitions.back()->GetName();
        // A section keyword read as a transition's name means that another section follows the
        // transitions, which are read to the end of the file.
        if (IsSectionWord(name))
            return "the transition section must come last: " + name +
                   " after it is read as the name of a transition";
        return "a transition starts with a line NAME : inputs ; outputs ;";
    }
    // The emptiness test protects the calls of back(): these messages are explained by the
    // transition being read, the last one in the list.
    if (!g_transitions.empty() && (text == "~ expected" || text == "unexpected end of input")) {
        const Transition& transition = *g_transitions.back();
        if (text == "unexpected end of input")
            return "the file ends inside transition " + transition.GetName() + "; end it with ~~";
        // One line for each arc and one for the condition: two input arcs and one output arc make
        // 4.
        const size_t lines = transition.m_inputArcs.size() + transition.m_outputArcs.size() + 1;
        // Alternatives are numbered from 0, so the one being read is one less than the number of
        // conditions.
        return "each alternative of " + transition.GetName() + " has " + std::to_string(lines) +
               " lines; end alternative " + std::to_string(transition.m_conditions.size() - 1) +
               " with ~ or the transition with ~~";
    }
    if (text.rfind("Line ", 0) == 0 && EndsWith(text, ": Parse type fail"))
        return "the line is no type declaration, which starts with enum, object or array; "
               "is it above its section's keyword?";
    if (EndsWith(text, " : check fail") && captured.site.m_transition >= 0)
        return ShortGroup(static_cast<size_t>(captured.site.m_transition));
    if (EndsWith(text, " : type parse fail") && captured.site.m_place >= 0) {
        const std::string& type = g_places[captured.site.m_place]->GetTypeName();
        if (type.empty()) return "the line gives no type after the place's name";
        return type + " is not a declared type";
    }
    return "";
}

// Where a message written during assembly points: the line of its lexeme in
// the slot's text, or the declaration of the place or transition.
int64_t AssemblyLine(const Captured& captured, std::string& context) {
    // Returns 0 if the site names neither a place nor a transition; RunCheck then prints no line
    // number. context is filled in for FromCaptured, which appends it in parentheses.
    const AssemblySite& site = captured.site;
    if (site.m_place >= 0 && static_cast<size_t>(site.m_place) < g_places.size()) {
        context = "place " + g_places[site.m_place]->GetName();
        return g_places[site.m_place]->GetLine();
    }
    if (site.m_transition < 0 || static_cast<size_t>(site.m_transition) >= g_transitions.size()) return 0;
    const Transition& transition = *g_transitions[site.m_transition];
    Slot slot;
    if (site.m_alternative < 0 || !FindSlot(site.m_transition, site.m_alternative, site.m_slot, slot)) {
        context = "transition " + transition.GetName();
        // An alternative cut short is easier to find at its last line than at the head of the
        // transition.
        if (EndsWith(captured.text, " : check fail")) return ShortGroupLine(site.m_transition);
        return transition.m_line;
    }
    context = SlotContext(slot);
    // The tokenizer's text is the slot's, or its statement part (the end of it).
    const std::string& whole = *slot.text;
    // The captured position counts from the start of the tokenizer's text. For the slot "v; v = n
    // + 1;" and its statement part " v = n + 1;" the sizes are 13 and 11, so base is 2 and the n
    // at 5 of the part is at 7 of the slot.
    const size_t base = EndsWith(whole, captured.Input()) ? whole.size() - captured.Input().size() : 0;
    return SlotLine(slot, base + captured.position);
}

// Builds the text as message, explanation, context in parentheses and tag in brackets, leaving out
// those that are empty or null.
Diagnostic FromCaptured(const Captured& captured, bool error, const std::string& message,
                        const char* tag = nullptr) {
    Diagnostic diagnostic;
    diagnostic.error = error;
    std::string context;
    if (captured.loading) {
        diagnostic.line = captured.line;
        // While loading, the transition is named only for messages that concern its body. A
        // section keyword taken as a name is left out, since calling it a transition would
        // contradict the explanation.
        if (!g_transitions.empty() && captured.text.find("Parse transition fail") == std::string::npos &&
            (captured.text == "~ expected" || captured.text == "unexpected end of input" ||
             EndsWith(captured.text, " is not a place") ||
             (captured.text == ": expected" && !IsSectionWord(g_transitions.back()->GetName())) ||
             captured.text == ", or ; expected"))
            context = "transition " + g_transitions.back()->GetName();
    } else {
        diagnostic.line = AssemblyLine(captured, context);
    }
    diagnostic.text = message;
    const std::string explanation = Explain(captured);
    if (!explanation.empty()) diagnostic.text += ": " + explanation;
    if (!context.empty()) diagnostic.text += " (" + context + ")";
    if (tag != nullptr) diagnostic.text += std::string(" [") + tag + "]";
    return diagnostic;
}

// Why the net file could not be read, as far as can be told afterwards.
std::string OpenProblem(const std::string& path) {
    struct stat info{};
    // errno has to be read before any other call can change it.
    if (stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? "there is no such file" : std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return "it is a directory";
    if (!S_ISREG(info.st_mode)) return "it is no regular file (a FIFO, a device or a socket), which is never read";
    // Non-blocking, as the reader opens it: a FIFO swapped in cannot hold us.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Reading the attributes needs no read permission on the file itself, so a refusal shows only
    // on opening. The descriptor serves no other purpose and is closed at once.
    if (fd < 0) return std::strerror(errno);
    close(fd);
    // The file can be opened by now, so no reason is given.
    return "";
}

// These lines report no cause. When a load fails with nothing else said, RunCheck supplies an
// error of its own.
bool IsProgress(const std::string& text) {
    return text == "Load Petri-Net done" || text == "Load Petri-Net fail";
}

// Turns the captured lines into diagnostics: two kinds become warnings and let the loop go on, any
// other line is an error and ends the reporting.
Diagnostics Interpret(const std::string& path) {
    Diagnostics diagnostics;
    bool failed = false;
    for (const Captured& captured : g_captured) {
        const std::string& text = captured.text;
        if (IsProgress(text) || failed) continue;
        if (text == path + " : cannot open") {
            const std::string problem = OpenProblem(path);
            HoldDiagnostic(diagnostics,
                           {0, true, "cannot open the file" + (problem.empty() ? "" : ": " + problem)});
            failed = true;
        } else if (text.rfind(path + " : larger than ", 0) == 0) {
            // The "cannot open" after it says nothing more.
            HoldDiagnostic(diagnostics, {0, true, "the file is " + text.substr(path.size() + 3) +
                                                      ", more than a net file may have"});
            failed = true;
        } else if (text.rfind("Warning : ", 0) == 0) {
            // 10 is the length of "Warning : ", which is dropped because RunCheck writes its own
            // prefix.
            HoldDiagnostic(diagnostics,
                           FromCaptured(captured, false,
                                        text.substr(10) + ", which an input arc of this alternative binds",
                                        "change-value"));
        } else if (EndsWith(text, " : place/transition name redefined")) {
            HoldDiagnostic(diagnostics, FromCaptured(captured, false, text + ": the later place takes the name",
                                                     "redefined-place"));
        } else {
            // The first line of a failure says what is wrong; the lines after
            // it only say where, which the diagnostic says already.
            HoldDiagnostic(diagnostics, FromCaptured(captured, true, text));
            failed = true;
        }
    }
    return diagnostics;
}

}  // namespace

// Diagnostics go through here rather than straight into the vector so that their memory is charged
// before it is taken. The size is read before the move, which may leave the text empty.
void HoldDiagnostic(Diagnostics& diagnostics, Diagnostic diagnostic) {
    g_heldCharge.Add(2 * sizeof(Diagnostic) + diagnostic.text.size());
    diagnostics.push_back(std::move(diagnostic));
}

int RunCheck(const ModeArgs& args) {
    // Entries of an earlier call go first, and only then is the charge for them set to zero.
    g_captured.clear();
    g_heldCharge.Set(0);
    const LineSink outer = g_lineSink;
    g_lineSink = Capture;
    // Must enclose LoadNet exactly, since Capture copies it to tell loading from assembly.
    g_loading = true;
    const bool loaded = LoadNet(args.path.c_str());
    g_loading = false;
    bool assembled = false;
    {
        // Lives to the end of this block, so it covers the assembly and nothing after it.
        const WithoutFiring noFiring;
        assembled = loaded && AssembleNet();
    }
    // Has to happen before Interpret, which loops over g_captured: a line still sent to Capture
    // would grow the vector under that loop.
    g_lineSink = outer;

    Diagnostics diagnostics = Interpret(args.path);
    // The checks need a complete net. Otherwise the branch below makes sure of at least one error,
    // so a net that did not load or assemble cannot end with status 0.
    if (assembled) {
        RunChecks(diagnostics);
    } else if (std::none_of(diagnostics.begin(), diagnostics.end(),
                            [](const Diagnostic& d) { return d.error; })) {
        // A type line that fails says nothing itself: the driver's line is all.
        HoldDiagnostic(diagnostics, {g_lineNo, true, "the net does not load"});
    }
    std::stable_sort(diagnostics.begin(), diagnostics.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });

    size_t errors = 0;
    size_t warnings = 0;
    for (const Diagnostic& diagnostic : diagnostics) {
        (diagnostic.error ? errors : warnings) += 1;
        std::string line = args.path;
        if (diagnostic.line > 0) line += ":" + std::to_string(diagnostic.line);
        line += diagnostic.error ? ": error: " : ": warning: ";
        line += diagnostic.text;
        WriteLine(line);
    }
    if (errors == 0 && warnings == 0)
        WriteLine(args.path + ": no problems found");
    else
        WriteLine(args.path + ": " + Plural(errors, "error") + ", " + Plural(warnings, "warning"));
    // The exit status: 1 for any error, 1 for warnings alone under --strict, otherwise 0.
    if (errors > 0) return 1;
    return warnings > 0 && args.Has("--strict") ? 1 : 0;
}
