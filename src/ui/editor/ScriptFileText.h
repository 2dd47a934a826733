// A script file's bytes as the editor's text and back. Saving must not
// rewrite what the user did not touch: a file that is valid UTF-8 is read as
// UTF-8, any other file one byte per character (so its bytes come back the
// same), and the file's line break (LF or CR LF, the first one decides) is
// written again. Plain code; the editor form reads and writes through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmoran {

enum class tScriptFileEncoding : uint8_t { Utf8, Bytes };
enum class tScriptLineBreak : uint8_t { Lf, CrLf };

struct tScriptFileText {
    std::u16string Text; // lines joined by '\n'
    tScriptFileEncoding Encoding = tScriptFileEncoding::Utf8;
    tScriptLineBreak LineBreak = tScriptLineBreak::Lf;
};

// Every CR LF, lone CR and LF of Bytes becomes '\n' (the editor keeps no
// other line break).
tScriptFileText DecodeScriptFile(std::string_view bytes);
// Text's lines joined by the file's line break, in its encoding. In a file
// read byte by byte, a character above U+00FF (typed by the user) is
// written as UTF-8, which leaves every other byte as it was.
std::string EncodeScriptFile(const tScriptFileText& file);

// Reads the file at Path as the machine's script loader does (see
// ReadWholeFile: a regular file of a sane length only, never a pipe or a
// device); false with the reason in Error.
bool ReadScriptFile(const std::string& path, tScriptFileText& file, std::string& error);
// Replaces the file with a whole new copy (see ReplaceFile): a save that
// fails leaves the old file as it was. False with the system's reason in
// Error.
bool WriteScriptFile(const std::string& path, const tScriptFileText& file, std::string& error);

} // namespace velmoran
