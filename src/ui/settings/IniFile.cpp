/*
 * Reads and writes ini text through a list of sections, each with its own list of keys. Parse
 * fills the lists, the Read methods look a key up and fall back when it is absent or unusable, and
 * the Write methods replace or add one. Integers and booleans are stored as strings and converted
 * on the way in and out. Section and key names are compared by SameName throughout, and order is
 * kept, so Text gives them back as they were first met.
 */
#include "ui/settings/IniFile.h"

#include "base/FileRead.h"
#include "base/FileReplace.h"
#include "base/NoxNameNoCase.h"

#include <charconv>
#include <system_error>

namespace velmoran {

namespace {

// The result is a view into the caller's text and lives no longer than that; text of blanks alone
// gives an empty view.
std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool SameName(std::string_view a, std::string_view b) { return tNoxNameNoCaseEqual{}(a, b); }

} // namespace

// Leaves value untouched when it returns false.
bool ParseIniInteger(std::string_view text, int32_t& value) {
    text = Trimmed(text);
    // One matching pair of quotes is taken off, so "'12'" reads as 12; the size test keeps a lone
    // quote from counting as both ends.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        text = Trimmed(text.substr(1, text.size() - 2));
    const char* end = text.data() + text.size();
    const size_t hexPrefix = text.starts_with('$')                              ? 1
                             : text.starts_with("0x") || text.starts_with("0X") ? 2
                                                                                : 0;
    if (hexPrefix != 0) {
        const std::string_view digits = text.substr(hexPrefix);
        // Hex is read as a 32-bit pattern, so $FFFFFFFF gives -1. More than 8 digits are refused,
        // leading zeros included.
        uint32_t pattern = 0;
        if (digits.empty() || digits.size() > 8) return false;
        const auto [stop, error] = std::from_chars(digits.data(), end, pattern, 16);
        if (error != std::errc() || stop != end) return false;
        value = static_cast<int32_t>(pattern);
        return true;
    }
    // from_chars takes a '-' but not a '+'.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    int32_t parsed = 0;
    // Text left over ("12px"), a value beyond 32 bits (3000000000) and "+-5", whose plus was kept,
    // all fail.
    const auto [stop, error] = std::from_chars(text.data(), end, parsed, 10);
    if (text.empty() || error != std::errc() || stop != end) return false;
    value = parsed;
    return true;
}

bool tIniFile::Load(const std::string& path) {
    // Cleared before reading, so a failed load leaves no values of an earlier file.
    sections_.clear();
    std::string text;
    std::string ignored; // a file that cannot be read reads as empty
    if (!ReadWholeFile(path, text, ignored)) return false;
    Parse(text);
    return true;
}

void tIniFile::Parse(std::string_view text) {
    sections_.clear();
    // A UTF-8 byte order mark would otherwise hide the '[' of a heading on the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Set afresh from section() at each heading, the one place in this loop where a section can be
    // added.
    tSection* current = nullptr;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // An unclosed heading is skipped, and the keys below it go to the section before it.
            if (close == std::string_view::npos) continue;
            current = &section(Trimmed(line.substr(1, close - 1)));
            continue;
        }
        const size_t equals = line.find('=');
        // Keys ahead of the first heading belong to no section and are dropped.
        if (current == nullptr || equals == std::string_view::npos) continue;
        const std::string_view key = Trimmed(line.substr(0, equals));
        if (key.empty()) continue;
        // The first of several equal keys wins. The line is split at its first '=', so "Path0=a=b"
        // has the value "a=b".
        bool known = false;
        for (const tKey& existing : current->Keys) known = known || SameName(existing.Name, key);
        if (!known)
            current->Keys.push_back({std::string(key), std::string(Trimmed(line.substr(equals + 1)))});
    }
}

// Finds or adds, so a heading that is repeated continues the earlier section under its first
// spelling.
tIniFile::tSection& tIniFile::section(std::string_view name) {
    for (tSection& existing : sections_)
        if (SameName(existing.Name, name)) return existing;
    return sections_.emplace_back(tSection{std::string(name), {}});
}

const tIniFile::tKey* tIniFile::find(std::string_view section, std::string_view key) const {
    for (const tSection& existing : sections_) {
        if (!SameName(existing.Name, section)) continue;
        for (const tKey& entry : existing.Keys)
            if (SameName(entry.Name, key)) return &entry;
        return nullptr;
    }
    return nullptr;
}

std::string tIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view fallback) const {
    const tKey* entry = find(section, key);
    return std::string(entry ? std::string_view(entry->Value) : fallback);
}

int32_t tIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const {
    const tKey* entry = find(section, key);
    int32_t value = 0;
    // Text that is no integer counts like an absent key and gives the fallback.
    return entry && ParseIniInteger(entry->Value, value) ? value : fallback;
}

bool tIniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    // Nonzero means true; a word such as "true" does not parse and gives the fallback.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void tIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // A line break would split the entry in two when read back, so such a value is stored as
    // empty.
    if (value.find_first_of("\r\n") != std::string_view::npos) value = {};
    tSection& target = this->section(section);
    for (tKey& entry : target.Keys) {
        if (SameName(entry.Name, key)) {
            entry.Value = value;
            return;
        }
    }
    target.Keys.push_back({std::string(key), std::string(value)});
}

void tIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void tIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

std::string tIniFile::Text() const {
    std::string text;
    for (const tSection& entry : sections_) {
        text += '[' + entry.Name + "]\n";
        for (const tKey& key : entry.Keys) text += key.Name + '=' + key.Value + '\n';
    }
    return text;
}

bool tIniFile::Save(const std::string& path, std::string& error) const {
    // The whole text is built first and handed to ReplaceFile in one call.
    return ReplaceFile(path, Text(), error);
}

} // namespace velmoran
