// Loads a BMP or JPEG file into a picture, for bitmaps and the script
// member that reads pictures from files. The file's extension chooses the
// decoder; every failure answers null and never reaches the caller as an
// exception.
#pragma once

#include "gfx/NoxPicture.h"
#include "gfx/NoxProgress.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velmoran {

// The decoder a name's extension chooses; "" for names it does not know.
// The extension runs from the last "." and is compared without case, after
// trimming blanks: "BMP", "JPG", "JPEG" or "JPE".
std::string PictureKind(std::string_view fileName);

// Decodes bytes already in memory as the given kind ("BMP" or "JPEG", as
// PictureKind answers). False, with the picture empty, for any other kind,
// a failed decode or an empty picture.
bool DecodePicture(std::span<const uint8_t> data, std::string_view kind, tNoxPicture& picture,
                   int64_t maxPixels = kMaxPicturePixels);

// The name is trimmed first; an empty name, a missing or unreadable file,
// an unknown extension, an empty picture or a pixel format other than the
// 32 bits every picture has (pfDevice and pfCustom keep the file's own)
// give null. Progress hears a start (0 %) and an end (100 %), the end also
// when decoding failed.
std::unique_ptr<tNoxPicture> LoadPictureAsBitmap(std::string_view fileName, tNoxPixelFormat pixelFormat,
                                                 const tNoxProgressEvent& progress = {});

} // namespace velmoran
