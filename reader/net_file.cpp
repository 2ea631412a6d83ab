#include "reader/net_file.h"

#include <cstdio>

NetFile g_netFile;
std::string g_line;
int32_t g_lineNo = 0;

bool NetFile::Open(const char* path) {
    m_text.clear();
    m_pos = 0;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    char buffer[1 << 16];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) m_text.append(buffer, got);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    if (!ok) m_text.clear();
    return ok;
}

bool NetFile::ReadLine(std::string& line) {
    if (m_pos >= m_text.size()) return false;
    size_t end = m_text.find('\n', m_pos);
    size_t next = end + 1;
    if (end == std::string::npos) {
        end = m_text.size();
        next = end;
    } else if (end > m_pos && m_text[end - 1] == '\r') {
        --end;  // "\r\n" ends a line like "\n"; a lone "\r" stays in the line
    }
    const size_t length = end - m_pos;
    if (line.capacity() > 4096 && length < line.capacity() / 2) {
        // A long line (a million initial tokens) would otherwise keep its
        // buffer alive in g_line for the rest of the run.
        std::string(m_text, m_pos, length).swap(line);
    } else {
        line.assign(m_text, m_pos, length);
    }
    m_pos = next;
    return true;
}

void NetFile::Close() {
    m_text.clear();
    m_text.shrink_to_fit();
    m_pos = 0;
}
