// The net description file, read line by line in text mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "types/charged_bytes.h"

// The whole file is held in memory while it is read. A net written by hand or
// by a generator stays far below this (a million initial tokens take a few
// megabytes); the limit keeps a file named by mistake from filling memory
// before its first line is read.
constexpr size_t kMaxNetFileBytes = size_t{1} << 30;

enum class OpenResult {
    Read,
    CannotOpen,  // missing, no permission, not a regular file, a read error
    TooLarge,    // more than the limit's bytes
};

class NetFile {
public:
    // Reads the whole file. Only a regular file is read: a FIFO or a device
    // could block for ever or never end.
    OpenResult Open(const char* path, size_t maxBytes = kMaxNetFileBytes);
    // Reads the lines of a text instead, charged as a file's are.
    void Hold(std::string text);
    // The next line without its line end ("\n" or "\r\n"); false at the end.
    bool ReadLine(std::string& line);
    void Close();

private:
    std::string m_text;
    size_t m_pos = 0;
    ChargedBytes m_charge;      // for m_text, up to a gigabyte
    ChargedBytes m_lineCharge;  // for the copy of the line ReadLine last made
};

extern NetFile g_netFile;
extern std::string g_line;  // the line last read
extern int64_t g_lineNo;    // its 1-based number
