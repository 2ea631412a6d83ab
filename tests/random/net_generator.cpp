// Builds a random net top down: types, variables of every type, places with
// initial tokens, then transitions whose tags only name what they may name.
// The choices come from one seeded generator of its own, so a seed gives the
// same net on every platform and with every standard library.
#include "tests/random/net_generator.h"

#include <algorithm>
#include <cstdlib>

namespace {

enum class Kind { Int, Uint, Bool, Enum, Record, Array };

struct TypeInfo {
    std::string m_name;
    Kind m_kind = Kind::Int;
    std::vector<std::string> m_constants;  // Enum, Bool
    std::vector<std::string> m_fields;     // Record
    uint32_t m_length = 0;                 // Array
};

struct VarInfo {
    std::string m_name;
    int m_type = 0;
};

struct PlaceInfo {
    std::string m_name;
    int m_type = 0;
    int m_tokens = 0;  // initial tokens
};

// What an inscription may read: variables that hold a token by now.
struct Scope {
    std::vector<int> m_vars;

    bool Has(int v) const { return std::find(m_vars.begin(), m_vars.end(), v) != m_vars.end(); }
    void Add(int v) {
        if (!Has(v)) m_vars.push_back(v);
    }
};

// In finite mode every stored value is reduced modulo this, so tokens take
// few values and state spaces stay small.
constexpr uint32_t kFiniteValues = 4;
enum Feature {
    OddEnumSize,
    OddTrailer,
    OddRecordSize,
    OddArrayLength,
    OddName,
    OddNumber,
    LongChain,
    ChainedComparison,
    DeepParentheses,
    OddIndex,
    IgnoredInputText,
    TrailingGuardText,
    NoArcs,
    TildeAfterHeader,
    ContinuedLines,
    EarlyClose,
    OddPlaceName,
    ManyTokens,
    OddBlanks,
    CrLf,
    BlankLines,
    BareTypes,
    SplitSections,
    FeatureCount
};

// Bounds the recursion of the expression builder (and so the depth of the
// nets it writes, apart from the deliberately deep hostile ones).
constexpr int kMaxExprDepth = 3;

class Generator {
public:
    Generator(uint64_t seed, const RandomNetOptions& options) : m_state(seed), m_options(options) {
        // Mix the seed so that neighbouring seeds start far apart.
        Next64();
        Next64();
        // One net in so many gets a few odd features.
        if (Chance(std::min(100, m_options.m_hostile * 4)))
            for (int n = Between(1, 3); n > 0; --n) m_odd |= 1u << Below(FeatureCount);
    }

    std::string Build();

private:
    uint64_t Next64() {
        // splitmix64
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); 0 when n is 0.
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next64() % n); }
    // Uniform in [lo, hi].
    int Between(int lo, int hi) { return hi <= lo ? lo : lo + static_cast<int>(Below(hi - lo + 1)); }
    bool Chance(int percent) { return static_cast<int>(Below(100)) < percent; }
    // Each odd feature is switched on for a whole net, with the hostile
    // chance, and then shows in some of the places it can appear.
    bool Odd(int feature) { return (m_odd & (1u << feature)) != 0 && Chance(25); }
    template <typename T>
    const T& Pick(const std::vector<T>& v) {
        return v[Below(static_cast<uint32_t>(v.size()))];
    }

    bool IsScalar(int t) const { return m_types[t].m_kind != Kind::Record && m_types[t].m_kind != Kind::Array; }
    bool IsEnum(int t) const { return m_types[t].m_kind == Kind::Enum || m_types[t].m_kind == Kind::Bool; }

    void MakeTypes();
    void MakeVars();
    void MakePlaces();
    std::string Transition(int index);

    std::string Number();
    std::string Literal(int type);
    std::string Constant();
    std::vector<int> VarsOf(int type, const Scope* scope) const;

    std::string Factor(int depth, const Scope& scope);
    std::string Product(int depth, const Scope& scope);
    std::string Sum(int depth, const Scope& scope);
    std::string Relation(int depth, const Scope& scope);
    std::string Expression(int depth, const Scope& scope);
    // The value reduced to `values` of them from `base` on, when finite.
    std::string Bounded(const std::string& value, uint32_t values, int base = 0);
    std::string Assign(int var, Scope& scope, int depth);
    std::string OutputTag(int place, int items, Scope& scope);
    std::string InputTag(int place, int items, Scope& bound);
    void JoinTags(const std::vector<int>& in, std::vector<std::string>& tags, std::string& guard, Scope& bound);
    std::string Guard(const Scope& bound);
    std::string Conjunction(const Scope& bound);
    std::string Term(const Scope& bound);
    std::string Spaced(const std::string& line);

    uint64_t m_state;
    RandomNetOptions m_options;
    std::vector<TypeInfo> m_types;
    std::vector<VarInfo> m_vars;
    std::vector<PlaceInfo> m_places;
    std::vector<std::string> m_typeLines;
    std::vector<std::string> m_varLines;
    std::vector<std::string> m_placeLines;
    bool m_oddBlanks = false;
    uint32_t m_odd = 0;  // the odd features of this net
};

std::string Join(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

void Generator::MakeTypes() {
    m_types.push_back({"int", Kind::Int, {}, {}, 0});
    m_types.push_back({"uint", Kind::Uint, {}, {}, 0});
    m_types.push_back({"bool", Kind::Bool, {"false", "true"}, {}, 0});
    if (m_options.m_scalar) return;
    const int count = Between(0, m_options.m_maxTypes);
    for (int i = 0; i < count; ++i) {
        TypeInfo type;
        type.m_name = "T" + std::to_string(i);
        int kind = m_options.m_records ? static_cast<int>(Below(3)) : 0;
        if (kind == 0) {
            type.m_kind = Kind::Enum;
            int constants = Between(1, 4);
            if (Odd(OddEnumSize)) constants = Chance(30) ? 0 : Between(5, 40);
            for (int c = 0; c < constants; ++c) type.m_constants.push_back("c" + std::to_string(i) + "_" + std::to_string(c));
            std::string line = "enum " + type.m_name + " { " + Join(type.m_constants, ", ");
            if (!type.m_constants.empty() && Odd(OddTrailer)) line += ",";
            line += " };";
            if (Odd(OddTrailer)) line += " ignored after the end";
            m_typeLines.push_back(line);
        } else if (kind == 1) {
            type.m_kind = Kind::Record;
            const int fields = Odd(OddRecordSize) ? Between(0, 12) : Between(1, 3);
            std::string line = "object " + type.m_name + " {";
            int f = 0;
            while (f < fields) {
                // Fields come in groups of one type and one or more names.
                const int group = std::min(fields - f, Between(1, 2));
                const int fieldType = static_cast<int>(Below(static_cast<uint32_t>(m_types.size())));
                line += " " + m_types[fieldType].m_name;
                for (int g = 0; g < group; ++g, ++f) {
                    type.m_fields.push_back("f" + std::to_string(f));
                    line += (g > 0 ? ", " : " ") + type.m_fields.back();
                }
                line += ";";
            }
            line += " };";
            m_typeLines.push_back(line);
        } else {
            type.m_kind = Kind::Array;
            type.m_length = Odd(OddArrayLength) ? (Chance(50) ? 0 : 1000 + Below(100000)) : Between(1, 6);
            const int element = static_cast<int>(Below(static_cast<uint32_t>(m_types.size())));
            m_typeLines.push_back("array " + type.m_name + " " + m_types[element].m_name + "[" +
                                  std::to_string(type.m_length) + "];");
        }
        m_types.push_back(type);
    }
}

void Generator::MakeVars() {
    // Enough variables of every type for several fresh bindings per alternative.
    for (int t = 0; t < static_cast<int>(m_types.size()); ++t) {
        const int count = (m_options.m_scalar && t == 0) ? Between(4, 8) : Between(2, 4);
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            VarInfo var;
            var.m_name = "v" + std::to_string(m_vars.size());
            if (Odd(OddName)) var.m_name = "_" + std::string(Chance(20) ? 100 : 3, 'x') + var.m_name;
            var.m_type = t;
            names.push_back(var.m_name);
            m_vars.push_back(var);
        }
        m_varLines.push_back(m_types[t].m_name + " " + Join(names, ", ") + ";");
    }
}

std::vector<int> Generator::VarsOf(int type, const Scope* scope) const {
    std::vector<int> out;
    for (int v = 0; v < static_cast<int>(m_vars.size()); ++v) {
        if (m_vars[v].m_type != type) continue;
        if (scope != nullptr && !scope->Has(v)) continue;
        out.push_back(v);
    }
    return out;
}

std::string Generator::Number() {
    if (m_options.m_finite) return std::to_string(m_options.m_valueBase + static_cast<int>(Below(kFiniteValues)));
    if (Odd(OddNumber)) {
        static const char* const kOdd[] = {"4294967295", "2147483648", "0x1f", "0xFFFFFFFF", "12ab",
                                           "0X1F",       "007",        "1.5",  "4294967296", "99999999999"};
        return kOdd[Below(sizeof kOdd / sizeof kOdd[0])];
    }
    return std::to_string(Chance(80) ? Below(10) : Below(1000));
}

// A literal of a scalar type, or "" when the type has none.
std::string Generator::Literal(int type) {
    const TypeInfo& info = m_types[type];
    if (info.m_kind == Kind::Int || info.m_kind == Kind::Uint) return Number();
    if (IsEnum(type) && !info.m_constants.empty()) return Pick(info.m_constants);
    return "";
}

std::string Generator::Constant() {
    std::vector<std::string> all;
    for (const TypeInfo& type : m_types)
        if (IsEnum(static_cast<int>(&type - m_types.data())))
            for (const std::string& c : type.m_constants) all.push_back(c);
    return all.empty() ? "1" : Pick(all);
}

std::string Generator::Factor(int depth, const Scope& scope) {
    const uint32_t choice = Below(depth > 0 ? 7 : 5) + (depth > 0 && Chance(30) ? 2 : 0);
    switch (choice) {
    case 0: return Number();
    case 1: return Constant();
    case 2:
    case 3:
    case 4: {
        // A variable: a scalar itself, a field of a record, an element of an array.
        if (scope.m_vars.empty()) return Number();
        const VarInfo& var = m_vars[Pick(scope.m_vars)];
        const TypeInfo& type = m_types[var.m_type];
        if (type.m_kind == Kind::Record) {
            if (type.m_fields.empty()) return Number();
            return var.m_name + "." + Pick(type.m_fields);
        }
        if (type.m_kind == Kind::Array) {
            std::string index = std::to_string(Below(std::max<uint32_t>(type.m_length, 1)));
            if (depth > 0 && Chance(30)) index = Sum(depth - 1, scope);
            return var.m_name + "[" + index + "]";
        }
        return var.m_name;
    }
    case 5:
    case 6: {
        static const char* const kUnary[] = {"-", "!", "~", "+"};
        return kUnary[Below(4)] + Factor(depth - 1, scope);
    }
    default: return "(" + Expression(depth - 1, scope) + ")";
    }
}

std::string Generator::Product(int depth, const Scope& scope) {
    static const char* const kOps[] = {" * ", " / ", " % "};
    std::string out = Factor(depth, scope);
    for (int n = Chance(70) ? 0 : Between(1, 2); n > 0; --n) out += kOps[Below(3)] + Factor(depth, scope);
    return out;
}

std::string Generator::Sum(int depth, const Scope& scope) {
    static const char* const kOps[] = {" + ", " - ", " << ", " >> ", " & ", " | ", " ^ "};
    std::string out = Product(depth, scope);
    for (int n = Chance(60) ? 0 : Between(1, 2); n > 0; --n) out += kOps[Below(7)] + Product(depth, scope);
    if (Odd(LongChain)) {
        // A long flat chain.
        for (int n = Between(20, 200); n > 0; --n) out += kOps[Below(2)] + Factor(0, scope);
    }
    return out;
}

std::string Generator::Relation(int depth, const Scope& scope) {
    static const char* const kOps[] = {" < ", " > ", " <= ", " >= ", " == ", " != "};
    std::string out = Sum(depth, scope);
    if (Chance(60)) out += kOps[Below(6)] + Sum(depth, scope);
    if (Odd(ChainedComparison)) out += kOps[Below(6)] + Sum(depth, scope);  // a chained comparison
    return out;
}

std::string Generator::Expression(int depth, const Scope& scope) {
    if (depth < 0) return Number();
    std::string out = Relation(depth, scope);
    if (Chance(15)) out += " && " + Relation(depth, scope);
    if (Chance(10)) out += " || " + Relation(depth, scope);
    if (Odd(DeepParentheses)) {
        // Deep parentheses.
        const int levels = Between(10, 120);
        out = std::string(levels, '(') + out + std::string(levels, ')');
    }
    return out;
}

std::string Generator::Bounded(const std::string& value, uint32_t values, int base) {
    if (!m_options.m_finite) return value;
    const std::string reduced = "(" + value + ") % " + std::to_string(std::max<uint32_t>(values, 1));
    return base == 0 ? reduced : "(" + reduced + " + " + std::to_string(base) + ")";
}

// Statements that give `var` a value from what the scope holds; afterwards
// the variable holds a token.
std::string Generator::Assign(int var, Scope& scope, int depth) {
    const VarInfo& info = m_vars[var];
    const TypeInfo& type = m_types[info.m_type];
    std::string out;
    if (depth > 0 && Chance(15)) {
        const std::string condition = Expression(1, scope);
        Scope inner = scope;
        out = "if (" + condition + ") { " + Assign(var, inner, depth - 1) + " }";
        if (Chance(60)) {
            Scope other = scope;
            const std::string otherwise = Assign(var, other, depth - 1);
            // A single statement needs no braces; a store list does.
            out += otherwise.find(';') + 1 == otherwise.size() ? " else " + otherwise : " else { " + otherwise + " }";
        }
        // An if without an else may leave the variable without a token; an
        // item that adds it then adds a zero token, which is still sound.
        scope.Add(var);
        return out;
    }
    if (depth > 0 && Chance(10)) {
        out = "{ " + Assign(var, scope, depth - 1) + " ; }";
        return out;
    }
    if (type.m_kind == Kind::Record || type.m_kind == Kind::Array) {
        std::vector<int> sources = VarsOf(info.m_type, &scope);
        sources.erase(std::remove(sources.begin(), sources.end(), var), sources.end());
        if (!sources.empty() && Chance(40)) out += info.m_name + " = " + m_vars[Pick(sources)].m_name + "; ";
        const int stores = Between(type.m_kind == Kind::Record && type.m_fields.empty() ? 0 : 1, 3);
        for (int s = 0; s < stores; ++s) {
            std::string target;
            if (type.m_kind == Kind::Record) {
                if (type.m_fields.empty()) break;
                target = info.m_name + "." + Pick(type.m_fields);
            } else {
                std::string index = std::to_string(Below(std::max<uint32_t>(type.m_length, 1)));
                if (!m_options.m_finite && Chance(20)) index = Sum(1, scope);
                if (Odd(OddIndex)) index = std::to_string(type.m_length + Below(5));  // beyond the end
                target = info.m_name + "[" + index + "]";
            }
            out += target + " = " + Bounded(Sum(1, scope), kFiniteValues, m_options.m_valueBase) + "; ";
        }
        scope.Add(var);
        return out;
    }
    std::string value;
    if (IsEnum(info.m_type) && !type.m_constants.empty() && Chance(50)) {
        value = Pick(type.m_constants);
    } else {
        const bool isEnum = IsEnum(info.m_type);
        const uint32_t values = isEnum ? static_cast<uint32_t>(type.m_constants.size()) : kFiniteValues;
        value = Bounded(Expression(Chance(20) ? kMaxExprDepth - 1 : 1, scope), values,
                        isEnum ? 0 : m_options.m_valueBase);
    }
    out = info.m_name + " = " + value + ";";
    scope.Add(var);
    return out;
}

// An output tag adding `items` tokens to the place.
std::string Generator::OutputTag(int place, int items, Scope& scope) {
    const int type = m_places[place].m_type;
    std::vector<std::string> list;
    std::string statements;
    for (int i = 0; i < items; ++i) {
        const std::string literal = Literal(type);
        const std::vector<int> ready = VarsOf(type, &scope);
        const uint32_t choice = Below(3);
        if (choice == 0 && !literal.empty() && !m_options.m_scalar) {
            list.push_back(literal);
        } else if (choice == 1 && !ready.empty()) {
            list.push_back(m_vars[Pick(ready)].m_name);
        } else {
            const std::vector<int> all = VarsOf(type, nullptr);
            const int var = Pick(all);
            statements += " " + Assign(var, scope, 2);
            list.push_back(m_vars[var].m_name);
        }
    }
    if (Chance(10)) {
        // Statements whose effect only later tags can see.
        const std::vector<int> all = VarsOf(static_cast<int>(Below(static_cast<uint32_t>(m_types.size()))), nullptr);
        if (!all.empty()) statements += " " + Assign(Pick(all), scope, 1);
    }
    std::string out = Join(list, ", ");
    if (!statements.empty()) out += (out.empty() ? ";" : "; ") + statements.substr(1);
    return out;
}

// An input tag taking `items` tokens from the place: fresh variables bind,
// variables bound before match, literals take a token of that value.
std::string Generator::InputTag(int place, int items, Scope& bound) {
    const int type = m_places[place].m_type;
    std::vector<std::string> list;
    for (int i = 0; i < items; ++i) {
        std::vector<int> fresh;
        for (int v : VarsOf(type, nullptr))
            if (!bound.Has(v)) fresh.push_back(v);
        const std::vector<int> matches = VarsOf(type, &bound);
        const std::string literal = Literal(type);
        const uint32_t choice = m_options.m_scalar ? 0 : Below(10);
        if ((choice < 6 || (literal.empty() && matches.empty())) && !fresh.empty()) {
            const int var = Pick(fresh);
            bound.Add(var);
            list.push_back(m_vars[var].m_name);
        } else if (choice < 8 && !matches.empty()) {
            list.push_back(m_vars[Pick(matches)].m_name);
        } else if (!literal.empty()) {
            list.push_back(literal);
        } else if (!matches.empty()) {
            list.push_back(m_vars[Pick(matches)].m_name);
        } else {
            break;  // no variable left of this type and no literal: fewer items
        }
    }
    std::string out = Join(list, ", ");
    if (!out.empty() && Odd(IgnoredInputText)) out += "; whatever follows is ignored";
    return out;
}

// The tags of an alternative of two input arcs (m_joins): a token of the
// first place, then one value of the second, looked up by the first's
// variable, a literal, or a condition on the first's variable alone.
void Generator::JoinTags(const std::vector<int>& in, std::vector<std::string>& tags, std::string& guard, Scope& bound) {
    tags.push_back(InputTag(in[0], 1, bound));
    const uint32_t kind = Below(3);
    const int first = m_places[in[0]].m_type;
    const int second = m_places[in[1]].m_type;
    if (kind == 0 && first == second && !bound.m_vars.empty()) {
        tags.push_back(m_vars[bound.m_vars[0]].m_name);
        return;
    }
    const std::string literal = Literal(second);
    if (kind == 1 && !literal.empty()) {
        tags.push_back(literal);
        return;
    }
    const Scope before = bound;
    tags.push_back(InputTag(in[1], 1, bound));
    if (bound.m_vars.size() == before.m_vars.size() + 1 && !before.m_vars.empty())
        guard = "(" + m_vars[bound.m_vars.back()].m_name + " == " + Term(before) + ")";
}

// A word worked out from one bound variable the way an imported net's
// guards and outputs do: divided, reduced and scaled by constants, with
// folded constants, the edges of the words and now and then a variable
// divisor among them.
std::string Generator::Term(const Scope& bound) {
    static const char* const kConstants[] = {"0", "1", "2", "3", "4", "7", "2147483647", "4294967295"};
    auto constant = [&] { return std::string(kConstants[Chance(85) ? Below(6) : Below(8)]); };
    if (bound.m_vars.empty() || Chance(10)) return constant();
    const std::string v = m_vars[Pick(bound.m_vars)].m_name;
    const std::string c = constant();
    switch (Below(8)) {
    case 0: return v;
    case 1: return "(" + v + " / " + c + ")";
    case 2: return "(" + v + " % " + c + ")";
    case 3: return "(((" + v + " / " + c + ") + " + constant() + ") % " + c + ")";
    case 4: return "(" + v + " * " + c + " + " + constant() + ")";
    case 5: return "(" + constant() + " * " + c + " + (" + v + " % " + c + "))";
    case 6: return "(" + v + " " + (Chance(50) ? "/" : "%") + " " + m_vars[Pick(bound.m_vars)].m_name + ")";
    default: return "((" + v + " - " + c + ") / " + c + ")";
    }
}

std::string Generator::Conjunction(const Scope& bound) {
    static const char* const kOps[] = {" == ", " == ", " != ", " < ", " >= "};
    std::vector<std::string> conjuncts;
    for (int n = Between(2, 3); n > 0; --n) {
        // A bound variable alone, or divided by a constant, on one side:
        // what a step may look up.
        std::string left = Term(bound);
        if (!bound.m_vars.empty() && Chance(40))
            left = m_vars[Pick(bound.m_vars)].m_name + (Chance(50) ? "" : " / " + std::to_string(Between(1, 3)));
        std::string relation = "(" + left + kOps[Below(5)] + Term(bound) + ")";
        if (Chance(15)) relation = "(" + Term(bound) + ")";  // a word as a truth value
        conjuncts.push_back(relation);
    }
    return Join(conjuncts, " && ");
}

std::string Generator::Guard(const Scope& bound) {
    if (m_options.m_conjunctions > 0 && Chance(m_options.m_conjunctions)) return Conjunction(bound);
    if (Chance(40)) return "";
    std::string out = Expression(Chance(20) ? 2 : 1, bound);
    if (Odd(TrailingGuardText)) out += " trailing text";
    return out;
}

// Body lines of a transition: one slot per line; a slot may be continued
// over lines with a trailing backslash.
void AddSlot(std::vector<std::string>& lines, const std::string& text, bool split) {
    const size_t blank = text.find(' ', text.size() / 2);
    if (!split || blank == std::string::npos) {
        lines.push_back(text);
        return;
    }
    lines.push_back(text.substr(0, blank) + " \\");
    lines.push_back(text.substr(blank + 1));
}

std::string Generator::Transition(int index) {
    const std::string name = "t" + std::to_string(index);
    if (Odd(NoArcs)) return name + " : ;\n~~\n";  // no arcs, no alternatives

    int inputs = Between(1, m_options.m_maxArcs);
    if (m_options.m_joins > 0 && Chance(m_options.m_joins)) inputs = 2;
    int outputs = Between(0, m_options.m_maxArcs);
    std::vector<int> in, out;
    // Inputs mostly from places that start with tokens, so that many
    // transitions can fire at once.
    std::vector<int> marked;
    for (int p = 0; p < static_cast<int>(m_places.size()); ++p)
        if (m_places[p].m_tokens > 0) marked.push_back(p);
    for (int i = 0; i < inputs; ++i) {
        if (!marked.empty() && Chance(70)) in.push_back(Pick(marked));
        else in.push_back(static_cast<int>(Below(static_cast<uint32_t>(m_places.size()))));
    }
    const bool strict = m_options.m_finite ? !m_options.m_cycles : Chance(75);
    if (m_options.m_scalar) outputs = std::min(outputs, inputs - (strict ? 1 : 0));
    for (int i = 0; i < outputs; ++i) out.push_back(static_cast<int>(Below(static_cast<uint32_t>(m_places.size()))));

    std::vector<std::string> inNames, outNames;
    for (int p : in) inNames.push_back(m_places[p].m_name);
    for (int p : out) outNames.push_back(m_places[p].m_name);
    std::string text = name + " : " + Join(inNames, ", ") + " ; " + Join(outNames, ", ") + " ;\n";
    if (Odd(TildeAfterHeader)) text += "~\n";  // does nothing right after the header

    const int alternatives = Between(1, m_options.m_maxAlternatives);
    for (int a = 0; a < alternatives; ++a) {
        std::vector<std::string> lines;
        Scope bound;
        std::vector<int> items(in.size(), 0);
        int taken = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            // Mostly one item an arc, so that many transitions can fire.
            const uint32_t roll = Below(20);
            items[i] = m_options.m_scalar ? 1 : roll < 3 ? 0 : roll < 14 ? 1 : Between(2, m_options.m_maxItems);
            taken += items[i];
        }
        if (taken == 0) items[0] = taken = 1;
        std::vector<std::string> inTags;
        std::string guard;
        const bool join = m_options.m_joins > 0 && in.size() == 2 && Chance(m_options.m_joins);
        if (join) JoinTags(in, inTags, guard, bound);
        taken = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            if (!join) inTags.push_back(InputTag(in[i], items[i], bound));
            // Count what the tag really takes: it may hold fewer items.
            if (!inTags[i].empty()) {
                const std::string list = inTags[i].substr(0, inTags[i].find(';'));
                taken += 1 + static_cast<int>(std::count(list.begin(), list.end(), ','));
            }
        }
        // Every firing takes at least one token, so a firing that takes none
        // (which fires once a round for ever) only appears behind a false guard.
        bool takesNone = taken == 0;
        const bool split = Odd(ContinuedLines);
        for (const std::string& tag : inTags) AddSlot(lines, tag, split);
        AddSlot(lines, takesNone ? "0" : join ? guard : Guard(bound), split);

        // What the outputs may add: no more than taken, fewer when strict.
        int budget = std::max(0, taken - (strict ? 1 : 0));
        if (!m_options.m_finite && !strict && Chance(5)) budget += 1;  // a net that grows
        Scope scope = bound;
        for (size_t o = 0; o < out.size(); ++o) {
            int add = m_options.m_scalar ? 1 : static_cast<int>(Below(static_cast<uint32_t>(budget) + 1));
            add = std::min(add, budget);
            budget -= add;
            AddSlot(lines, OutputTag(out[o], add, scope), split);
        }
        // A group may be closed early when its last slots are empty.
        bool early = false;
        if (Odd(EarlyClose)) {
            while (!lines.empty() && lines.back().empty() && lines.size() > in.size() + 1) {
                lines.pop_back();
                early = true;
            }
        }
        for (const std::string& line : lines) text += line + "\n";
        if (early) text += "~\n";
        if (a + 1 < alternatives) {
            if (!early) text += "~\n";
        }
    }
    text += "~~\n";
    return text;
}

void Generator::MakePlaces() {
    const int count = Between(1, m_options.m_maxPlaces);
    std::vector<int> placeable;
    for (int t = 0; t < static_cast<int>(m_types.size()); ++t) {
        if (m_options.m_scalar && t != 0 && !Chance(10)) continue;
        if (IsEnum(t) && m_types[t].m_constants.empty() && !Odd(OddEnumSize)) continue;
        placeable.push_back(t);
    }
    for (int i = 0; i < count; ++i) {
        PlaceInfo place;
        place.m_name = "P" + std::to_string(i);
        place.m_type = Pick(placeable);
        if (m_options.m_scalar && Chance(70)) place.m_type = 0;
        if (Odd(OddPlaceName)) place.m_name = "Q" + m_types[Below(3)].m_name + std::to_string(i);
        if (Odd(OddPlaceName)) place.m_name = m_vars[Below(static_cast<uint32_t>(m_vars.size()))].m_name;
        m_places.push_back(place);

        int tokens = Between(0, m_options.m_maxTokens);
        if (Odd(ManyTokens)) tokens *= 3;
        m_places.back().m_tokens = tokens;
        Scope scope;
        std::vector<std::string> list;
        std::string statements;
        for (int k = 0; k < tokens; ++k) {
            const std::string literal = Literal(place.m_type);
            if (!literal.empty() && Chance(80)) {
                list.push_back(literal);
                continue;
            }
            const std::vector<int> all = VarsOf(place.m_type, nullptr);
            const int var = Pick(all);
            if (!scope.Has(var) || Chance(30)) statements += " " + Assign(var, scope, 1);
            list.push_back(m_vars[var].m_name);
        }
        std::string init = Join(list, ", ");
        if (!statements.empty()) init += "; " + statements.substr(1);
        // Duplicate names of places are legal; keep them unique so that
        // transitions reach every place.
        for (const PlaceInfo& other : m_places)
            if (&other != &m_places.back() && other.m_name == place.m_name) m_places.back().m_name += "_" + std::to_string(i);
        m_placeLines.push_back(m_places.back().m_name + " " + m_types[place.m_type].m_name + (init.empty() ? "" : " " + init));
    }
}

// Odd blanks: tabs, control characters and bytes above 127 separate lexemes too.
std::string Generator::Spaced(const std::string& line) {
    if (!m_oddBlanks) return line;
    static const char* const kBlanks[] = {"\t", "  ", "\x01", "\xC3\xA9", " \t "};
    std::string out;
    for (char c : line) {
        if (c == ' ' && Chance(25)) out += kBlanks[Below(5)];
        else out += c;
    }
    return out;
}

std::string Generator::Build() {
    MakeTypes();
    MakeVars();
    MakePlaces();
    m_oddBlanks = (m_odd & (1u << OddBlanks)) != 0;
    const bool crlf = (m_odd & (1u << CrLf)) != 0;
    const bool blankLines = (m_odd & (1u << BlankLines)) != 0;

    std::vector<std::string> lines;
    auto section = [&](const char* word, const std::vector<std::string>& decls) {
        if (decls.empty() && Chance(50)) return;
        lines.push_back(word);
        for (const std::string& decl : decls) {
            if (blankLines && Chance(30)) lines.push_back("");
            lines.push_back(Spaced(decl));
        }
    };
    // Lines before the first section word belong to the type section.
    if (!m_typeLines.empty() && (m_odd & (1u << BareTypes)) != 0) {
        for (const std::string& decl : m_typeLines) lines.push_back(Spaced(decl));
    } else {
        section("type", m_typeLines);
    }
    if ((m_odd & (1u << SplitSections)) != 0 && m_varLines.size() > 1) {
        // Sections may repeat: the variables in two parts around the places.
        const size_t half = m_varLines.size() / 2;
        section("var", std::vector<std::string>(m_varLines.begin(), m_varLines.begin() + half));
        section("var", std::vector<std::string>(m_varLines.begin() + half, m_varLines.end()));
    } else {
        section("var", m_varLines);
    }
    section("place", m_placeLines);
    const int transitions = Chance(5) ? 0 : Between(1, m_options.m_maxTransitions);
    std::string text = Join(lines, "\n") + "\n";
    if (transitions > 0 || Chance(50)) text += "transition\n";
    for (int t = 0; t < transitions; ++t) {
        const std::string body = Transition(t);
        // Odd blanks inside the body's texts, never in the ~ and ~~ lines.
        size_t start = 0;
        while (start < body.size()) {
            const size_t end = body.find('\n', start);
            const std::string line = body.substr(start, end - start);
            text += (line == "~" || line == "~~") ? line : Spaced(line);
            text += "\n";
            start = end + 1;
        }
    }
    if (crlf) {
        std::string out;
        for (char c : text) {
            if (c == '\n') out += '\r';
            out += c;
        }
        return out;
    }
    return text;
}

bool ParseInt(const std::string& text, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || parsed < 0 || parsed > 1000000) return false;
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

bool ParseRandomNetOptions(const std::vector<std::string>& args, RandomNetOptions& options, std::string& error) {
    struct Sized {
        const char* m_name;
        int RandomNetOptions::*m_field;
    };
    static const Sized kSized[] = {
        {"--places", &RandomNetOptions::m_maxPlaces},
        {"--transitions", &RandomNetOptions::m_maxTransitions},
        {"--tokens", &RandomNetOptions::m_maxTokens},
        {"--types", &RandomNetOptions::m_maxTypes},
        {"--alternatives", &RandomNetOptions::m_maxAlternatives},
        {"--arcs", &RandomNetOptions::m_maxArcs},
        {"--items", &RandomNetOptions::m_maxItems},
        {"--hostile", &RandomNetOptions::m_hostile},
        {"--conjunctions", &RandomNetOptions::m_conjunctions},
        {"--joins", &RandomNetOptions::m_joins},
        {"--value-base", &RandomNetOptions::m_valueBase},
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--finite") {
            options.m_finite = true;
        } else if (arg == "--cycles") {
            options.m_cycles = true;
        } else if (arg == "--scalar") {
            options.m_scalar = true;
        } else if (arg == "--no-records") {
            options.m_records = false;
        } else {
            const Sized* sized = nullptr;
            for (const Sized& s : kSized)
                if (arg == s.m_name) sized = &s;
            if (sized == nullptr) {
                error = "unknown option " + arg;
                return false;
            }
            int value = 0;
            if (i + 1 >= args.size() || !ParseInt(args[i + 1], value)) {
                error = arg + " needs a number";
                return false;
            }
            options.*(sized->m_field) = value;
            ++i;
        }
    }
    // Every net has a place and a transition's worth of arcs to work with.
    options.m_maxPlaces = std::max(options.m_maxPlaces, 1);
    options.m_maxArcs = std::max(options.m_maxArcs, 1);
    options.m_maxAlternatives = std::max(options.m_maxAlternatives, 1);
    return true;
}

std::string RandomNet(uint64_t seed, const RandomNetOptions& options) {
    RandomNetOptions sane = options;
    sane.m_maxPlaces = std::max(sane.m_maxPlaces, 1);
    sane.m_maxArcs = std::max(sane.m_maxArcs, 1);
    sane.m_maxAlternatives = std::max(sane.m_maxAlternatives, 1);
    return Generator(seed, sane).Build();
}
