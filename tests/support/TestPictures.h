// Builds picture files in memory for the picture tests: BMP files laid out
// byte by byte, and JPEG files through libjpeg's own encoder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace velmoran::test {

inline void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

struct tBmpSpec {
    int32_t width = 2;
    int32_t height = 2; // negative: top-down
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> palette;   // $00RRGGBB entries
    std::vector<uint32_t> masks;     // written after the info header when present
    std::vector<uint8_t> pixelBytes; // exactly as stored in the file
    uint32_t colorsUsed = 0;
};

// A file header, a 40-byte info header, masks, palette, then the pixels.
inline std::vector<uint8_t> MakeBmp(const tBmpSpec& spec) {
    const uint32_t offBits = static_cast<uint32_t>(14 + 40 + 4 * spec.masks.size() + 4 * spec.palette.size());
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offBits + static_cast<uint32_t>(spec.pixelBytes.size()));
    Put32(out, 0);
    Put32(out, offBits);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(spec.width));
    Put32(out, static_cast<uint32_t>(spec.height));
    Put16(out, 1);
    Put16(out, spec.bitCount);
    Put32(out, spec.compression);
    Put32(out, static_cast<uint32_t>(spec.pixelBytes.size()));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, spec.colorsUsed);
    Put32(out, 0);
    for (uint32_t mask : spec.masks) Put32(out, mask);
    for (uint32_t color : spec.palette) Put32(out, color & 0xFFFFFF);
    out.insert(out.end(), spec.pixelBytes.begin(), spec.pixelBytes.end());
    return out;
}

// Row-major pixels $00RRGGBB, top line first; components is 3 (RGB), 1
// (grey, from the blue byte) or 4 (CMYK, from all four bytes).
inline std::vector<uint8_t> MakeJpeg(int width, int height, const std::vector<uint32_t>& pixels,
                                     int components = 3, int quality = 95) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 3 ? JCS_RGB : components == 1 ? JCS_GRAYSCALE : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // No chroma subsampling, so that small colour blocks keep their colours.
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * components);
    while (info.next_scanline < info.image_height) {
        const uint32_t* src = pixels.data() + static_cast<size_t>(info.next_scanline) * width;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = src[x];
            if (components == 3) {
                row[3 * x] = static_cast<uint8_t>(p >> 16);
                row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
                row[3 * x + 2] = static_cast<uint8_t>(p);
            } else if (components == 1) {
                row[x] = static_cast<uint8_t>(p);
            } else {
                for (int b = 0; b < 4; ++b) row[4 * x + b] = static_cast<uint8_t>(p >> (24 - 8 * b));
            }
        }
        JSAMPROW rowPointer = row.data();
        jpeg_write_scanlines(&info, &rowPointer, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// Offset of the height field of the first start-of-frame marker.
inline size_t JpegFrameHeightOffset(const std::vector<uint8_t>& jpeg) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC1 || jpeg[i + 1] == 0xC2))
            return i + 5;
    throw std::runtime_error("no start-of-frame marker");
}

} // namespace velmoran::test
