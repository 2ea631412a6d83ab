// The stored elements of an array token: a B+ tree of (index, word) pairs
// ordered by index, with only insertion and replacement, since an element
// once stored is never removed.
//
// A few elements are a single flat leaf that grows by doubling, so a small
// array is one pooled block: reading is a binary search and copying one
// block copy. Beyond one full leaf, storing in any order takes O(log n), and
// the leaves are linked in index order for printing and comparing.
#pragma once

#include <cstddef>
#include <cstdint>

class ElementTree {
public:
    struct Element {
        uint32_t m_index;
        uint32_t m_word;
    };
    struct Node;
    struct Leaf;

    ElementTree() = default;
    ElementTree(const ElementTree& other);
    ElementTree& operator=(const ElementTree&) = delete;
    ~ElementTree();

    // Adds the element, or replaces the word of the element of that index.
    void Store(uint32_t index, uint32_t word);
    // The word stored at the index, or null.
    const uint32_t* Find(uint32_t index) const;
    // The same indices with the same words.
    bool operator==(const ElementTree& other) const;

    // Calls visit(index, word) for every element in ascending index order.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
        for (const Leaf* leaf = FirstLeaf(); leaf != nullptr; leaf = NextLeaf(leaf)) {
            const Element* elements = ElementsOf(leaf);
            const uint32_t count = CountOf(leaf);
            for (uint32_t i = 0; i < count; ++i) visit(elements[i].m_index, elements[i].m_word);
        }
    }

private:
    const Leaf* FirstLeaf() const;
    static const Leaf* NextLeaf(const Leaf* leaf);
    static const Element* ElementsOf(const Leaf* leaf);
    static uint32_t CountOf(const Leaf* leaf);

    Node* m_root = nullptr;  // none before the first store
};
