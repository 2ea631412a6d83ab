#include "explore/state_table.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <thread>

#include "explore/state.h"
#include "types/memory_budget.h"

namespace {

constexpr size_t kFirstCapacity = 1024;
constexpr size_t kFirstCompactCapacity = 64;
// Probes stay short below these loads. Hashes alone are what a
// compact table is made of, so it is packed tighter and grows by an eighth:
// between growths its load stays above 0.92 / 1.125 = 0.82, 8 / 0.82 < 10
// bytes a state.
constexpr double kMaxLoad = 0.75;
constexpr double kMaxCompactLoad = 0.92;
constexpr size_t kCompactGrowth = 8;  // a compact table grows by 1/kCompactGrowth
// When a growth was refused for want of memory, the table takes states up
// to this load, then refuses them rather than probe for ever.
constexpr double kFullLoad = 0.97;
// A worker's blocks of records start at the first size and double up to
// the largest: a search of many workers, each storing few states, would
// otherwise reserve the largest for each.
constexpr size_t kFirstBlockBytes = size_t{1} << 12;
constexpr size_t kBlockBytes = size_t{1} << 18;
// Slots moved by one worker at a time when the table grows.
constexpr size_t kPieceSlots = size_t{1} << 12;
// The pages of a new slot array are made ready by one worker at a time in
// pieces of this size, a huge page.
constexpr size_t kPagePieceBytes = size_t{2} << 20;
// How far ahead of the slot it moves a growth asks for a record.
constexpr size_t kMoveLookahead = 24;

// A wait for another worker during a growth: most are short, and a thread
// that yields on a busy machine may lose its core for a whole time slice.
constexpr unsigned kSpinsBeforeYield = 1u << 12;

void Pause(unsigned& spins) {
    if (spins < kSpinsBeforeYield) {
        ++spins;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    } else {
        std::this_thread::yield();
    }
}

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


// Large slot arrays come straight from the system, zeroed, in huge pages
// where it gives them: a probe then rarely misses the address translation
// too, and the pages are touched first by the workers that fill them.
constexpr size_t kHugeBytes = size_t{4} << 20;

uint64_t* NewSlots(size_t capacity) {
    const size_t bytes = capacity * sizeof(uint64_t);
    if (bytes < kHugeBytes) {
        // On a line boundary, as the probes assume.
        void* memory = ::operator new(bytes, std::align_val_t{64}, std::nothrow);
        if (memory != nullptr) std::memset(memory, 0, bytes);
        return static_cast<uint64_t*>(memory);
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    madvise(memory, bytes, MADV_HUGEPAGE);
    return static_cast<uint64_t*>(memory);
}

void DeleteSlots(uint64_t* slots, size_t capacity) {
    if (capacity * sizeof(uint64_t) >= kHugeBytes)
        munmap(slots, capacity * sizeof(uint64_t));
    else
        ::operator delete(slots, std::align_val_t{64});
}

}  // namespace

StateTable::StateTable(size_t workers, uint64_t maxStates, bool compact, bool numbered, bool links)
    : m_compact(compact),
      m_numbered(numbered && !compact),
      m_maxStates(LimitOf(maxStates)),
      m_workers(new Worker[std::max<size_t>(workers, 1)]),
      m_workerCount(std::max<size_t>(workers, 1)),
      m_limit(m_maxStates),
      m_chunkCount(static_cast<size_t>((m_maxStates + kChunkStates - 1) / kChunkStates) + 1) {
    m_chunks.reset(new std::atomic<NumberChunk*>[m_chunkCount]);
    for (size_t c = 0; c < m_chunkCount; ++c) m_chunks[c].store(nullptr, std::memory_order_relaxed);
    if (compact && links) {
        m_links.reset(new std::atomic<LinkChunk*>[m_chunkCount]);
        for (size_t c = 0; c < m_chunkCount; ++c) m_links[c].store(nullptr, std::memory_order_relaxed);
    }
    // Each worker may take one slot past the growth load before it grows
    // the table; the refusing load leaves room for all of them.
    const size_t room = static_cast<size_t>(static_cast<double>(m_workerCount + 2) / (1 - kFullLoad)) + 1;
    const size_t capacity = RoundToLines(std::max(m_compact ? kFirstCompactCapacity : kFirstCapacity, room));
    uint64_t* slots = NewSlots(capacity);
    if (slots == nullptr) throw std::bad_alloc();
    SetCapacity(slots, capacity);
    // Past the budget already, the table still works; the first block it
    // needs then stops the search.
    m_slotsCharged = Charge(m_capacity * sizeof(uint64_t));
}

StateTable::~StateTable() {
    DeleteSlots(m_slots, m_capacity);
    if (m_slotsCharged) Refund(m_capacity * sizeof(uint64_t));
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
    for (size_t c = 0; m_links != nullptr && c < m_chunkCount; ++c) {
        if (LinkChunk* chunk = m_links[c].load(std::memory_order_relaxed)) {
            delete chunk;
            Refund(sizeof(LinkChunk));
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

void StateTable::SetCapacity(uint64_t* slots, size_t capacity) {
    m_slots = slots;
    m_capacity = capacity;
    const double load = m_compact ? kMaxCompactLoad : kMaxLoad;
    m_growAt = static_cast<uint64_t>(static_cast<double>(capacity) * load);
    m_fullAt = static_cast<uint64_t>(static_cast<double>(capacity) * kFullLoad);
}

// The chunk of an entry, made on first use; null when the budget or the
// allocator refuses it.
template <typename Chunk>
Chunk* StateTable::ChunkOf(std::atomic<Chunk*>& entry) {
    Chunk* chunk = entry.load(std::memory_order_acquire);
    if (chunk != nullptr) return chunk;
    std::lock_guard<std::mutex> lock(m_chunkMutex);
    chunk = entry.load(std::memory_order_acquire);
    if (chunk != nullptr) return chunk;
    if (!Charge(sizeof(Chunk))) return nullptr;
    chunk = new (std::nothrow) Chunk;
    if (chunk == nullptr) {
        Refund(sizeof(Chunk));
        return nullptr;
    }
    entry.store(chunk, std::memory_order_release);
    return chunk;
}

StateTable::NumberChunk* StateTable::ChunkFor(uint32_t number) { return ChunkOf(m_chunks[number >> kChunkBits]); }

StateTable::LinkChunk* StateTable::LinkFor(uint32_t number) { return ChunkOf(m_links[number >> kChunkBits]); }

// A record: the parent's number (not in compact mode), the length, the
// bytes. A numbered table puts the state's own number in front, and the
// record starts after it, so that what reads a record is the same.
uint8_t* StateTable::Store(size_t worker, const uint8_t* bytes, size_t length, uint32_t parent, uint32_t number) {
    std::vector<Block>& blocks = m_workers[worker].m_blocks;
    const size_t need = length + 14 + (m_numbered ? sizeof number : 0);
    if (blocks.empty() || blocks.back().m_size - blocks.back().m_used < need) {
        Block block;
        block.m_size = std::max(blocks.empty() ? kFirstBlockBytes : std::min(2 * blocks.back().m_size, kBlockBytes), need);
        if (!Charge(block.m_size)) return nullptr;
        block.m_data = new (std::nothrow) uint8_t[block.m_size];
        if (block.m_data == nullptr) {
            Refund(block.m_size);
            return nullptr;
        }
        // A list that cannot grow refuses the state as a block would: a
        // throw from here would leave its slot busy and its number empty.
        try {
            blocks.push_back(block);
        } catch (const std::bad_alloc&) {
            delete[] block.m_data;
            Refund(block.m_size);
            return nullptr;
        }
    }
    Block& block = blocks.back();
    if (m_numbered) {
        std::memcpy(block.m_data + block.m_used, &number, sizeof number);
        block.m_used += sizeof number;
    }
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
    if (m_compact) return m_links[number >> kChunkBits].load(std::memory_order_acquire)->m_parent[number & (kChunkStates - 1)];
    uint32_t parent = 0;
    std::memcpy(&parent, Record(number), sizeof parent);
    return parent;
}

void StateTable::SetParent(uint32_t number, uint32_t parent) {
    if (m_compact) {
        m_links[number >> kChunkBits].load(std::memory_order_acquire)->m_parent[number & (kChunkStates - 1)] = parent;
        return;
    }
    // The record's first word; its slot and bytes stay as they are.
    std::memcpy(const_cast<uint8_t*>(Record(number)), &parent, sizeof parent);
}

uint32_t StateTable::HashLow(uint32_t number) const {
    return m_links[number >> kChunkBits].load(std::memory_order_acquire)->m_hash[number & (kChunkStates - 1)];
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

// What a slot holds of a state, without its record's address.
uint64_t StateTable::Key(uint64_t hash) const {
    if (m_compact) return hash != 0 ? hash : 1;
    return hash << kAddressBits;
}

void StateTable::Begin(size_t worker) {
    // Alone, a worker grows the table itself, inside Insert: there is no one
    // to wait for, nor a fence to pay at every state.
    if (m_workerCount == 1 || m_alone) return;
    std::atomic<uint32_t>& inside = m_workers[worker].m_inside;
    for (;;) {
        inside.store(1, std::memory_order_seq_cst);
        if (!m_growing.load(std::memory_order_seq_cst)) return;
        inside.store(0, std::memory_order_seq_cst);
        unsigned spins = 0;
        while (m_growing.load(std::memory_order_acquire))
            if (!HelpToMove()) Pause(spins);
    }
}

void StateTable::End(size_t worker) { m_workers[worker].m_inside.store(0, std::memory_order_release); }

template <bool kCompact, bool kNumbered>
StateTable::Outcome StateTable::InsertIn(size_t worker, const uint8_t* bytes, size_t length, uint64_t hash,
                                         uint32_t parent) {
    const uint64_t key = Key(hash);
    const size_t capacity = m_capacity;
    uint64_t* slots = m_slots;
    // Slot after slot: a state is found or placed within the first few.
    size_t step = 0;
    unsigned busySpins = 0;
    for (size_t i = FirstSlot(hash, capacity);; i = NextSlot(i, step, hash, capacity)) {
        std::atomic_ref<uint64_t> entry(slots[i]);
        uint64_t slot = entry.load(std::memory_order_acquire);
        for (;;) {
            if (slot != 0) {
                if (kCompact) {
                    if (slot == key) return Outcome::Known;
                    break;
                }
                if ((slot & ~kAddressMask) != key) break;
                if ((slot & kAddressMask) == kBusy) {
                    // Another worker is storing this state: a few stores away,
                    // unless it lost its core.
                    Pause(busySpins);
                    slot = entry.load(std::memory_order_acquire);
                    continue;
                }
                if (Holds(slot, bytes, length)) {
                    if (kNumbered) m_workers[worker].m_added = NumberBefore(slot);
                    return Outcome::Known;
                }
                break;
            }
            const uint64_t claim = kCompact ? key : key | kBusy;
            if (!entry.compare_exchange_strong(slot, claim, std::memory_order_acq_rel)) continue;
            const uint64_t n = m_count.fetch_add(1, std::memory_order_acq_rel);
            NumberChunk* chunk = n < m_maxStates && n < m_fullAt ? ChunkFor(static_cast<uint32_t>(n)) : nullptr;
            LinkChunk* links = nullptr;
            if (kCompact && chunk != nullptr && m_links != nullptr && (links = LinkFor(static_cast<uint32_t>(n))) == nullptr)
                chunk = nullptr;
            uint8_t* record = chunk != nullptr ? Store(worker, bytes, length, parent, static_cast<uint32_t>(n)) : nullptr;
            if (record == nullptr) {
                // Refused: the number is not used, and the state is not in the table.
                entry.store(0, std::memory_order_release);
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
            if (links != nullptr) {
                links->m_parent[n & (kChunkStates - 1)] = parent;
                links->m_hash[n & (kChunkStates - 1)] = static_cast<uint32_t>(hash);
            }
            if (!kCompact) entry.store(key | reinterpret_cast<uintptr_t>(record), std::memory_order_release);
            if (n >= m_growAt && !m_growthFailed) MakeRoom(worker, capacity);
            return Outcome::Added;
        }
    }
}

template StateTable::Outcome StateTable::InsertIn<false>(size_t, const uint8_t*, size_t, uint64_t, uint32_t);
template StateTable::Outcome StateTable::InsertIn<true>(size_t, const uint8_t*, size_t, uint64_t, uint32_t);
template StateTable::Outcome StateTable::InsertIn<false, true>(size_t, const uint8_t*, size_t, uint64_t, uint32_t);

// Called inside, with the table at the growth load: leaves, grows the
// table unless another worker does or did, and comes back in.
void StateTable::MakeRoom(size_t worker, size_t capacity) {
    m_workers[worker].m_inside.store(0, std::memory_order_seq_cst);
    Grow(worker, capacity);
    Begin(worker);
}

void StateTable::Grow(size_t worker, size_t capacity) {
    bool expected = false;
    if (!m_growing.compare_exchange_strong(expected, true, std::memory_order_seq_cst)) return;
    for (size_t w = 0; w < m_workerCount; ++w) {
        if (w == worker) continue;
        for (unsigned spins = 0; m_workers[w].m_inside.load(std::memory_order_seq_cst) != 0;) Pause(spins);
    }
    if (m_capacity == capacity && !m_growthFailed) {
        const size_t grown = m_compact ? RoundToLines(capacity + capacity / kCompactGrowth) : capacity * 2;
        const bool charged = Charge(grown * sizeof(uint64_t));
        uint64_t* slots = charged ? NewSlots(grown) : nullptr;
        if (slots == nullptr) {
            if (charged) Refund(grown * sizeof(uint64_t));
            m_growthFailed = true;
        } else {
            m_newSlots = slots;
            m_newCapacity = grown;
            m_pieces = (capacity + kPieceSlots - 1) / kPieceSlots;
            m_nextPiece.store(0, std::memory_order_relaxed);
            m_piecesMoved.store(0, std::memory_order_relaxed);
            const size_t bytes = grown * sizeof(uint64_t);
            m_pagePieces = bytes >= kHugeBytes ? (bytes + kPagePieceBytes - 1) / kPagePieceBytes : 0;
            m_nextPagePiece.store(0, std::memory_order_relaxed);
            m_pagePiecesMapped.store(0, std::memory_order_relaxed);
            m_moving.store(true, std::memory_order_seq_cst);
            HelpToMove();
            for (unsigned spins = 0; m_piecesMoved.load(std::memory_order_acquire) < m_pieces;) Pause(spins);
            m_moving.store(false, std::memory_order_seq_cst);
            for (unsigned spins = 0; m_movers.load(std::memory_order_seq_cst) != 0;) Pause(spins);
            DeleteSlots(m_slots, m_capacity);
            if (m_slotsCharged) Refund(m_capacity * sizeof(uint64_t));
            m_slotsCharged = true;
            SetCapacity(slots, grown);
        }
    }
    m_growing.store(false, std::memory_order_seq_cst);
}

// Moves pieces of the slots while a growth has some left; false when it
// moved none.
bool StateTable::HelpToMove() {
    if (!m_moving.load(std::memory_order_acquire)) return false;
    m_movers.fetch_add(1, std::memory_order_seq_cst);
    bool moved = false;
    if (m_moving.load(std::memory_order_seq_cst)) {
        // The new array's pages first, each in one call: probed before it
        // is written, a fresh page would fault twice, and the faults of all
        // the workers would queue for the same lock.
        for (;;) {
            const size_t piece = m_nextPagePiece.fetch_add(1, std::memory_order_relaxed);
            if (piece >= m_pagePieces) break;
#ifdef MADV_POPULATE_WRITE
            // Where the system cannot, the pages fault in as before.
            const size_t offset = piece * kPagePieceBytes;
            madvise(reinterpret_cast<char*>(m_newSlots) + offset,
                    std::min(kPagePieceBytes, m_newCapacity * sizeof(uint64_t) - offset), MADV_POPULATE_WRITE);
#endif
            m_pagePiecesMapped.fetch_add(1, std::memory_order_release);
        }
        for (unsigned spins = 0; m_pagePiecesMapped.load(std::memory_order_acquire) < m_pagePieces;) Pause(spins);
        for (;;) {
            const size_t piece = m_nextPiece.fetch_add(1, std::memory_order_relaxed);
            if (piece >= m_pieces) break;
            MovePiece(piece);
            m_piecesMoved.fetch_add(1, std::memory_order_release);
            moved = true;
        }
    }
    m_movers.fetch_sub(1, std::memory_order_release);
    return moved;
}

void StateTable::MovePiece(size_t piece) {
    const size_t begin = piece * kPieceSlots;
    const size_t end = std::min(begin + kPieceSlots, m_capacity);
    const size_t capacity = m_newCapacity;
    uint64_t* slots = m_newSlots;
    const bool alone = m_workerCount == 1 || m_alone;
    for (size_t i = begin; i < end; ++i) {
        const uint64_t slot = m_slots[i];
        if (slot == 0) continue;
        uint64_t hash = slot;
        if (m_compact) {
            // Most slots go to the line after the last one's, but those that
            // had overflowed go far: asked for a few slots ahead.
            if (i + kMoveLookahead < end) {
                const uint64_t ahead = m_slots[i + kMoveLookahead];
                if (ahead != 0) __builtin_prefetch(&slots[FirstSlot(ahead, capacity)], 1);
            }
        } else {
            // The slot keeps only 16 bits of the hash: hash the state again,
            // its record asked for a few slots ahead.
            if (i + kMoveLookahead < end) {
                const uint64_t ahead = m_slots[i + kMoveLookahead];
                if (ahead != 0) __builtin_prefetch(reinterpret_cast<const void*>(ahead & kAddressMask));
            }
            size_t length = 0;
            const uint8_t* data =
                GetLength(reinterpret_cast<const uint8_t*>(slot & kAddressMask) + sizeof(uint32_t), length);
            hash = HashState(data, length);
        }
        // Other workers fill the same array: a slot is taken by exchange.
        size_t step = 0;
        for (size_t j = FirstSlot(hash, capacity);; j = NextSlot(j, step, hash, capacity)) {
            std::atomic_ref<uint64_t> entry(slots[j]);
            if (entry.load(std::memory_order_relaxed) != 0) continue;
            if (alone) {
                entry.store(slot, std::memory_order_relaxed);
                break;
            }
            uint64_t empty = 0;
            if (entry.compare_exchange_strong(empty, slot, std::memory_order_relaxed)) break;
        }
    }
}

size_t StateTable::StoredBytes() const {
    const size_t states = static_cast<size_t>(Size());
    size_t bytes = states * sizeof(uint64_t);
    // The records go as their levels are expanded; the links stay.
    if (m_compact) return bytes + (m_links != nullptr ? states * 2 * sizeof(uint32_t) : 0);
    bytes += states * sizeof(const uint8_t*);
    for (size_t w = 0; w < m_workerCount; ++w)
        for (const Block& block : m_workers[w].m_blocks) bytes += block.m_used;
    return bytes;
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
    // No worker is inside: the memory a level freed may let the table grow.
    m_growthFailed = false;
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
