// The modeller's questions against the plain reference on random nets with
// random properties: the property language's answer in each state.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "property/properties.h"
#include "reference_fixture.h"

namespace {

using namespace reference;

#ifdef __SANITIZE_ADDRESS__
constexpr uint64_t kSeeds = 30;  // per kind of net: the searches are slow there
#else
constexpr uint64_t kSeeds = 110;
#endif
// The plain reference looks at every state a few times over: bigger nets
// are left out.
constexpr size_t kMaxStates = 400;
// Properties tried per net, of which a few are asked.
constexpr int kCandidates = 24;

const char* KindWord(QuestionKind kind) {
    switch (kind) {
    case QuestionKind::Always: return "always";
    case QuestionKind::Find: return "find";
    case QuestionKind::Bound: return "bound";
    }
    return "?";
}

// One question and the reference's answer to it.
struct Asked {
    QuestionKind m_kind = QuestionKind::Always;
    Prop m_prop;
    Term m_term;
    Answer m_answer;
};

class PropertyReferenceCompareTest : public ReferenceNetTest {
protected:
    // The questions as the property language reads them: one alone as the
    // command line asks it, or several as the lines of a --properties file.
    std::unique_ptr<StateQuestions> Read(const std::vector<Asked>& asked, const Prop* accept) {
        PropertyRequest request;
        std::string text;
        auto written = [&](const Asked& a) {
            return a.m_kind == QuestionKind::Bound ? Text(a.m_term, m_net) : Text(a.m_prop, m_net);
        };
        if (asked.size() == 1) {
            request.m_kind = asked[0].m_kind;
            request.m_text = text = written(asked[0]);
        } else {
            request.m_file = (m_scratch / "properties").string();
            text = "# the generated questions\n\n";
            for (size_t q = 0; q < asked.size(); ++q)
                text += "q" + std::to_string(q) + ": " + KindWord(asked[q].m_kind) + " " + written(asked[q]) + "\n";
            std::ofstream(request.m_file, std::ios::binary) << text;
        }
        if (accept != nullptr) request.m_accept = Text(*accept, m_net);
        m_lines.clear();
        std::unique_ptr<StateQuestions> questions = ReadQuestions(request);
        EXPECT_NE(questions, nullptr) << text << (accept != nullptr ? "\naccept " + *request.m_accept : "") << "\n"
                                      << (m_lines.empty() ? "" : m_lines.back());
        return questions;
    }

    // The language's answer in every reference state is the reference's.
    void ExpectAnswersInEachState(const StateQuestions& questions, const std::vector<Asked>& asked,
                                  const Prop* accept, const std::vector<bool>& accepted, const std::string& where) {
        std::unique_ptr<QuestionAsker> asker = questions.MakeAsker();
        for (uint32_t n = 0; n < m_graph.m_states.size(); ++n) {
            const ReferenceView view(m_graph, n);
            const StateFacts facts = FactsOf(m_graph, accepted, n);
            if (accept != nullptr && m_graph.m_arcs[n].empty()) {
                EXPECT_EQ(asker->Accepted(view), accepted[n])
                    << where << ", state " << n << ", accept " << Text(*accept, m_net);
            }
            for (size_t q = 0; q < asked.size(); ++q) {
                if (asked[q].m_kind == QuestionKind::Bound) {
                    EXPECT_EQ(asker->Value(q, view), Evaluate(asked[q].m_term, m_graph.m_states[n]))
                        << where << ", state " << n << ": " << Text(asked[q].m_term, m_net);
                } else {
                    EXPECT_EQ(asker->Holds(q, view), Holds(asked[q].m_prop, m_net, facts))
                        << where << ", state " << n << ": " << Text(asked[q].m_prop, m_net);
                }
            }
            if (::testing::Test::HasFailure()) return;
        }
    }

};

// A net's questions: the property of proper ends on every other net (where
// it is not, `deadlock` is `dead`), properties to ask with the reference's
// answers, and a bound.
struct NetQuestions {
    bool m_accepting = false;
    Prop m_accept;
    std::vector<bool> m_accepted;  // per reference state
    std::vector<Asked> m_candidates;
    Asked m_bound;
};
NetQuestions MakeQuestions(const Graph& graph, const NetFacts& net, uint64_t seed) {
    NetQuestions questions;
    PropertyMaker maker(net, seed * 31 + 7);
    questions.m_accepting = seed % 2 == 1;
    if (questions.m_accepting) questions.m_accept = maker.Make(false);
    questions.m_accepted = AcceptedStates(graph, net, questions.m_accepting ? &questions.m_accept : nullptr);
    for (int c = 0; c < kCandidates; ++c) {
        Asked a;
        a.m_kind = c % 2 == 0 ? QuestionKind::Always : QuestionKind::Find;
        a.m_prop = maker.Make(true);
        a.m_answer = AnswerOf(graph, net, questions.m_accepted, a.m_kind, &a.m_prop, nullptr);
        questions.m_candidates.push_back(std::move(a));
    }
    questions.m_bound.m_kind = QuestionKind::Bound;
    questions.m_bound.m_term = maker.MakeTerm();
    questions.m_bound.m_answer =
        AnswerOf(graph, net, questions.m_accepted, QuestionKind::Bound, nullptr, &questions.m_bound.m_term);
    return questions;
}

// Every candidate and the bound, read from one file, asked of every state;
// and one alone, as the command line asks it.
TEST_F(PropertyReferenceCompareTest, TheLanguageAnswersEveryStateAsTheReference) {
    int nets = 0;
    for (const auto& [name, options] : WideNetKinds()) {
        for (uint64_t seed = 0; seed < kSeeds; ++seed) {
            if (!LoadReference(RandomNet(seed, options), kMaxStates)) continue;
            const std::string where = std::string(name) + " seed " + std::to_string(seed);
            const NetQuestions net = MakeQuestions(m_graph, m_net, seed);
            const Prop* accept = net.m_accepting ? &net.m_accept : nullptr;
            std::vector<Asked> asked = net.m_candidates;
            asked.push_back(net.m_bound);
            for (const std::vector<Asked>& some : {asked, std::vector<Asked>{asked[seed % asked.size()]}}) {
                const std::unique_ptr<StateQuestions> questions = Read(some, accept);
                if (questions == nullptr) return;
                ExpectAnswersInEachState(*questions, some, accept, net.m_accepted, where);
                if (HasFailure()) return;
            }
            ++nets;
        }
    }
    EXPECT_GE(nets, static_cast<int>(kSeeds) * 2);
}

}  // namespace
