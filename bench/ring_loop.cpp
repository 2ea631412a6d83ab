// The ring net of netgen.awk written out by hand as a loop over int vectors:
// the yardstick the simulator is measured against. It writes what the
// simulator writes for that net, byte for byte, each line flushed, and keeps
// the simulator's rules that show in the output: the first free token that
// passes the guard is taken, the last held token fills its position, and a
// round's tokens arrive at its end.
//
//   ring_loop N R   (run in any directory; the net itself is not read)
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kPlaces = 10;

void Line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Marking(const std::vector<std::vector<int32_t>>& places) {
    Line("=====");
    std::string line;
    char number[16];
    for (int i = 0; i < kPlaces; ++i) {
        line = "P" + std::to_string(i) + ": ";
        for (size_t j = 0; j < places[i].size(); ++j) {
            if (j > 0) line += ", ";
            line.append(number, std::to_chars(number, number + sizeof number, places[i][j]).ptr);
        }
        Line(line);
    }
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s N R\n", argv[0]);
        return 2;
    }
    const int32_t n = std::atoi(argv[1]);
    const int32_t r = std::atoi(argv[2]);
    const int32_t step = 10 * n;
    const int32_t limit = r * step;

    std::vector<std::vector<int32_t>> held(kPlaces), added(kPlaces);
    for (int i = 0; i < kPlaces; ++i)
        for (int32_t j = 0; j < n; ++j) held[i].push_back(i * n + j);

    Line("Load Petri-Net done");
    // The output code assigns to the bound variable, which the compiler
    // warns about once per transition.
    for (int i = 0; i < kPlaces; ++i) Line("Warning : change value of x");
    Line("Parse Petri-Net done");
    Line("State simulation...");
    Marking(held);
    for (int64_t round = 0;; ++round) {
        Line("Round " + std::to_string(round));
        bool fired = false;
        for (int i = 0; i < kPlaces; ++i) {
            std::vector<int32_t>& tokens = held[i];
            for (;;) {
                size_t pos = 0;
                while (pos < tokens.size() && !(tokens[pos] < limit)) ++pos;
                if (pos == tokens.size()) break;
                const int32_t x = tokens[pos];
                tokens[pos] = tokens.back();
                tokens.pop_back();
                added[(i + 1) % kPlaces].push_back(x + step);
                fired = true;
            }
        }
        if (!fired) break;
        for (int i = 0; i < kPlaces; ++i) {
            if (held[i].empty())
                held[i].swap(added[i]);
            else
                held[i].insert(held[i].end(), added[i].begin(), added[i].end());
            added[i].clear();
        }
    }
    Line("Simulation stop");
    Marking(held);
    return 0;
}
