#include "reader/net_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

NetFile g_netFile;
std::string g_line;
int64_t g_lineNo = 0;

namespace {

bool IsRegularFile(const struct stat& info) { return S_ISREG(info.st_mode); }

// Appends the rest of the file; false at a read error.
OpenResult ReadAll(int fd, size_t maxBytes, std::string& text, ChargedBytes& charge) {
    char buffer[1 << 16];
    for (;;) {
        // One byte past the limit tells a file that grew while being read.
        const size_t room = maxBytes - std::min(maxBytes, text.size()) + 1;
        const ssize_t got = read(fd, buffer, std::min(sizeof buffer, room));
        if (got == 0) return OpenResult::Read;
        if (got < 0) {
            if (errno == EINTR) continue;
            return OpenResult::CannotOpen;
        }
        // A file that grew since it was measured outgrows its charge.
        const size_t size = text.size() + static_cast<size_t>(got);
        if (size > text.capacity()) charge.Set(2 * size);
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > maxBytes) return OpenResult::TooLarge;
    }
}

}  // namespace

OpenResult NetFile::Open(const char* path, size_t maxBytes) {
    m_text.clear();
    m_pos = 0;
    // Not even opened unless regular: opening a device can have effects.
    struct stat info{};
    if (stat(path, &info) != 0 || !IsRegularFile(info)) return OpenResult::CannotOpen;
    // Non-blocking, so that a FIFO put in its place since cannot block the open.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return OpenResult::CannotOpen;
    OpenResult result = OpenResult::CannotOpen;
    if (fstat(fd, &info) == 0 && IsRegularFile(info)) {
        const size_t size = static_cast<size_t>(info.st_size);
        if (size > maxBytes) {
            result = OpenResult::TooLarge;
        } else {
            m_charge.Set(size + 1);
            m_text.reserve(size);
            result = ReadAll(fd, maxBytes, m_text, m_charge);
        }
    }
    close(fd);
    if (result != OpenResult::Read) Close();
    return result;
}

void NetFile::Hold(std::string text) {
    Close();
    m_charge.Set(text.capacity() + 1);
    m_text = std::move(text);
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
    m_lineCharge.Set(std::max(length, line.capacity()));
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
    m_charge.Set(0);
    m_lineCharge.Set(0);
    m_pos = 0;
}
