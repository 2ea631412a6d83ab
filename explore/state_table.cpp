#include "explore/state_table.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <thread>

#include "explore/state.h"
#include "types/memory_budget.h"

namespace {

// A slot holds the top 16 bits of the state's hash and the address of its
// record (user addresses fit in 48 bits); 0 is empty. While a worker stores
// a new state the address part is kBusy. In compact mode a slot is the hash.
constexpr uint64_t kAddressBits = 48;
constexpr uint64_t kAddressMask = (uint64_t{1} << kAddressBits) - 1;
constexpr uint64_t kBusy = 1;
constexpr size_t kFirstCapacity = 1024;
// Linear probing stays quick below these loads; hashes alone are small
// enough to be packed tighter.
constexpr double kMaxLoad = 0.75;
constexpr double kMaxCompactLoad = 0.9;
// Past this load the table refuses new states instead of probing for ever
// when it could not grow.
constexpr double kFullLoad = 0.95;
constexpr size_t kBlockBytes = size_t{1} << 20;

size_t PutLength(uint8_t* out, size_t length) {
    size_t n = 0;
    do {
        uint8_t byte = length & 127u;
        length >>= 7;
        if (length != 0) byte |= 128u;
        out[n++] = byte;
    } while (length != 0);
    return n;
}

const uint8_t* GetLength(const uint8_t* in, size_t& length) {
    length = 0;
    for (unsigned shift = 0;; shift += 7) {
        const uint8_t byte = *in++;
        length |= static_cast<size_t>(byte & 127u) << shift;
        if ((byte & 128u) == 0) return in;
    }
}

// Large slot arrays come straight from the system in huge pages where it
// gives them: a probe then rarely misses the address translation too.
constexpr size_t kHugeBytes = size_t{4} << 20;

std::atomic<uint64_t>* NewSlots(size_t capacity) {
    const size_t bytes = capacity * sizeof(std::atomic<uint64_t>);
    void* memory = nullptr;
    if (bytes >= kHugeBytes) {
        memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return nullptr;
        madvise(memory, bytes, MADV_HUGEPAGE);
    } else {
        memory = ::operator new(bytes, std::nothrow);
        if (memory == nullptr) return nullptr;
    }
    auto* slots = static_cast<std::atomic<uint64_t>*>(memory);
    for (size_t i = 0; i < capacity; ++i) new (&slots[i]) std::atomic<uint64_t>(0);
    return slots;
}

void DeleteSlots(std::atomic<uint64_t>* slots, size_t capacity) {
    const size_t bytes = capacity * sizeof(std::atomic<uint64_t>);
    if (bytes >= kHugeBytes)
        munmap(slots, bytes);
    else
        ::operator delete(slots, std::nothrow);
}

}  // namespace

StateTable::StateTable(size_t workers, uint64_t maxStates, bool compact)
    : m_compact(compact),
      m_maxStates(std::min<uint64_t>(maxStates, UINT32_MAX - 1)),
      m_workers(new Worker[std::max<size_t>(workers, 1)]),
      m_workerCount(std::max<size_t>(workers, 1)),
      m_limit(m_maxStates),
      m_chunkCount(static_cast<size_t>((m_maxStates + kChunkStates - 1) / kChunkStates) + 1) {
    m_chunks.reset(new std::atomic<NumberChunk*>[m_chunkCount]);
    for (size_t c = 0; c < m_chunkCount; ++c) m_chunks[c].store(nullptr, std::memory_order_relaxed);
    m_capacity = kFirstCapacity;
    m_slots = NewSlots(m_capacity);
    if (m_slots == nullptr) throw std::bad_alloc();
    // Past the budget already, the table still works; the first block it
    // needs then stops the search.
    Charge(m_capacity * sizeof(uint64_t));
}

StateTable::~StateTable() {
    Refund(m_capacity * sizeof(uint64_t));
    DeleteSlots(m_slots, m_capacity);
    for (size_t c = 0; c < m_chunkCount; ++c) {
        if (NumberChunk* chunk = m_chunks[c].load(std::memory_order_relaxed)) {
            delete chunk;
            Refund(sizeof(NumberChunk));
        }
    }
    for (size_t w = 0; w < m_workerCount; ++w) {
        for (Block& block : m_workers[w].m_blocks) {
            delete[] block.m_data;
            Refund(block.m_size);
        }
    }
}

bool StateTable::Charge(size_t bytes) {
    if (!TryChargeMemory(bytes)) return false;
    const size_t now = m_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    size_t peak = m_peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !m_peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return true;
}

void StateTable::Refund(size_t bytes) {
    RefundMemory(bytes);
    m_bytes.fetch_sub(bytes, std::memory_order_relaxed);
}

uint64_t StateTable::Size() const {
    return std::min(m_count.load(std::memory_order_acquire), m_limit.load(std::memory_order_relaxed));
}

size_t StateTable::Home(uint64_t hash, size_t capacity) const {
    return static_cast<size_t>((static_cast<__uint128_t>(hash) * capacity) >> 64);
}

StateTable::NumberChunk* StateTable::ChunkFor(uint32_t number) {
    std::atomic<NumberChunk*>& entry = m_chunks[number >> kChunkBits];
    NumberChunk* chunk = entry.load(std::memory_order_acquire);
    if (chunk != nullptr) return chunk;
    std::lock_guard<std::mutex> lock(m_chunkMutex);
    chunk = entry.load(std::memory_order_acquire);
    if (chunk != nullptr) return chunk;
    if (!Charge(sizeof(NumberChunk))) return nullptr;
    chunk = new (std::nothrow) NumberChunk;
    if (chunk == nullptr) {
        Refund(sizeof(NumberChunk));
        return nullptr;
    }
    entry.store(chunk, std::memory_order_release);
    return chunk;
}

// A record: the parent's number (not in compact mode), the length, the bytes.
uint8_t* StateTable::Store(size_t worker, const uint8_t* bytes, size_t length, uint32_t parent) {
    std::vector<Block>& blocks = m_workers[worker].m_blocks;
    const size_t need = length + 14;
    if (blocks.empty() || blocks.back().m_size - blocks.back().m_used < need) {
        Block block;
        block.m_size = std::max(kBlockBytes, need);
        if (!Charge(block.m_size)) return nullptr;
        block.m_data = new (std::nothrow) uint8_t[block.m_size];
        if (block.m_data == nullptr) {
            Refund(block.m_size);
            return nullptr;
        }
        blocks.push_back(block);
    }
    Block& block = blocks.back();
    uint8_t* record = block.m_data + block.m_used;
    size_t used = 0;
    if (!m_compact) {
        std::memcpy(record, &parent, sizeof parent);
        used = sizeof parent;
    }
    used += PutLength(record + used, length);
    // An empty marking packs to no bytes, and its buffer may have no address.
    if (length != 0) std::memcpy(record + used, bytes, length);
    block.m_used += used + length;
    return record;
}

const uint8_t* StateTable::Record(uint32_t number) const {
    const NumberChunk* chunk = m_chunks[number >> kChunkBits].load(std::memory_order_acquire);
    return chunk->m_state[number & (kChunkStates - 1)];
}

const uint8_t* StateTable::Get(uint32_t number, size_t& length) const {
    const uint8_t* record = Record(number);
    return GetLength(m_compact ? record : record + sizeof(uint32_t), length);
}

uint32_t StateTable::Parent(uint32_t number) const {
    uint32_t parent = 0;
    std::memcpy(&parent, Record(number), sizeof parent);
    return parent;
}

uint32_t StateTable::NumberOf(const uint8_t* bytes, size_t length) const {
    const uint64_t size = Size();
    for (uint32_t n = 0; n < size; ++n) {
        size_t stored = 0;
        const uint8_t* data = Get(n, stored);
        if (stored == length && (length == 0 || std::memcmp(data, bytes, length) == 0)) return n;
    }
    return UINT32_MAX;
}

void StateTable::Begin(size_t worker) {
    std::atomic<uint32_t>& inside = m_workers[worker].m_inside;
    for (;;) {
        inside.store(1, std::memory_order_seq_cst);
        if (!m_growing.load(std::memory_order_seq_cst)) return;
        inside.store(0, std::memory_order_seq_cst);
        while (m_growing.load(std::memory_order_acquire)) std::this_thread::yield();
    }
}

void StateTable::End(size_t worker) {
    Worker& self = m_workers[worker];
    self.m_inside.store(0, std::memory_order_release);
    if (self.m_wantsGrowth) {
        self.m_wantsGrowth = false;
        Grow(worker);
    }
}

StateTable::Outcome StateTable::Insert(size_t worker, const uint8_t* bytes, size_t length, uint64_t hash,
                                       uint32_t parent) {
    const uint64_t key = m_compact ? (hash != 0 ? hash : 1) : (hash >> kAddressBits) << kAddressBits;
    const size_t capacity = m_capacity;
    std::atomic<uint64_t>* slots = m_slots;
    size_t i = Home(hash, capacity);
    for (;;) {
        uint64_t slot = slots[i].load(std::memory_order_acquire);
        if (slot == 0) {
            const uint64_t count = m_count.load(std::memory_order_relaxed);
            if (count >= m_maxStates) return Outcome::Full;
            if (count >= static_cast<uint64_t>(static_cast<double>(capacity) * kFullLoad)) return Outcome::NoMemory;
            const uint64_t claim = m_compact ? key : key | kBusy;
            if (!slots[i].compare_exchange_strong(slot, claim, std::memory_order_acq_rel)) continue;
            const uint64_t n = m_count.fetch_add(1, std::memory_order_acq_rel);
            NumberChunk* chunk = n < m_maxStates ? ChunkFor(static_cast<uint32_t>(n)) : nullptr;
            uint8_t* record = chunk != nullptr ? Store(worker, bytes, length, parent) : nullptr;
            if (record == nullptr) {
                // Refused: the number is not used, and the state is not in the table.
                slots[i].store(0, std::memory_order_release);
                if (n >= m_maxStates) return Outcome::Full;
                // Keep the numbers dense: nothing at or past n counts.
                uint64_t limit = m_limit.load(std::memory_order_relaxed);
                while (n < limit && !m_limit.compare_exchange_weak(limit, n, std::memory_order_relaxed)) {
                }
                return Outcome::NoMemory;
            }
            Worker& self = m_workers[worker];
            self.m_added = static_cast<uint32_t>(n);
            self.m_blocks.back().m_lastNumber = self.m_added;
            chunk->m_state[n & (kChunkStates - 1)] = record;
            if (!m_compact) slots[i].store(key | reinterpret_cast<uintptr_t>(record), std::memory_order_release);
            if (static_cast<double>(n + 1) >
                static_cast<double>(capacity) * (m_compact ? kMaxCompactLoad : kMaxLoad))
                self.m_wantsGrowth = true;
            return Outcome::Added;
        }
        if (m_compact) {
            if (slot == key) return Outcome::Known;
        } else if ((slot & ~kAddressMask) == key) {
            while ((slot & kAddressMask) == kBusy) {
                std::this_thread::yield();
                slot = slots[i].load(std::memory_order_acquire);
            }
            if (slot == 0) continue;
            if ((slot & ~kAddressMask) == key) {
                size_t stored = 0;
                const uint8_t* data =
                    GetLength(reinterpret_cast<const uint8_t*>(slot & kAddressMask) + sizeof(uint32_t), stored);
                if (stored == length && (length == 0 || std::memcmp(data, bytes, length) == 0)) return Outcome::Known;
            }
        }
        if (++i == capacity) i = 0;
    }
}

void StateTable::Grow(size_t worker) {
    bool expected = false;
    if (!m_growing.compare_exchange_strong(expected, true, std::memory_order_seq_cst)) return;
    for (size_t w = 0; w < m_workerCount; ++w) {
        if (w == worker) continue;
        while (m_workers[w].m_inside.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    }
    const double load = m_compact ? kMaxCompactLoad : kMaxLoad;
    const size_t capacity = m_compact ? m_capacity + m_capacity / 5 : m_capacity * 2;
    if (static_cast<double>(m_count.load()) > static_cast<double>(m_capacity) * load &&
        Charge(capacity * sizeof(uint64_t))) {
        std::atomic<uint64_t>* slots = NewSlots(capacity);
        if (slots == nullptr) {
            Refund(capacity * sizeof(uint64_t));
        } else {
            for (size_t i = 0; i < m_capacity; ++i) {
                const uint64_t slot = m_slots[i].load(std::memory_order_relaxed);
                if (slot == 0) continue;
                uint64_t hash = slot;
                if (!m_compact) {
                    // The slot keeps only the top of the hash: hash the state again.
                    size_t length = 0;
                    const uint8_t* data =
                        GetLength(reinterpret_cast<const uint8_t*>(slot & kAddressMask) + sizeof(uint32_t), length);
                    hash = HashState(data, length);
                }
                size_t j = Home(hash, capacity);
                while (slots[j].load(std::memory_order_relaxed) != 0)
                    if (++j == capacity) j = 0;
                slots[j].store(slot, std::memory_order_relaxed);
            }
            DeleteSlots(m_slots, m_capacity);
            Refund(m_capacity * sizeof(uint64_t));
            m_slots = slots;
            m_capacity = capacity;
        }
    }
    m_growing.store(false, std::memory_order_seq_cst);
}

void StateTable::Finish() {
    if (!m_compact) return;
    for (size_t w = 0; w < m_workerCount; ++w) {
        for (Block& block : m_workers[w].m_blocks) {
            delete[] block.m_data;
            Refund(block.m_size);
        }
        m_workers[w].m_blocks.clear();
    }
    for (size_t c = 0; c < m_chunkCount; ++c) {
        if (NumberChunk* chunk = m_chunks[c].exchange(nullptr)) {
            delete chunk;
            Refund(sizeof(NumberChunk));
        }
    }
}

void StateTable::Release(uint32_t number) {
    if (!m_compact) return;
    for (size_t w = 0; w < m_workerCount; ++w) {
        std::vector<Block>& blocks = m_workers[w].m_blocks;
        size_t keep = 0;
        for (size_t b = 0; b < blocks.size(); ++b) {
            if (b + 1 < blocks.size() && blocks[b].m_lastNumber < number) {
                delete[] blocks[b].m_data;
                Refund(blocks[b].m_size);
            } else {
                blocks[keep++] = blocks[b];
            }
        }
        blocks.resize(keep);
    }
    for (size_t c = 0; (c + 1) * static_cast<uint64_t>(kChunkStates) <= number && c < m_chunkCount; ++c) {
        if (NumberChunk* chunk = m_chunks[c].exchange(nullptr)) {
            delete chunk;
            Refund(sizeof(NumberChunk));
        }
    }
}
