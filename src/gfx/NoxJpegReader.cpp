#include "gfx/NoxJpegReader.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE declared first
#include <new>
#include <utility>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace velmoran {

namespace {

// A hostile progressive file can ask for thousands of scans over a large
// picture and keep the decoder busy for minutes; real files use a dozen.
constexpr int kMaxScans = 500;

// Progressive files keep whole-picture coefficient buffers in the decoder.
constexpr long kMaxDecoderMemory = 1L << 30;

// One decoding run. The library reports errors by calling error_exit, which
// must not return; ours jumps back to the setjmp of whichever step below is
// running. The jump leaves only C frames, so no C++ destructor is skipped.
struct tJpegDecoder {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf escape{};
    bool endedEarly = false;

    tJpegDecoder() {
        info.err = jpeg_std_error(&errors);
        errors.error_exit = OnError;
        errors.emit_message = OnMessage;
        progress.progress_monitor = OnProgress;
        info.client_data = this;
    }
    // Safe also when creation never happened: the library checks its memory manager.
    ~tJpegDecoder() { jpeg_destroy_decompress(&info); }
    tJpegDecoder(const tJpegDecoder&) = delete;
    tJpegDecoder& operator=(const tJpegDecoder&) = delete;

    static tJpegDecoder& Of(j_common_ptr common) { return *static_cast<tJpegDecoder*>(common->client_data); }

    [[noreturn]] static void OnError(j_common_ptr common) { std::longjmp(Of(common).escape, 1); }

    // Keeps the library's messages off stderr, and remembers the warning it
    // gives when the data ends early: it would otherwise pad the picture
    // with grey and call the decode a success.
    static void OnMessage(j_common_ptr common, int level) {
        if (level < 0 && common->err->msg_code == JWRN_JPEG_EOF) Of(common).endedEarly = true;
    }

    static void OnProgress(j_common_ptr common) {
        if (reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > kMaxScans) OnError(common);
    }
};

bool ReadHeader(tJpegDecoder& decoder, std::span<const uint8_t> data) {
    if (setjmp(decoder.escape)) return false;
    jpeg_create_decompress(&decoder.info);
    decoder.info.client_data = &decoder;
    decoder.info.progress = &decoder.progress;
    decoder.info.mem->max_memory_to_use = kMaxDecoderMemory;
    jpeg_mem_src(&decoder.info, data.data(), static_cast<unsigned long>(data.size()));
    return jpeg_read_header(&decoder.info, TRUE) == JPEG_HEADER_OK;
}

// Pixels must hold image_width x image_height words.
bool DecodeRows(tJpegDecoder& decoder, uint32_t* pixels) {
    if (setjmp(decoder.escape)) return false;
    jpeg_decompress_struct& info = decoder.info;
    // BGRX stores a pixel as the bytes of a little-endian $XXRRGGBB word, so
    // rows decode straight into the picture. Grey pictures widen to it;
    // CMYK has no conversion and ends in an error.
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    if (info.output_width != info.image_width || info.output_height != info.image_height ||
        info.output_components != 4)
        return false;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels + size_t{info.output_scanline} * info.output_width);
        if (jpeg_read_scanlines(&info, &row, 1) != 1) return false;
    }
    jpeg_finish_decompress(&info);
    return !decoder.endedEarly;
}

} // namespace

bool DecodeJpeg(std::span<const uint8_t> data, tNoxPicture& picture, int64_t maxPixels) {
    picture = {};
    if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;

    tJpegDecoder decoder;
    if (!ReadHeader(decoder, data)) return false;
    const JDIMENSION width = decoder.info.image_width;
    const JDIMENSION height = decoder.info.image_height;
    if (width == 0 || height == 0 || width > kMaxBitmapSide || height > kMaxBitmapSide ||
        int64_t{width} * height > maxPixels)
        return false;

    tNoxPicture decoded;
    try {
        decoded.Pixels.resize(size_t{width} * height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!DecodeRows(decoder, decoded.Pixels.data())) return false;

    // The filler byte of BGRX is $FF; frame pixels keep their top byte clear.
    for (uint32_t& pixel : decoded.Pixels) pixel &= 0x00FFFFFF;
    decoded.Width = static_cast<int32_t>(width);
    decoded.Height = static_cast<int32_t>(height);
    picture = std::move(decoded);
    return true;
}

} // namespace velmoran
