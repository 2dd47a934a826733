// Feeds arbitrary bytes to both picture decoders; any crash, hang or read
// out of bounds is a finding. Built only with clang (libFuzzer):
//   ninja fuzz_video_PictureLoader && ./fuzz_video_PictureLoader -max_len=65536 corpus/
#include "gfx/NoxPictureLoader.h"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace velmoran;

// Small enough that a header claiming a huge picture costs little memory,
// large enough to reach every code path.
constexpr int64_t kFuzzMaxPixels = int64_t{1} << 22;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    for (const char* kind : {"BMP", "JPEG"}) {
        tNoxPicture picture;
        if (DecodePicture(bytes, kind, picture, kFuzzMaxPixels)) {
            // Read every pixel, so that pixels that do not cover the sides
            // show up under the address sanitizer; frame pixels keep their
            // top byte clear.
            for (int32_t y = 0; y < picture.Height; ++y)
                for (int32_t x = 0; x < picture.Width; ++x)
                    if (picture.Row(y)[x] >> 24) __builtin_trap();
        }
    }
    return 0;
}
