// Every line the program writes goes through here: the text, a line feed, a flush.
#pragma once

#include <exception>
#include <string_view>

// Writes the line; throws WriteError when standard output does not take it.
void WriteLine(std::string_view text);

// A line that could not be written (a full disk, a closed standard output, a
// reader that left): nothing more can be reported, so the run stops at once.
// Caught only at the top, like OutOfMemory.
class WriteError : public std::exception {
public:
    explicit WriteError(int error) : m_error(error) {}
    const char* what() const noexcept override { return "write error"; }
    int Error() const { return m_error; }

private:
    int m_error;
};

// While false, WriteLine leaves its lines in the output buffer until
// FlushLines: a mode that writes millions of lines in one go (the listing of
// a large initial marking) then makes no system call per line.
extern bool g_flushEachLine;
// Writes out what the buffer holds; throws WriteError when it cannot.
void FlushLines();

// While set, WriteLine hands each line here instead of writing it; the
// inspector holds back the loading messages so that a DOT picture stays valid.
using LineSink = void (*)(std::string_view text);
extern LineSink g_lineSink;

// Writes the message line and returns false: the way every reader and
// compiler reports a failure to its caller.
inline bool Fail(std::string_view message) {
    WriteLine(message);
    return false;
}
