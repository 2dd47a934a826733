/*
 * Turns a file name into a decoded picture: the name's extension picks the decoder, the whole file
 * is read into memory, and its bytes go to that decoder. The contents play no part in the choice,
 * so a JPEG named .bmp goes to the BMP decoder. Name and format are checked before the file is
 * touched, and progress is reported only once the bytes are in memory.
 */
#include "gfx/NoxPictureLoader.h"

#include "base/FileRead.h"
#include "gfx/NoxBmpReader.h"
#include "gfx/NoxJpegReader.h"

#include <algorithm>
#include <cctype>
#include <span>

namespace velmoran {

namespace {

std::string_view Trim(std::string_view text) {
    // isspace is undefined for negative values other than EOF, so the char goes through unsigned
    // char first.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Files are read whole; a picture file larger than this is not one we load.
constexpr size_t kMaxFileSize = size_t{1} << 30;

} // namespace

std::string PictureKind(std::string_view fileName) {
    const std::string_view name = Trim(fileName);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    // "shot.v2. jpg " becomes "JPG" here and answers "JPEG"; a name ending in a dot leaves an
    // empty extension, which matches no kind.
    std::string extension(Trim(name.substr(dot + 1)));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (extension == "BMP") return "BMP";
    if (extension == "JPG" || extension == "JPEG" || extension == "JPE") return "JPEG";
    return {};
}

bool DecodePicture(std::span<const uint8_t> data, std::string_view kind, tNoxPicture& picture,
                   int64_t maxPixels) {
    picture = {};
    bool decoded = false;
    if (kind == "BMP") decoded = DecodeBmp(data, picture, maxPixels);
    if (kind == "JPEG") decoded = DecodeJpeg(data, picture, maxPixels);
    if (decoded && !picture.IsEmpty()) return true;
    // Drops whatever a failed decoder left behind.
    picture = {};
    return false;
}

std::unique_ptr<tNoxPicture> LoadPictureAsBitmap(std::string_view fileName, tNoxPixelFormat pixelFormat,
                                                 const tNoxProgressEvent& progress) {
    try {
        const std::string name(Trim(fileName));
        if (name.empty()) return nullptr;
        const std::string kind = PictureKind(name);
        if (kind.empty()) return nullptr;
        // Pictures exist only as 32-bit pixels, so no other format can be made.
        if (pixelFormat != tNoxPixelFormat::pf32bit && pixelFormat != tNoxPixelFormat::pfDevice &&
            pixelFormat != tNoxPixelFormat::pfCustom)
            return nullptr;

        // As every file a script names: a regular file only, never waited for.
        std::string bytes;
        std::string reason;
        if (!ReadWholeFile(name, bytes, reason, kMaxFileSize)) return nullptr;

        // Created before the first report because its address is the sender in both; at the start
        // it is still empty.
        auto picture = std::make_unique<tNoxPicture>();
        ReportProgress(progress, picture.get(), tNoxProgressStage::psStarting, 0);
        const bool decoded = DecodePicture(
            std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), kind, *picture);
        ReportProgress(progress, picture.get(), tNoxProgressStage::psEnding, 100);
        if (!decoded) return nullptr;
        return picture;
    } catch (...) {
        // Memory exhaustion and exceptions from a progress listener end here too; the unique_ptr
        // has already freed the picture.
        return nullptr;
    }
}

} // namespace velmoran
