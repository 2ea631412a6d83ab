// Every line the program writes goes through here: the text, a line feed, a flush.
#pragma once

#include <string_view>

void WriteLine(std::string_view text);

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
