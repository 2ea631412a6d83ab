#include "types/element_tree.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "types/token_pool.h"

namespace {

// A full leaf is 528 bytes and an inner node 776: both fit a pooled slot.
constexpr uint32_t kLeafCapacity = 64;
constexpr uint32_t kFanout = 64;
// The first leaf holds this many elements; it doubles up to kLeafCapacity.
constexpr uint32_t kFirstCapacity = 4;
// A node off the tree's two outer edges is at least half full, and the root
// splits only when full, so 2^32 elements need fewer than eight levels.
constexpr uint32_t kMaxHeight = 16;

}  // namespace

struct ElementTree::Node {
    uint32_t m_count;     // elements of a leaf, children of an inner node
    uint16_t m_level;     // 0 for a leaf
    uint16_t m_capacity;  // elements a leaf has room for
};

struct ElementTree::Leaf : Node {
    Leaf* m_next;  // the leaf of the next higher indices
    Element* Elements() { return reinterpret_cast<Element*>(this + 1); }
};

namespace {

using Element = ElementTree::Element;
using Node = ElementTree::Node;
using Leaf = ElementTree::Leaf;

// m_keys[i] is the lowest index under child i, for i from 1; child i holds
// the indices from m_keys[i] up to m_keys[i + 1].
struct Inner : Node {
    uint32_t m_keys[kFanout];
    Node* m_children[kFanout];
};

size_t LeafBytes(uint32_t capacity) { return sizeof(Leaf) + capacity * sizeof(Element); }

Leaf* NewLeaf(uint32_t capacity) {
    Leaf* leaf = static_cast<Leaf*>(TakeStorage(LeafBytes(capacity)));
    leaf->m_count = 0;
    leaf->m_level = 0;
    leaf->m_capacity = static_cast<uint16_t>(capacity);
    leaf->m_next = nullptr;
    return leaf;
}

Inner* NewInner(uint32_t level) {
    Inner* inner = static_cast<Inner*>(TakeStorage(sizeof(Inner)));
    inner->m_count = 0;
    inner->m_level = static_cast<uint16_t>(level);
    inner->m_capacity = 0;
    return inner;
}

void Free(Node* node) {
    if (node->m_level == 0) {
        GiveStorage(node, LeafBytes(node->m_capacity));
        return;
    }
    Inner* inner = static_cast<Inner*>(node);
    for (uint32_t i = 0; i < inner->m_count; ++i) Free(inner->m_children[i]);
    GiveStorage(inner, sizeof(Inner));
}

// The child whose range holds the index.
uint32_t ChildOf(const Inner* inner, uint32_t index) {
    return static_cast<uint32_t>(std::upper_bound(inner->m_keys + 1, inner->m_keys + inner->m_count, index) -
                                 inner->m_keys) - 1;
}

uint32_t PositionOf(Leaf* leaf, uint32_t index) {
    Element* elements = leaf->Elements();
    return static_cast<uint32_t>(
        std::lower_bound(elements, elements + leaf->m_count, index,
                         [](const Element& element, uint32_t i) { return element.m_index < i; }) -
        elements);
}

// Where a full node of `count` entries splits when one more goes in at
// `position`: the first `count + 1` entries are divided so that the left
// node keeps the returned number. At the outer edges of the tree a node is
// split at the new entry, so that ascending or descending stores fill their
// nodes; inside, in the middle, so that every inner node stays half full.
uint32_t SplitPoint(uint32_t count, uint32_t position, uint32_t lowest, bool leftEdge, bool rightEdge) {
    if (rightEdge && position == count) return count;
    if (leftEdge && position == lowest) return lowest + 1;
    return (count + 1) / 2;
}

Node* Copy(const Node* node, Leaf*& previous) {
    if (node->m_level == 0) {
        const Leaf* leaf = static_cast<const Leaf*>(node);
        Leaf* copy = NewLeaf(leaf->m_capacity);
        copy->m_count = leaf->m_count;
        std::memcpy(copy->Elements(), const_cast<Leaf*>(leaf)->Elements(), leaf->m_count * sizeof(Element));
        if (previous != nullptr) previous->m_next = copy;
        previous = copy;
        return copy;
    }
    const Inner* inner = static_cast<const Inner*>(node);
    Inner* copy = NewInner(inner->m_level);
    std::memcpy(copy->m_keys, inner->m_keys, sizeof copy->m_keys);
    for (uint32_t i = 0; i < inner->m_count; ++i) {
        try {
            copy->m_children[i] = Copy(inner->m_children[i], previous);
        } catch (...) {
            copy->m_count = i;
            Free(copy);
            throw;
        }
    }
    copy->m_count = inner->m_count;
    return copy;
}

}  // namespace

ElementTree::ElementTree(const ElementTree& other) {
    if (other.m_root == nullptr) return;
    Leaf* previous = nullptr;
    m_root = Copy(other.m_root, previous);
}

ElementTree::~ElementTree() {
    if (m_root != nullptr) Free(m_root);
}

void ElementTree::Store(uint32_t index, uint32_t word) {
    if (m_root == nullptr) m_root = NewLeaf(kFirstCapacity);

    // Down to the leaf, noting the way and whether it runs along an edge.
    Inner* path[kMaxHeight];
    uint32_t taken[kMaxHeight];
    bool leftEdge[kMaxHeight + 1];
    bool rightEdge[kMaxHeight + 1];
    uint32_t depth = 0;
    leftEdge[0] = rightEdge[0] = true;
    Node* node = m_root;
    while (node->m_level > 0) {
        Inner* inner = static_cast<Inner*>(node);
        const uint32_t child = ChildOf(inner, index);
        path[depth] = inner;
        taken[depth] = child;
        leftEdge[depth + 1] = leftEdge[depth] && child == 0;
        rightEdge[depth + 1] = rightEdge[depth] && child + 1 == inner->m_count;
        ++depth;
        node = inner->m_children[child];
    }

    Leaf* leaf = static_cast<Leaf*>(node);
    const uint32_t count = leaf->m_count;
    const uint32_t position = PositionOf(leaf, index);
    Element* elements = leaf->Elements();
    if (position < count && elements[position].m_index == index) {
        elements[position].m_word = word;
        return;
    }
    if (count < leaf->m_capacity) {
        std::memmove(elements + position + 1, elements + position, (count - position) * sizeof(Element));
        elements[position] = {index, word};
        leaf->m_count = count + 1;
        return;
    }
    if (leaf->m_capacity < kLeafCapacity) {
        // Only the tree's single leaf is ever smaller than full size.
        Leaf* grown = NewLeaf(leaf->m_capacity * 2u);
        Element* to = grown->Elements();
        std::memcpy(to, elements, position * sizeof(Element));
        to[position] = {index, word};
        std::memcpy(to + position + 1, elements + position, (count - position) * sizeof(Element));
        grown->m_count = count + 1;
        GiveStorage(leaf, LeafBytes(leaf->m_capacity));
        m_root = grown;
        return;
    }

    // Split the leaf; its new right neighbour goes into the parent.
    Element all[kLeafCapacity + 1];
    std::memcpy(all, elements, position * sizeof(Element));
    all[position] = {index, word};
    std::memcpy(all + position + 1, elements + position, (count - position) * sizeof(Element));
    const uint32_t keep = SplitPoint(count, position, 0, leftEdge[depth], rightEdge[depth]);

    // Every node the split needs is taken before anything changes, so that
    // running out of memory leaves the tree as it was.
    uint32_t splits = 0;
    while (splits < depth && path[depth - 1 - splits]->m_count == kFanout) ++splits;
    const uint32_t spares = splits + (splits == depth ? 1 : 0);
    Leaf* right = NewLeaf(kLeafCapacity);
    Inner* spare[kMaxHeight + 1];
    for (uint32_t i = 0; i < spares; ++i) {
        try {
            spare[i] = NewInner(0);
        } catch (...) {
            while (i > 0) GiveStorage(spare[--i], sizeof(Inner));
            GiveStorage(right, LeafBytes(kLeafCapacity));
            throw;
        }
    }
    uint32_t used = 0;
    std::memcpy(elements, all, keep * sizeof(Element));
    leaf->m_count = keep;
    std::memcpy(right->Elements(), all + keep, (count + 1 - keep) * sizeof(Element));
    right->m_count = count + 1 - keep;
    right->m_next = leaf->m_next;
    leaf->m_next = right;
    uint32_t key = right->Elements()[0].m_index;
    Node* added = right;

    while (depth > 0) {
        --depth;
        Inner* inner = path[depth];
        const uint32_t at = taken[depth] + 1;
        const uint32_t children = inner->m_count;
        if (children < kFanout) {
            std::memmove(inner->m_keys + at + 1, inner->m_keys + at, (children - at) * sizeof(uint32_t));
            std::memmove(inner->m_children + at + 1, inner->m_children + at, (children - at) * sizeof(Node*));
            inner->m_keys[at] = key;
            inner->m_children[at] = added;
            inner->m_count = children + 1;
            return;
        }
        uint32_t keys[kFanout + 1];
        Node* nodes[kFanout + 1];
        std::memcpy(keys, inner->m_keys, at * sizeof(uint32_t));
        std::memcpy(nodes, inner->m_children, at * sizeof(Node*));
        keys[at] = key;
        nodes[at] = added;
        std::memcpy(keys + at + 1, inner->m_keys + at, (children - at) * sizeof(uint32_t));
        std::memcpy(nodes + at + 1, inner->m_children + at, (children - at) * sizeof(Node*));
        const uint32_t left = SplitPoint(children, at, 1, leftEdge[depth], rightEdge[depth]);
        Inner* sibling = spare[used++];
        sibling->m_level = inner->m_level;
        std::memcpy(inner->m_keys, keys, left * sizeof(uint32_t));
        std::memcpy(inner->m_children, nodes, left * sizeof(Node*));
        inner->m_count = left;
        std::memcpy(sibling->m_keys, keys + left, (children + 1 - left) * sizeof(uint32_t));
        std::memcpy(sibling->m_children, nodes + left, (children + 1 - left) * sizeof(Node*));
        sibling->m_count = children + 1 - left;
        key = keys[left];
        added = sibling;
    }

    Inner* root = spare[used];
    root->m_level = static_cast<uint16_t>(m_root->m_level + 1u);
    root->m_keys[0] = 0;
    root->m_keys[1] = key;
    root->m_children[0] = m_root;
    root->m_children[1] = added;
    root->m_count = 2;
    m_root = root;
}

const uint32_t* ElementTree::Find(uint32_t index) const {
    if (m_root == nullptr) return nullptr;
    Node* node = m_root;
    while (node->m_level > 0) {
        Inner* inner = static_cast<Inner*>(node);
        node = inner->m_children[ChildOf(inner, index)];
    }
    Leaf* leaf = static_cast<Leaf*>(node);
    const uint32_t position = PositionOf(leaf, index);
    if (position == leaf->m_count || leaf->Elements()[position].m_index != index) return nullptr;
    return &leaf->Elements()[position].m_word;
}

bool ElementTree::operator==(const ElementTree& other) const {
    if (m_root == nullptr || other.m_root == nullptr) return m_root == other.m_root;
    if (m_root->m_level == 0 && other.m_root->m_level == 0) {
        // Two arrays of a few elements: one block each.
        const Leaf* a = static_cast<const Leaf*>(m_root);
        const Leaf* b = static_cast<const Leaf*>(other.m_root);
        return a->m_count == b->m_count &&
               std::memcmp(ElementsOf(a), ElementsOf(b), a->m_count * sizeof(Element)) == 0;
    }
    const Leaf* a = FirstLeaf();
    const Leaf* b = other.FirstLeaf();
    uint32_t i = 0;
    uint32_t j = 0;
    for (;;) {
        while (a != nullptr && i == a->m_count) {
            a = a->m_next;
            i = 0;
        }
        while (b != nullptr && j == b->m_count) {
            b = b->m_next;
            j = 0;
        }
        if (a == nullptr || b == nullptr) return a == b;
        const Element& x = ElementsOf(a)[i];
        const Element& y = ElementsOf(b)[j];
        if (x.m_index != y.m_index || x.m_word != y.m_word) return false;
        ++i;
        ++j;
    }
}

const ElementTree::Leaf* ElementTree::FirstLeaf() const {
    const Node* node = m_root;
    if (node == nullptr) return nullptr;
    while (node->m_level > 0) node = static_cast<const Inner*>(node)->m_children[0];
    return static_cast<const Leaf*>(node);
}

const ElementTree::Leaf* ElementTree::NextLeaf(const Leaf* leaf) { return leaf->m_next; }

const ElementTree::Element* ElementTree::ElementsOf(const Leaf* leaf) {
    return reinterpret_cast<const Element*>(leaf + 1);
}

uint32_t ElementTree::CountOf(const Leaf* leaf) { return leaf->m_count; }
