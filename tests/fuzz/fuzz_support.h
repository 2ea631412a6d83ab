// What both fuzz targets share: a scratch net file, a sink that swallows the
// output and ends a run that writes too much, and a standard input at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Thrown by the sink past the line limit, and by the round bound: a run that
// goes on longer shows nothing new to a fuzzer, and only costs time.
struct StopRun {};

// Standard input at its end, standard output to /dev/null, the output sink,
// a small memory budget, and the scratch file. Call once.
void InitFuzzing();
// Writes the bytes as the scratch net file and returns its path.
const std::string& WriteNetFile(const uint8_t* data, size_t size);
// Zeroes the line count and sets the sink again (a mode may have replaced it).
void StartRun(size_t maxLines);

// The custom mutation of both targets: now and then a whole new random net
// (well-formed, so it reaches the rounds), otherwise libFuzzer's own
// mutation. The first `keep` bytes stay as they are.
size_t MutateNet(uint8_t* data, size_t size, size_t maxSize, unsigned int seed, size_t keep);
