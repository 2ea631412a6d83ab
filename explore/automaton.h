// A Büchi automaton over the markings of a net, as the product search reads
// it: its transitions are labelled with conjunctions of atoms and negated
// atoms, each atom a property of one marking that a QuestionAsker answers
// (QuestionAsker::Atom). A run reads one marking on each transition and is
// accepted when it passes accepting states infinitely often.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AutomatonLiteral {
    uint32_t m_atom = 0;
    bool m_positive = true;
};

struct AutomatonEdge {
    uint32_t m_target = 0;
    // Every literal holds of the marking read; none: any marking.
    std::vector<AutomatonLiteral> m_label;
};

struct AutomatonState {
    bool m_accepting = false;
    std::vector<AutomatonEdge> m_edges;
};

struct BuchiAutomaton {
    // State 0 is the initial one.
    std::vector<AutomatonState> m_states;
    // Per atom, its text as the modeller wrote it, for the printed automaton.
    std::vector<std::string> m_atomTexts;
};
