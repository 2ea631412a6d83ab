// The philosophers net of explore_nets.py (N philosophers, N forks, N - 1
// chairs) searched breadth-first by hand: the yardstick the explorer is
// measured against. It counts what the explorer counts: every reachable
// marking once, and an arc for every mode enabled in every state (the chairs
// are equal tokens, so taking one is one mode per philosopher).
//
//   philosophers_search [--plain] N   (2 <= N <= 32; the net itself is not read)
//
// With --plain the visited states are a std::unordered_set and the queue a
// std::vector, as a search written the straightforward way keeps them: the
// yardstick's speed depends on that choice by a factor of three or more, so
// the benchmark reports the explorer against both.
//
// A state is two bits per philosopher: 0 thinking, 1 seated, 2 holding his
// left fork, 3 eating. The free chairs and forks follow from them, so the
// state space is exactly the net's. Taking a chair or a fork adds one to the
// philosopher's code; putting everything back clears it.
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

namespace {

// Two bits per philosopher in one 64-bit word; up to 16 fit in 32 bits,
// which halves the table that the search spends its time in.
constexpr int kMaxPhilosophers = 32;
constexpr int kNarrowPhilosophers = 16;

// Open addressing with linear probing, grown to keep it at most three
// quarters full. No reachable state has every philosopher eating (that takes
// 2N forks), so the all-ones word marks a free slot.
template <typename Word>
class StateSet {
public:
    static constexpr Word kEmpty = ~Word{0};

    StateSet() { Allocate(Word{1} << 16); }

    // True if the state was not in the set yet.
    bool Insert(Word state) {
        if (4 * (m_count + 1) > 3 * m_capacity) Grow();
        if (!Place(m_slots.get(), state)) return false;
        ++m_count;
        return true;
    }

    // Asks for the state's first slot ahead of Insert, so that the cache
    // misses of a state's successors overlap.
    void Prefetch(Word state) const { __builtin_prefetch(&m_slots[Slot(state)]); }

private:
    uint64_t Slot(Word state) const { return (uint64_t{state} * 0x9e3779b97f4a7c15ULL) >> m_shift; }

    void Allocate(uint64_t capacity) {
        m_capacity = capacity;
        m_mask = capacity - 1;
        m_shift = 64 - std::countr_zero(capacity);
        m_slots.reset(new Word[capacity]);
        std::memset(m_slots.get(), 0xff, capacity * sizeof(Word));
    }

    bool Place(Word* slots, Word state) const {
        uint64_t i = Slot(state);
        while (slots[i] != kEmpty) {
            if (slots[i] == state) return false;
            i = (i + 1) & m_mask;
        }
        slots[i] = state;
        return true;
    }

    void Grow() {
        std::unique_ptr<Word[]> old = std::move(m_slots);
        const uint64_t oldCapacity = m_capacity;
        Allocate(2 * oldCapacity);
        for (uint64_t i = 0; i < oldCapacity; ++i)
            if (old[i] != kEmpty) Place(m_slots.get(), old[i]);
    }

    std::unique_ptr<Word[]> m_slots;
    uint64_t m_capacity = 0, m_mask = 0, m_count = 0;
    int m_shift = 0;
};

// The states in the order found; the search reads it as its queue. Grows by
// doubling, so almost no append allocates.
template <typename Word>
class StateList {
public:
    StateList() : m_items(new Word[m_capacity]) {}

    void Push(Word state) {
        if (m_size == m_capacity) {
            std::unique_ptr<Word[]> grown(new Word[2 * m_capacity]);
            std::memcpy(grown.get(), m_items.get(), m_size * sizeof(Word));
            m_items = std::move(grown);
            m_capacity *= 2;
        }
        m_items[m_size++] = state;
    }
    Word operator[](uint64_t i) const { return m_items[i]; }
    uint64_t Size() const { return m_size; }

private:
    uint64_t m_capacity = uint64_t{1} << 16;
    std::unique_ptr<Word[]> m_items;
    uint64_t m_size = 0;
};

// The straightforward way: the library's set and vector.
template <typename Word>
class PlainSet {
public:
    bool Insert(Word state) { return m_set.insert(state).second; }
    void Prefetch(Word) const {}

private:
    std::unordered_set<Word> m_set;
};

template <typename Word>
class PlainList {
public:
    void Push(Word state) { m_items.push_back(state); }
    Word operator[](uint64_t i) const { return m_items[i]; }
    uint64_t Size() const { return m_items.size(); }

private:
    std::vector<Word> m_items;
};

struct Counts {
    uint64_t states = 0;
    uint64_t arcs = 0;
};

template <typename Word, template <typename> class Set, template <typename> class List>
Counts Search(int n) {
    // Bit 2p of a plane stands for philosopher p.
    const Word everyone = static_cast<Word>(0x5555555555555555ULL >> (64 - 2 * n));
    const int lastShift = 2 * (n - 1);
    const int chairs = n - 1;

    Set<Word> seen;
    List<Word> list;
    seen.Insert(0);
    list.Push(0);
    Counts counts;
    Word successors[2 * kMaxPhilosophers];
    for (uint64_t next = 0; next < list.Size(); ++next) {
        const Word state = list[next];
        const Word low = state & everyone;
        const Word high = (state >> 1) & everyone;
        const Word thinking = everyone & ~(low | high);
        const Word seated = low & ~high;
        const Word left = high & ~low;
        const Word eating = low & high;
        // Fork p is held by p (left fork) or by p - 1 eating (right fork).
        const Word eatingRight = ((eating << 2) | (eating >> lastShift)) & everyone;
        const Word freeForks = everyone & ~(left | eating | eatingRight);
        // Fork p + 1 free, seen from philosopher p.
        const Word freeRight = ((freeForks >> 2) | (freeForks << lastShift)) & everyone;

        int count = 0;
        Word step = (std::popcount(Word(everyone & ~thinking)) < chairs ? thinking : 0) | (seated & freeForks) |
                    (left & freeRight);
        for (; step != 0; step &= step - 1) successors[count++] = state + (step & -step);
        for (Word done = eating; done != 0; done &= done - 1) successors[count++] = state & ~((done & -done) * 3);
        counts.arcs += count;
        for (int i = 0; i < count; ++i) seen.Prefetch(successors[i]);
        for (int i = 0; i < count; ++i)
            if (seen.Insert(successors[i])) list.Push(successors[i]);
    }
    counts.states = list.Size();
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    const bool plain = argc == 3 && std::strcmp(argv[1], "--plain") == 0;
    const int n = argc == 2 || plain ? std::atoi(argv[argc - 1]) : 0;
    if (n < 2 || n > kMaxPhilosophers) {
        std::fprintf(stderr, "usage: %s [--plain] N   (2 <= N <= %d)\n", argv[0], kMaxPhilosophers);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    Counts counts;
    if (plain)
        counts = Search<uint64_t, PlainSet, PlainList>(n);
    else
        counts = n <= kNarrowPhilosophers ? Search<uint32_t, StateSet, StateList>(n) : Search<uint64_t, StateSet, StateList>(n);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("States: %llu\nArcs: %llu\nTime: %.6f s\n", static_cast<unsigned long long>(counts.states),
                static_cast<unsigned long long>(counts.arcs), seconds);
    return 0;
}
