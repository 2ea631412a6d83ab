#include "code/code.h"

#include <sstream>

const char* Mnemonic(int32_t op) {
    const OpcodeInfo* info = FindOpcode(op);
    return info != nullptr ? info->m_mnemonic : "?";
}

std::ostream& Instruction::Print(std::ostream& out) const {
    std::string mnemonic = Mnemonic(m_op);
    mnemonic.resize(5, ' ');
    return out << mnemonic << static_cast<uint32_t>(m_param) << ' '
               << static_cast<uint32_t>(m_param2);
}

std::ostream& Code::Print(std::ostream& out) const {
    for (size_t i = 0; i < m_code.size(); ++i) {
        std::string index = std::to_string(i);
        if (index.size() < 2) index.insert(0, 2 - index.size(), ' ');
        out << index << ": ";
        m_code[i].Print(out) << '\n';
        out.flush();
    }
    return out;
}

std::string Code::Listing() const {
    std::ostringstream out;
    Print(out);
    return out.str();
}
