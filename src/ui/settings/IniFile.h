// The program's ini files, read and written by a parser of its own: UTF-8
// text of "[section]" headers followed by "key=value" lines. Sections and
// keys are found without regard to the case of ASCII letters, values are
// trimmed, and the first of two equal keys wins. A file is written whole, in
// the order its keys were written, through a temporary file renamed over the
// old one, so that a failed save never loses the previous file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmoran {

class tIniFile {
public:
    // Reads the file; a missing or unreadable one, or anything but a regular
    // file of a sane length (see ReadWholeFile), reads as empty (false).
    bool Load(const std::string& path);
    void Parse(std::string_view text);

    // The value as stored; Fallback when the section or key is missing.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
    // An integer (see ParseIniInteger); Fallback when missing or unparsable.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;
    // Any integer but 0 is true; Fallback when missing or unparsable.
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

    // Appends the key to its section (made at its first use), or replaces the
    // value of a key written before. A value that holds a line break is
    // written empty: it could not be read back, and its lines would read as
    // keys of their own.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    // "1" or "0".
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // The sections and keys as lines ending in "\n".
    std::string Text() const;
    // Replaces the file at Path with Text(). False (Error telling why, the
    // previous file left as it was) when it cannot be written, or when the
    // file exists and may not be written by this user.
    bool Save(const std::string& path, std::string& error) const;

private:
    struct tKey {
        std::string Name;
        std::string Value;
    };
    struct tSection {
        std::string Name;
        std::vector<tKey> Keys;
    };

    const tKey* find(std::string_view section, std::string_view key) const;
    tSection& section(std::string_view name);

    std::vector<tSection> sections_;
};

// An ini integer: trimmed, one pair of enclosing quotes dropped, then a
// decimal number with an optional sign within 32 bits, or "$" or "0x" and up
// to eight hexadecimal digits (taken as a 32-bit pattern). False for anything
// else.
bool ParseIniInteger(std::string_view text, int32_t& value);

} // namespace velmoran
