// Makes a PDP-11 memory image from octal word listings, for the test
// programs the build runs (Debian ships no PDP-11 assembler). A listing holds
// octal words, low byte first in the image, from address 0 on; "NNNNNN:"
// moves the location to an even octal address, and ";" starts a comment.
// Later listings are laid over earlier ones, so a small patch file makes a
// variant of a program. The image runs from 0 to the last word written.
//
//   p11-image OUTPUT LISTING...

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An octal number of at most 16 bits, all of Text; false otherwise.
bool ParseOctal(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 6) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '7') return false;
        value = value * 8 + static_cast<uint32_t>(c - '0');
    }
    return value <= 0xFFFF;
}

bool Fail(const std::string& where, const std::string& message) {
    std::cerr << where << ": " << message << "\n";
    return false;
}

bool ReadListing(const std::string& path, std::vector<uint8_t>& image, size_t& end) {
    std::ifstream in(path);
    if (!in) return Fail(path, "cannot be read");
    uint32_t location = 0;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = path + ":" + std::to_string(number);
        std::istringstream tokens(line.substr(0, line.find(';')));
        for (std::string token; tokens >> token;) {
            uint32_t value = 0;
            if (token.back() == ':') {
                if (!ParseOctal(token.substr(0, token.size() - 1), value) || (value & 1) != 0)
                    return Fail(where, "\"" + token + "\" is not an even octal address");
                location = value;
                continue;
            }
            if (!ParseOctal(token, value)) return Fail(where, "\"" + token + "\" is not an octal word");
            if (location > 0xFFFE) return Fail(where, "the program runs past 177777");
            image[location] = static_cast<uint8_t>(value);
            image[location + 1] = static_cast<uint8_t>(value >> 8);
            location += 2;
            if (location > end) end = location;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: p11-image OUTPUT LISTING...\n";
        return 2;
    }
    std::vector<uint8_t> image(0x10000, 0);
    size_t end = 0;
    for (int i = 2; i < argc; ++i)
        if (!ReadListing(argv[i], image, end)) return 1;
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(end));
    if (!out) {
        std::cerr << argv[1] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
