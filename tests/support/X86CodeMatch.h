// Reads emitted x86-64 code against an expected listing: hex bytes, "@name"
// for a disp32 or rel32 that must lead to the named address from the end of
// its instruction (instructions end at "|"), and "=name" for a little-endian
// dword equal to the named value.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace velmoran::test {

using tCodeNames = std::map<std::string, uint64_t>;

// "" when Code (Size bytes at executable address Start) matches Expected,
// else where it first differs.
inline std::string MatchCode(const uint8_t* start, size_t size, const std::string& expected,
                             const tCodeNames& names) {
    std::istringstream instructions(expected);
    std::string instruction;
    size_t at = 0;
    while (std::getline(instructions, instruction, '|')) {
        std::istringstream tokens(instruction);
        std::vector<std::string> list;
        for (std::string t; tokens >> t;) list.push_back(t);
        size_t length = 0;
        for (const std::string& t : list) length += (t[0] == '@' || t[0] == '=') ? 4 : 1;
        const uint8_t* end = start + at + length;
        for (const std::string& t : list) {
            const std::string where = "at byte " + std::to_string(at) + " (" + t + ")";
            if (at + (t[0] == '@' || t[0] == '=' ? 4 : 1) > size) return "too short " + where;
            if (t[0] == '@' || t[0] == '=') {
                const auto name = names.find(t.substr(1));
                if (name == names.end()) return "unknown name " + t;
                uint32_t raw = 0;
                std::memcpy(&raw, start + at, 4);
                const uint64_t value =
                    t[0] == '@' ? reinterpret_cast<uintptr_t>(end) + static_cast<int32_t>(raw) : raw;
                if (value != name->second) return "wrong target " + where;
                at += 4;
            } else {
                if (start[at] != std::stoul(t, nullptr, 16)) return "wrong byte " + where;
                ++at;
            }
        }
    }
    return at == size ? "" : "length " + std::to_string(size) + ", expected " + std::to_string(at);
}

} // namespace velmoran::test
