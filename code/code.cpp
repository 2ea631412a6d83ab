/*
 * Lists compiled code as text and keeps its memory charge in step with its arrays. Print and
 * Listing both go through ListingLine, which takes an instruction's words from Text. Grow and
 * DropFused are reached from Append and Unfuse in the header, before the code changes, and the
 * charge follows capacities, not sizes.
 */
#include "code/code.h"

#include <algorithm>
#include <sstream>

const char* Mnemonic(int32_t op) {
    const OpcodeInfo* info = FindOpcode(op);
    return info != nullptr ? info->m_mnemonic : "?";
}

std::string Instruction::Text() const {
    std::string text = Mnemonic(m_op);
    text.resize(5, ' ');
    // Shown unsigned: a parameter of -1 prints as 4294967295.
    text += std::to_string(static_cast<uint32_t>(m_param));
    text += ' ';
    text += std::to_string(static_cast<uint32_t>(m_param2));
    return text;
}

void Code::DropFused() {
    // clear() would keep the capacity, which Unfuse tests and Recharge counts.
    std::vector<FusedInstruction>().swap(m_fused);
    Recharge();
}

void Code::Grow() {
    // Doubling, as push_back would, so that appending stays amortised O(1).
    constexpr size_t kFirstRoom = 8;
    const size_t room = std::max(kFirstRoom, 2 * m_code.capacity());
    m_charge.Set(room * sizeof(Instruction) + m_fused.capacity() * sizeof(FusedInstruction));
    m_code.reserve(room);
}

void Code::Recharge() {
    m_charge.Set(m_code.capacity() * sizeof(Instruction) + m_fused.capacity() * sizeof(FusedInstruction));
}

std::ostream& Instruction::Print(std::ostream& out) const { return out << Text(); }

std::string Code::ListingLine(size_t i) const {
    std::string line = std::to_string(i);
    if (line.size() < 2) line.insert(0, 2 - line.size(), ' ');
    line += ": ";
    line += m_code[i].Text();
    return line;
}

std::ostream& Code::Print(std::ostream& out) const {
    for (size_t i = 0; i < m_code.size(); ++i) {
        out << ListingLine(i) << '\n';
        out.flush();
    }
    return out;
}

std::string Code::Listing() const {
    std::ostringstream out;
    Print(out);
    return out.str();
}
