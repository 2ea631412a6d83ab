// The property language: properties of one marking, read and checked against
// the assembled net, and answered for the explorer's states through its
// question interface (explore/questions.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "explore/questions.h"

// What explore was asked: at most one of a property of the command line
// (--always, --find, --bound) and a file of named ones (--properties), and
// the property that makes a terminal state a proper end (--accept).
struct PropertyRequest {
    std::optional<QuestionKind> m_kind;  // of m_text
    std::string m_text;
    std::string m_file;  // empty: none
    std::optional<std::string> m_accept;
    std::string m_program = "petrinet-inspect";  // that names itself in the complaints
};

// A property given by a program rather than typed: named, of its kind.
struct NamedProperty {
    std::string m_name;
    QuestionKind m_kind = QuestionKind::Find;
    std::string m_text;
};
// For the assembled net: the questions of the list that can be read, in
// order; of each that cannot, `refused` holds (at its index) what is wrong,
// and it is left out. Writes nothing.
std::unique_ptr<StateQuestions> QuestionsOf(const std::vector<NamedProperty>& list, std::vector<std::string>& refused);

// For the assembled net: the questions, or null after one line that says
// what is wrong and where (the option or the file's line, and the column).
std::unique_ptr<StateQuestions> ReadQuestions(const PropertyRequest& request);
