/*
 * Turns a script's raw bytes into UTF-16 text with '\n' line ends, and back. Reading tries strict
 * UTF-8 over the whole input first and falls back to one character per byte as soon as any
 * sequence is malformed. The encoding and line break found on the way in travel with the text in
 * tScriptFileText, and the encoder relies on them to reverse the conversion. The two functions
 * that take a path only put file reading and replacing around these in-memory conversions.
 */
#include "ui/editor/ScriptFileText.h"

#include "base/FileRead.h"
#include "base/FileReplace.h"

#include <optional>

namespace velmoran {

namespace {

// The code points of Bytes, or nothing when it is not well-formed UTF-8
// (overlong forms, surrogates and values above U+10FFFF are refused).
std::optional<std::u16string> DecodeUtf8(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        if (lead < 0x80) {
            text += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        size_t extra = 0;
        uint32_t point = 0;
        uint32_t least = 0;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, point = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, point = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, point = lead & 0x07, least = 0x10000;
        } else {
            return std::nullopt;
        }
        // The last byte needed is at i + extra, so a three-byte lead at index 4 of a 6-byte input
        // (4 + 2 = 6) is refused before the loop below could read past the end.
        if (i + extra >= bytes.size()) return std::nullopt; // cut short at the end
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            point = (point << 6) | (next & 0x3F);
        }
        // C0 80 would decode to 0, which is under the two-byte minimum of 0x80. Refusing such
        // forms leaves one spelling for each code point, so encoding the text again gives the same
        // bytes.
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
        if (point >= 0x10000) {
            // UTF-16 needs two units here: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D
            // and whose low ten bits 0x200 give DE00.
            point -= 0x10000;
            text += static_cast<char16_t>(0xD800 + (point >> 10));
            text += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
        } else {
            text += static_cast<char16_t>(point);
        }
        i += extra + 1;
    }
    return text;
}

void AppendUtf8(std::string& bytes, uint32_t point) {
    if (point < 0x80) {
        bytes += static_cast<char>(point);
    } else if (point < 0x800) {
        bytes += static_cast<char>(0xC0 | (point >> 6));
        bytes += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        bytes += static_cast<char>(0xE0 | (point >> 12));
        bytes += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (point >> 18));
        bytes += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (point & 0x3F));
    }
}

} // namespace

tScriptFileText DecodeScriptFile(std::string_view bytes) {
    tScriptFileText file;
    const size_t firstLf = bytes.find('\n');
    // The test for firstLf > 0 keeps the look back inside the input when it begins with '\n'.
    // Without any LF the default line break stays.
    if (firstLf != std::string_view::npos && firstLf > 0 && bytes[firstLf - 1] == '\r')
        file.LineBreak = tScriptLineBreak::CrLf;
    std::u16string text;
    if (auto utf8 = DecodeUtf8(bytes)) {
        text = std::move(*utf8);
    } else {
        file.Encoding = tScriptFileEncoding::Bytes;
        text.reserve(bytes.size());
        // Going through uint8_t keeps the value in 0 to 0xFF; where char is signed, byte E9 would
        // otherwise widen to 0xFFE9 and not be written back as one byte.
        for (const char byte : bytes) text += static_cast<char16_t>(static_cast<uint8_t>(byte));
    }
    file.Text.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            // Steps over the LF of a pair so that it yields one line break: "a\r\nb\rc" becomes
            // "a\nb\nc".
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            file.Text += u'\n';
        } else {
            file.Text += text[i];
        }
    }
    return file;
}

std::string EncodeScriptFile(const tScriptFileText& file) {
    std::string bytes;
    bytes.reserve(file.Text.size() + file.Text.size() / 16);
    const std::u16string& text = file.Text;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i];
        if (ch == u'\n') {
            bytes += file.LineBreak == tScriptLineBreak::CrLf ? "\r\n" : "\n";
        } else if (file.Encoding == tScriptFileEncoding::Bytes && ch < 0x100) {
            // U+00E9 goes out here as the single byte E9; in a UTF-8 file it reaches AppendUtf8
            // instead and becomes C3 A9.
            bytes += static_cast<char>(ch);
        } else if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
            // Both halves must be joined before encoding: D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600, written as F0 9F 98 80.
            AppendUtf8(bytes,
                       0x10000 + ((static_cast<uint32_t>(ch) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            AppendUtf8(bytes, ch);
        }
    }
    return bytes;
}

bool ReadScriptFile(const std::string& path, tScriptFileText& file, std::string& error) {
    std::string bytes;
    // File is assigned only after a successful read, so a failure leaves the caller's text,
    // encoding and line break alone.
    if (!ReadWholeFile(path, bytes, error)) return false;
    file = DecodeScriptFile(bytes);
    return true;
}

bool WriteScriptFile(const std::string& path, const tScriptFileText& file, std::string& error) {
    return ReplaceFile(path, EncodeScriptFile(file), error);
}

} // namespace velmoran
