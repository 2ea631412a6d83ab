// Reading the net file: what is refused, the size limit at its edge, and line
// numbers past the range of 32 bits.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "net/output.h"
#include "reader/net_file.h"
#include "tests/unit/fixture.h"

namespace {

class NetFileTest : public NetTest {
protected:
    std::string Path(const char* name) const { return testing::TempDir() + "net_file_test_" + name; }

    std::string Write(const char* name, const std::string& text) {
        const std::string path = Path(name);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        m_made.push_back(path);
        return path;
    }

    void TearDown() override {
        g_netFile.Close();
        for (const std::string& path : m_made) std::remove(path.c_str());
        NetTest::TearDown();
    }

    std::vector<std::string> m_made;
};

}  // namespace

TEST_F(NetFileTest, ReadsUpToTheLimitAndRefusesOneByteMore) {
    const std::string path = Write("limit", "ab\ncd\n");
    ASSERT_EQ(g_netFile.Open(path.c_str(), 6), OpenResult::Read);
    std::string line;
    ASSERT_TRUE(g_netFile.ReadLine(line));
    EXPECT_EQ(line, "ab");
    ASSERT_TRUE(g_netFile.ReadLine(line));
    EXPECT_EQ(line, "cd");
    EXPECT_FALSE(g_netFile.ReadLine(line));

    EXPECT_EQ(g_netFile.Open(path.c_str(), 5), OpenResult::TooLarge);
    EXPECT_FALSE(g_netFile.ReadLine(line));  // nothing of it is kept
}

TEST_F(NetFileTest, OnlyARegularFileIsRead) {
    EXPECT_EQ(g_netFile.Open(Path("missing").c_str()), OpenResult::CannotOpen);
    EXPECT_EQ(g_netFile.Open(testing::TempDir().c_str()), OpenResult::CannotOpen);
    EXPECT_EQ(g_netFile.Open("/dev/zero"), OpenResult::CannotOpen);
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    m_made.push_back(fifo);
    EXPECT_EQ(g_netFile.Open(fifo.c_str()), OpenResult::CannotOpen);  // and does not block
    const std::string link = Path("link");
    ASSERT_EQ(symlink(Write("target", "type\n").c_str(), link.c_str()), 0);
    m_made.push_back(link);
    EXPECT_EQ(g_netFile.Open(link.c_str()), OpenResult::Read);  // a link to a regular file is fine
}

// A file of more than 2^31 lines cannot be read within the size limit, but
// the counter must not be what breaks first.
TEST_F(NetFileTest, LineNumbersCountPastThirtyTwoBits) {
    ASSERT_TRUE(Declare(ParsePlaceDecl, "A int 1"));
    const std::string path = Write("lines", "T : A ; ;\nx\n\nmore\n");
    ASSERT_EQ(g_netFile.Open(path.c_str()), OpenResult::Read);
    g_lineNo = INT32_MAX;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ParseTransitionDecls());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "~ expected\n");
    EXPECT_EQ(g_lineNo, int64_t{INT32_MAX} + 4);
}
