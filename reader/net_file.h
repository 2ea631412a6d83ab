// The net description file, read line by line in text mode.
#pragma once

#include <cstdint>
#include <string>

class NetFile {
public:
    // Reads the whole file; false when it cannot be opened or read (a missing
    // file, a directory, no permission, a read error).
    bool Open(const char* path);
    // The next line without its line end ("\n" or "\r\n"); false at the end.
    bool ReadLine(std::string& line);
    void Close();

private:
    std::string m_text;
    size_t m_pos = 0;
};

extern NetFile g_netFile;
extern std::string g_line;  // the line last read
extern int32_t g_lineNo;    // its 1-based number
