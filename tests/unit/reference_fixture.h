// For tests that hold the explorer to the plain reference: a net loaded with
// its reference graph, and the explorer's states found among the reference's.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "explore/search.h"
#include "fixture.h"
#include "reference_explorer.h"
#include "reference_properties.h"

class ReferenceNetTest : public FileNetTest {
protected:
    // Loads the net and its reference graph; false when the net is refused
    // or has more than `limit` states.
    bool LoadReference(const std::string& text, size_t limit) {
        if (!LoadText(text)) return false;
        m_shapes = PlaceShapes();
        m_graph = reference::ExploreGraph(m_shapes, limit);
        if (!m_graph.m_complete) return false;
        m_net = reference::ReadNetFacts(m_shapes);
        m_numbers.clear();
        for (uint32_t n = 0; n < m_graph.m_states.size(); ++n)
            m_numbers[reference::Lines(m_shapes, m_graph.m_states[n])] = n;
        return true;
    }

    // The reference state of a state of the explorer's, or UINT32_MAX.
    uint32_t ReferenceState(const Explorer& explorer, const std::vector<uint8_t>& bytes) const {
        UnpackedState unpacked;
        explorer.Unpack(bytes, unpacked);
        const auto it = m_numbers.find(MarkingLines(m_shapes, unpacked));
        return it == m_numbers.end() ? UINT32_MAX : it->second;
    }
    // Of a state in the explorer's table.
    uint32_t ReferenceState(const Explorer& explorer, uint32_t number) const {
        size_t length = 0;
        const uint8_t* bytes = explorer.Table()->Get(number, length);
        return ReferenceState(explorer, std::vector<uint8_t>(bytes, bytes + length));
    }

    std::vector<PlaceShape> m_shapes;
    reference::Graph m_graph;
    reference::NetFacts m_net;
    std::map<std::vector<std::string>, uint32_t> m_numbers;  // reference state by marking
};
