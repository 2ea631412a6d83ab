// Bounds the recursion of the expression and statement compilers.
#pragma once

#include "code/code.h"
#include "net/output.h"

class NestingGuard {
public:
    NestingGuard() { ++s_depth; }
    ~NestingGuard() { --s_depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

    // Writes the message when the limit is passed; the callers then fail silently.
    bool TooDeep() const {
        if (s_depth <= kMaxNesting) return false;
        WriteLine("nesting too deep");
        return true;
    }

private:
    static inline int s_depth = 0;
};
