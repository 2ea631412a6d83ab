// petri_netgen SEED [options]: writes the random net of that seed to standard output.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/random/net_generator.h"

// Parses the seed and then the options, and exits with 2 on a bad one before anything reaches
// standard output.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: petri_netgen SEED [options]\n");
        return 2;
    }
    char* end = nullptr;
    const unsigned long long seed = std::strtoull(argv[1], &end, 10);
    // An empty argument also leaves end at the terminator, so it needs its own test; "12x" stops
    // at the x.
    if (*argv[1] == '\0' || *end != '\0') {
        std::fprintf(stderr, "petri_netgen: the seed must be a number\n");
        return 2;
    }
    RandomNetOptions options;
    std::string error;
    // With only a seed the range is empty and the defaults stand.
    if (!ParseRandomNetOptions(std::vector<std::string>(argv + 2, argv + argc), options, error)) {
        std::fprintf(stderr, "petri_netgen: %s\n", error.c_str());
        return 2;
    }
    const std::string net = RandomNet(seed, options);
    std::fwrite(net.data(), 1, net.size(), stdout);
    return 0;
}
