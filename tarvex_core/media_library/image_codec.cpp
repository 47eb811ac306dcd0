/*
 * Turns PNG, JPEG, GIF and WebP bytes into scaled RGBA frames, and such frames back into PNG,
 * animated WebP or JPEG. decodeImage picks a decoder by the leading bytes, and the decoder feeds a
 * FrameSink: begin fixes the crop and the stored size, then budget charges each frame's source
 * pixels and add crops and scales it, and take hands over the result. Broken limits and damaged
 * files end in a CoreFailure. The C libraries' objects are released by hand or by small local
 * guards, so a new throw must not come between creating one and guarding it.
 */
#include "media_library/image_codec.h"

#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core_failure.h"

namespace tarvex::corelib {

namespace {

enum class Format { png, jpeg, gif, webp, unknown };

// Goes by content alone. Input shorter than a signature does not match it and may end as unknown.
// WebP needs a second look at offset 8, because a RIFF file holds its size in bytes 4 to 7.
Format formatOf(std::span<const std::uint8_t> b) {
    auto starts = [&](std::string_view magic, std::size_t at = 0) {
        return b.size() >= at + magic.size() && std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n")) return Format::png;
    if (starts("\xff\xd8\xff")) return Format::jpeg;
    if (starts("GIF87a") || starts("GIF89a")) return Format::gif;
    if (starts("RIFF") && starts("WEBP", 8)) return Format::webp;
    return Format::unknown;
}

// Being noreturn, a call ends its path, so the decoders use what they just tested without an else.
[[noreturn]] void damaged(std::string_view format) {
    throw CoreFailure("the image could not be read: the " + std::string(format) + " file is damaged");
}

// Collects frames, each scaled to the stored size as soon as it is complete.
class FrameSink {
  public:
    FrameSink(const ImageLimits& limits) : _limits(limits) {}

    // Must run before add, which relies on the source size, crop and output size set here.
    void begin(std::uint32_t width, std::uint32_t height) {
        checkSide(width, height);
        _sourceWidth = width;
        _sourceHeight = height;
        _crop = {0, 0, width, height};
        if (_limits.cropAspectWidth && _limits.cropAspectHeight) {
            const std::uint64_t aw = _limits.cropAspectWidth, ah = _limits.cropAspectHeight;
            // Compares the two aspect ratios by cross-multiplying, without fractions. For a 1600 ×
            // 900 source and aspect 1:1, 1600 exceeds 900, so the width is cut to 900; a source
            // too tall for the aspect loses height instead. The clamp keeps at least one pixel.
            if (std::uint64_t(width) * ah > std::uint64_t(height) * aw)
                _crop.width = static_cast<std::uint32_t>(
                    std::clamp<std::uint64_t>((std::uint64_t(height) * aw + ah / 2) / ah, 1, width));
            else
                _crop.height = static_cast<std::uint32_t>(
                    std::clamp<std::uint64_t>((std::uint64_t(width) * ah + aw / 2) / aw, 1, height));
            // Centres the crop: 1600 cut to 900 starts at x = 350. When the surplus is odd, the
            // extra pixel is lost on the right or at the bottom.
            _crop.x = (width - _crop.width) / 2;
            _crop.y = (height - _crop.height) / 2;
        }
        // Images are shrunk to fit but not enlarged. With fitSide 256, a 1000 × 500 crop becomes
        // 256 × 128, rounded to the nearest pixel. The minimum of 1 matters for thin strips: 5000
        // × 2 would otherwise get a height of 0.
        const std::uint32_t longer = std::max(_crop.width, _crop.height);
        if (longer > _limits.fitSide) {
            auto shorten = [&](std::uint32_t side) {
                return std::max<std::uint32_t>(
                    1, static_cast<std::uint32_t>((std::uint64_t(side) * _limits.fitSide + longer / 2) /
                                                  longer));
            };
            _image.width = shorten(_crop.width);
            _image.height = shorten(_crop.height);
        } else {
            _image.width = _crop.width;
            _image.height = _crop.height;
        }
    }

    // True once the frames wanted are read; decoders stop there.
    bool done() const { return _limits.firstFrameOnly && !_image.frames.empty(); }

    // Called before a frame's pixels are decoded.
    void budget(std::uint64_t pixels) {
        // Compares with the frames already kept, so exactly maxFrames are allowed and the next one
        // throws.
        if (_image.frames.size() >= _limits.maxFrames)
            throw CoreFailure("the animation has more than " + std::to_string(_limits.maxFrames) + " frames");
        // Added before the test, so pixels() also counts the frame that broke the limit.
        _pixels += pixels;
        if (_pixels > _limits.maxSourcePixels)
            throw CoreFailure(_image.frames.empty() ? "the image is too large to process"
                                                    : "the animation is too large to process");
    }

    void add(std::span<const std::uint8_t> canvas, std::uint32_t durationMs) {
        // With no crop the canvas is scaled directly, which saves a copy of the whole frame.
        if (_crop.width == _sourceWidth && _crop.height == _sourceHeight) {
            _image.frames.push_back(
                {scaleRgba(canvas, _sourceWidth, _sourceHeight, _image.width, _image.height), durationMs});
            return;
        }
        // scaleRgba expects rows packed without gaps, so the crop is first copied out row by row
        // from the wider canvas.
        std::vector<std::uint8_t> part(std::size_t(_crop.width) * _crop.height * 4);
        const std::size_t rowBytes = std::size_t(_crop.width) * 4;
        for (std::uint32_t y = 0; y < _crop.height; ++y)
            std::memcpy(part.data() + y * rowBytes,
                        canvas.data() + (std::size_t(_crop.y + y) * _sourceWidth + _crop.x) * 4, rowBytes);
        _image.frames.push_back(
            {scaleRgba(part, _crop.width, _crop.height, _image.width, _image.height), durationMs});
    }

    // Separate from begin so that a size can be tested without changing the sink: readJpeg tests
    // the header with it, and decodeGif each frame's own rectangle.
    void checkSide(std::uint32_t width, std::uint32_t height) const {
        if (width == 0 || height == 0) throw CoreFailure("the image has no pixels");
        if (width > _limits.maxSourceSide || height > _limits.maxSourceSide)
            throw CoreFailure("the image is larger than " + std::to_string(_limits.maxSourceSide) + " × " +
                              std::to_string(_limits.maxSourceSide) + " pixels");
    }

    std::uint64_t pixels() const { return _pixels; }

    // Moves the frames out, so it is the last call on a sink. A file that parsed well but held no
    // frame is refused here.
    DecodedImage take() {
        if (_image.frames.empty()) throw CoreFailure("the image has no frames");
        return std::move(_image);
    }

  private:
    struct Rect {
        std::uint32_t x, y, width, height;
    };

    // Held by reference: the limits must outlive the sink.
    const ImageLimits& _limits;
    Rect _crop{};
    std::uint32_t _sourceWidth = 0;
    std::uint32_t _sourceHeight = 0;
    // Source pixels charged so far, summed over all frames and not reduced by cropping or scaling.
    std::uint64_t _pixels = 0;
    DecodedImage _image;
};

// The first libpng call reads just the header, so the sink can refuse the size before the pixel
// buffer is allocated.
void decodePng(std::span<const std::uint8_t> bytes, FrameSink& sink) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) damaged("PNG");
    // The sink throws on a broken limit, and the png_image has no destructor, so its memory is
    // released here before the exception goes on.
    try {
        sink.begin(image.width, image.height);
        sink.budget(std::uint64_t(image.width) * image.height);
    } catch (...) {
        png_image_free(&image);
        throw;
    }
    // Makes libpng convert palette, grey and 16-bit images to 8-bit RGBA. It must be set before
    // PNG_IMAGE_SIZE, which works out the buffer size from the format.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        damaged("PNG");
    }
    sink.add(pixels, 0);
}

// The manager must stay the first member: the error handler gets a pointer to it and casts that
// back to the whole JpegError to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg's errors jump back to the setjmp of the running call instead of ending the process;
// its warnings are dropped.
jpeg_error_mgr* jumpingErrors(JpegError& error) {
    // Fills in all the default handlers, so the two replacements below have to come after it.
    jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<JpegError*>(common->err)->jump, 1);
    };
    error.manager.output_message = [](j_common_ptr) {};
    return &error.manager;
}

// Runs the whole decompression between setjmp and the last libjpeg call; nothing with a
// destructor is created in between, so a longjmp from the error handler skips no cleanup.
bool readJpeg(std::span<const std::uint8_t> bytes, jpeg_decompress_struct& info, JpegError& error,
              std::vector<std::uint8_t>& pixels, FrameSink& sink, std::string& refusal) {
    // An error in a later libjpeg call returns here a second time with a nonzero value, and the
    // caller reports the file as damaged.
    if (setjmp(error.jump)) return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // The refusal is passed out as text, not as an exception, so that decodeJpeg can destroy the
    // decompressor before throwing it.
    try {
        sink.checkSide(info.image_width, info.image_height);
    } catch (const CoreFailure& e) {
        refusal = e.what();
        return false;
    }
    // Reading the header sets a default output format, so this must follow it and precede the
    // start of decompression. JPEG has no transparency; the alpha byte is filled with 255.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    pixels.resize(std::size_t(info.output_width) * info.output_height * 4);
    // libjpeg advances output_scanline itself, so the row pointer is worked out afresh from it
    // each time round.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + std::size_t(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

void decodeJpeg(std::span<const std::uint8_t> bytes, FrameSink& sink) {
    // These objects live in this function, outside the one that calls setjmp, so they are still
    // valid and get cleaned up after a jump.
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jumpingErrors(error);
    std::vector<std::uint8_t> pixels;
    std::string refusal;
    const bool ok = readJpeg(bytes, info, error, pixels, sink, refusal);
    const std::uint32_t width = info.output_width ? info.output_width : info.image_width;
    const std::uint32_t height = info.output_height ? info.output_height : info.image_height;
    // Runs before any of the throws below, whether the read worked, failed or was refused. Because
    // info began zeroed, it also holds if creating the decompressor was what failed.
    jpeg_destroy_decompress(&info);
    if (!refusal.empty()) throw CoreFailure(refusal);
    if (!ok) damaged("JPEG");
    sink.begin(width, height);
    sink.budget(std::uint64_t(width) * height);
    sink.add(pixels, 0);
}

// The read position in the input; giflib hands it back to the read callback through UserData.
struct GifInput {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

// For example, 5 becomes 50 ms, while 0 and 1 become 100 ms.
std::uint32_t gifDelayMs(int centiseconds) {
    // Delays under 20 ms are shown at 100 ms by common viewers; keep that pace.
    return centiseconds < 2 ? 100u : static_cast<std::uint32_t>(centiseconds) * 10u;
}

// Walks the file record by record. A graphics control extension sets the delay, transparency and
// disposal for the image after it; each image is drawn onto one canvas that carries over from
// frame to frame, and the whole canvas goes to the sink.
void decodeGif(std::span<const std::uint8_t> bytes, FrameSink& sink) {
    GifInput input{bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(
        &input,
        [](GifFileType* file, GifByteType* out, int length) -> int {
            auto* in = static_cast<GifInput*>(file->UserData);
            // Hands out no more than what is left, so the position cannot pass the end. A short
            // count tells giflib that the data ran out.
            const std::size_t n = std::min<std::size_t>(std::max(length, 0), in->bytes.size() - in->at);
            std::memcpy(out, in->bytes.data() + in->at, n);
            in->at += n;
            return static_cast<int>(n);
        },
        &error);
    if (!gif) damaged("GIF");
    // Closes the file on each way out, including the exceptions thrown by the sink and by damaged.
    struct Closer {
        GifFileType* gif;
        ~Closer() { DGifCloseFile(gif, nullptr); }
    } closer{gif};

    // A negative size becomes 0, which begin refuses as an image without pixels. begin also has to
    // come before the canvas is allocated, since it bounds both sides.
    const auto width = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
    const auto height = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
    sink.begin(width, height);
    // All zero is transparent black, so areas no frame has drawn on stay transparent.
    std::vector<std::uint8_t> canvas(std::size_t(width) * height * 4, 0);
    std::vector<std::uint8_t> previous;
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};

    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) damaged("GIF");
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) damaged("GIF");
            // The first byte of a block is its length and the data follows. A graphics control
            // block has 4 bytes of data, so a shorter one is ignored.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
                DGifExtensionToGCB(block[0], block + 1, &control);
            // The remaining sub-blocks must be read to the end, or the next record would be looked
            // for in the middle of this one.
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) damaged("GIF");
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) damaged("GIF");
        const GifImageDesc& desc = gif->Image;
        if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) damaged("GIF");
        // A frame's rectangle is stated separately from the canvas and may be larger, so it is
        // held to the same limit before the line buffer is sized from it.
        sink.checkSide(static_cast<std::uint32_t>(desc.Width), static_cast<std::uint32_t>(desc.Height));
        // Every frame is composed onto the whole canvas and scaled from it: that is its cost,
        // however small its own rectangle.
        sink.budget(
            std::max<std::uint64_t>(std::uint64_t(desc.Width) * desc.Height, std::uint64_t(width) * height));
        // A frame's own palette takes precedence over the one for the whole file; with neither,
        // the pixel values have no colours.
        const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!colors) damaged("GIF");

        // The copy must be taken before drawing, because this frame asks for the canvas to be put
        // back as it was.
        if (control.DisposalMode == DISPOSE_PREVIOUS) previous = canvas;
        std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
        // Draws the decoded line, clipped to the canvas on the right and at the bottom.
        // Transparent pixels, and values past the end of the palette, leave what was there before.
        auto drawRow = [&](int row) {
            const int y = desc.Top + row;
            if (y >= static_cast<int>(height)) return;
            for (int x = 0; x < desc.Width; ++x) {
                const int cx = desc.Left + x;
                if (cx >= static_cast<int>(width)) break;
                const int index = line[static_cast<std::size_t>(x)];
                if (index == control.TransparentColor || index >= colors->ColorCount) continue;
                const GifColorType& c = colors->Colors[index];
                std::uint8_t* px = canvas.data() + (std::size_t(y) * width + cx) * 4;
                px[0] = c.Red;
                px[1] = c.Green;
                px[2] = c.Blue;
                px[3] = 255;
            }
        };
        if (desc.Interlace) {
            // Interlaced rows are stored in four passes. For a height of 10 they arrive as 0, 8,
            // then 4, then 2, 6, then 1, 3, 5, 7, 9, and each is drawn at its real place.
            constexpr int offsets[] = {0, 4, 2, 1};
            constexpr int steps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int row = offsets[pass]; row < desc.Height; row += steps[pass]) {
                    if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) damaged("GIF");
                    drawRow(row);
                }
        } else {
            for (int row = 0; row < desc.Height; ++row) {
                if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) damaged("GIF");
                drawRow(row);
            }
        }
        // The frame is taken before its disposal is applied, as that prepares the canvas for the
        // next frame.
        sink.add(canvas, gifDelayMs(control.DelayTime));
        if (sink.done()) break;

        // Clears just this frame's rectangle to transparent, clipped to the canvas as in drawRow.
        // The check on x0 and x1 covers a frame lying wholly to the right of it.
        if (control.DisposalMode == DISPOSE_BACKGROUND) {
            for (int row = 0; row < desc.Height && desc.Top + row < static_cast<int>(height); ++row) {
                const int x0 = desc.Left;
                const int x1 = std::min<int>(desc.Left + desc.Width, static_cast<int>(width));
                if (x0 >= x1) break;
                std::memset(canvas.data() + (std::size_t(desc.Top + row) * width + x0) * 4, 0,
                            std::size_t(x1 - x0) * 4);
            }
        } else if (control.DisposalMode == DISPOSE_PREVIOUS && !previous.empty()) {
            // A swap is enough: what ends up in previous is overwritten before it is used again.
            canvas.swap(previous);
        }
        // The settings hold for one image. Without the reset, a frame with no extension of its own
        // would inherit this one's delay and disposal.
        control = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    }
}

void decodeWebp(std::span<const std::uint8_t> bytes, FrameSink& sink) {
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) damaged("WebP");
    if (!features.has_animation) {
        sink.begin(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height));
        // Charged from the size in the header, before the still image is decoded.
        sink.budget(std::uint64_t(features.width) * features.height);
        int w = 0, h = 0;
        std::uint8_t* pixels = WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h);
        if (!pixels) damaged("WebP");
        // Copied so that libwebp's buffer can be freed at once, ahead of the size check and the
        // sink, both of which can throw.
        const std::vector<std::uint8_t> copy(pixels, pixels + std::size_t(w) * h * 4);
        WebPFree(pixels);
        if (w != features.width || h != features.height) damaged("WebP");
        sink.add(copy, 0);
        return;
    }
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) damaged("WebP");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // The demuxer checks the canvas size before the decoder allocates anything.
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) damaged("WebP");
    const auto width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    const auto height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    const auto frameCount = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
    // The demuxer is needed just for these three numbers and is released before begin, which may
    // throw.
    WebPDemuxDelete(demux);
    sink.begin(width, height);
    sink.budget(0);
    if (frameCount == 0) damaged("WebP");

    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) damaged("WebP");
    struct Deleter {
        WebPAnimDecoder* decoder;
        ~Deleter() { WebPAnimDecoderDelete(decoder); }
    } deleter{decoder};
    int before = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        // The decoder returns the full canvas for each frame, so each costs the full canvas, as
        // with GIF.
        sink.budget(std::uint64_t(width) * height);
        std::uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) damaged("WebP");
        // The timestamp is the moment a frame ends, so its duration is the difference from the one
        // before: 40 and 100 give 40 ms and 60 ms. A difference below 20 is raised to 20. The
        // canvas belongs to the decoder and is reused for the next frame; add scales it into a
        // vector of its own.
        sink.add(std::span<const std::uint8_t>(canvas, std::size_t(width) * height * 4),
                 static_cast<std::uint32_t>(std::max(timestamp - before, 20)));
        before = timestamp;
        if (sink.done()) break;
    }
}

}  // namespace

// Stores the first frame alone and needs the image to have one.
std::vector<std::uint8_t> encodePng(const DecodedImage& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    const auto& pixels = image.frames.front().rgba;
    png_alloc_size_t size = 0;
    // With no buffer, this call only works out the size needed; the second call writes the file,
    // and the vector is then cut to the size it reports.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr))
        throw CoreFailure("the image could not be stored");
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr))
        throw CoreFailure("the image could not be stored");
    out.resize(size);
    return out;
}

namespace {

std::vector<std::uint8_t> encodeAnimatedWebp(const DecodedImage& image) {
    WebPAnimEncoderOptions options;
    WebPConfig config;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config))
        throw CoreFailure("the animation could not be stored");
    config.quality = 85;
    WebPAnimEncoder* encoder =
        WebPAnimEncoderNew(static_cast<int>(image.width), static_cast<int>(image.height), &options);
    if (!encoder) throw CoreFailure("the animation could not be stored");
    struct Deleter {
        WebPAnimEncoder* encoder;
        ~Deleter() { WebPAnimEncoderDelete(encoder); }
    } deleter{encoder};
    // The encoder takes start times, not durations: frames of 100 ms and 50 ms are added at 0 and
    // 100. The sum, 150, is passed after the loop to mark where the last one ends.
    int timestamp = 0;
    for (const auto& frame : image.frames) {
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) throw CoreFailure("the animation could not be stored");
        picture.width = static_cast<int>(image.width);
        picture.height = static_cast<int>(image.height);
        // Makes the import keep the pixels as ARGB instead of converting them to YUV.
        picture.use_argb = 1;
        const bool ok =
            WebPPictureImportRGBA(&picture, frame.rgba.data(), static_cast<int>(image.width) * 4) &&
            WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        // Freed before the result is looked at, so a failed frame does not leak its picture.
        WebPPictureFree(&picture);
        if (!ok) throw CoreFailure("the animation could not be stored");
        timestamp += static_cast<int>(frame.durationMs);
    }
    WebPData out;
    WebPDataInit(&out);
    // The null frame closes the sequence and gives the last frame its duration; it must come
    // before assembling.
    if (!WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr) || !WebPAnimEncoderAssemble(encoder, &out))
        throw CoreFailure("the animation could not be stored");
    // The assembled file is in libwebp's memory, so it is copied out before being cleared.
    std::vector<std::uint8_t> bytes(out.bytes, out.bytes + out.size);
    WebPDataClear(&out);
    return bytes;
}

}  // namespace

DecodedImage decodeImage(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
    std::uint64_t pixels = 0;
    // For callers that do not need the number of source pixels.
    return decodeImage(bytes, limits, pixels);
}

DecodedImage decodeImage(std::span<const std::uint8_t> bytes, const ImageLimits& limits,
                         std::uint64_t& sourcePixels) {
    // Set first, so the refusals before any decoding report 0.
    sourcePixels = 0;
    if (bytes.empty()) throw CoreFailure("the image is empty");
    if (bytes.size() > limits.maxInputBytes)
        throw CoreFailure("the image file is larger than " +
                          std::to_string(limits.maxInputBytes / (1024 * 1024)) + " MB");
    FrameSink sink(limits);
    // Writes the count from its destructor, so the caller learns what was charged even when a
    // decoder throws. It is declared after the sink and so is destroyed before it, while the sink
    // can still be read.
    struct Report {
        const FrameSink& sink;
        std::uint64_t& out;
        ~Report() { out = sink.pixels(); }
    } report{sink, sourcePixels};
    switch (formatOf(bytes)) {
        case Format::png:
            decodePng(bytes, sink);
            break;
        case Format::jpeg:
            decodeJpeg(bytes, sink);
            break;
        case Format::gif:
            decodeGif(bytes, sink);
            break;
        case Format::webp:
            decodeWebp(bytes, sink);
            break;
        case Format::unknown:
            throw CoreFailure("the file is not a PNG, JPEG, GIF or WebP image");
    }
    return sink.take();
}

// Each new pixel is the average of the block of source pixels it covers. Going from width 5 to 2,
// the first takes columns 0 and 1, the second columns 2 to 4. The products are 64-bit so that
// large sides do not overflow.
std::vector<std::uint8_t> scaleRgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                    std::uint32_t height, std::uint32_t newWidth, std::uint32_t newHeight) {
    if (newWidth == width && newHeight == height) return {rgba.begin(), rgba.end()};
    std::vector<std::uint8_t> out(std::size_t(newWidth) * newHeight * 4);
    for (std::uint32_t dy = 0; dy < newHeight; ++dy) {
        const auto y0 = static_cast<std::uint32_t>(std::uint64_t(dy) * height / newHeight);
        // At least one row, so that enlarging, where both ends can fall on the same row, still has
        // a pixel to read. The columns below work the same way.
        const auto y1 =
            std::max(y0 + 1, static_cast<std::uint32_t>(std::uint64_t(dy + 1) * height / newHeight));
        for (std::uint32_t dx = 0; dx < newWidth; ++dx) {
            const auto x0 = static_cast<std::uint32_t>(std::uint64_t(dx) * width / newWidth);
            const auto x1 =
                std::max(x0 + 1, static_cast<std::uint32_t>(std::uint64_t(dx + 1) * width / newWidth));
            std::uint64_t r = 0, g = 0, b = 0, a = 0, count = 0;
            for (std::uint32_t y = y0; y < y1 && y < height; ++y)
                for (std::uint32_t x = x0; x < x1 && x < width; ++x) {
                    const std::uint8_t* px = rgba.data() + (std::size_t(y) * width + x) * 4;
                    // Colours are weighted by alpha so that invisible pixels do not tint the
                    // result: opaque red next to transparent black averages to full red with alpha
                    // 127, not to dark red.
                    r += std::uint64_t(px[0]) * px[3];
                    g += std::uint64_t(px[1]) * px[3];
                    b += std::uint64_t(px[2]) * px[3];
                    a += px[3];
                    ++count;
                }
            std::uint8_t* o = out.data() + (std::size_t(dy) * newWidth + dx) * 4;
            // A fully transparent block would divide by zero; its colour stays at the zeros the
            // vector began with.
            if (a > 0) {
                o[0] = static_cast<std::uint8_t>(r / a);
                o[1] = static_cast<std::uint8_t>(g / a);
                o[2] = static_cast<std::uint8_t>(b / a);
            }
            o[3] = static_cast<std::uint8_t>(count ? a / count : 0);
        }
    }
    return out;
}

// PNG keeps a still image's pixels exactly; an animation goes to WebP, since encodePng writes a
// single frame.
std::vector<std::uint8_t> encodeImage(const DecodedImage& image) {
    return image.animated() ? encodeAnimatedWebp(image) : encodePng(image);
}

namespace {

// Runs the whole compression between setjmp and the last libjpeg call, as readJpeg does.
bool writeJpeg(jpeg_compress_struct& info, JpegError& error, const std::vector<std::uint8_t>& rgb,
               std::uint32_t width, std::uint32_t height, int quality, unsigned char** out,
               unsigned long* size) {
    if (setjmp(error.jump)) return false;
    jpeg_create_compress(&info);
    // libjpeg allocates the output buffer, enlarges it as needed and reports it through out and
    // size. The caller frees it.
    jpeg_mem_dest(&info, out, size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; the quality comes
    // after, or the defaults would replace it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg's row type is not const, hence the cast; compressing just reads the rows.
        JSAMPROW row = const_cast<std::uint8_t*>(rgb.data()) + std::size_t(info.next_scanline) * width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

}  // namespace

// Writes the first frame alone. JPEG has no transparency, so the pixels are first blended onto
// white.
std::vector<std::uint8_t> encodeJpeg(const DecodedImage& image, int quality) {
    const auto& rgba = image.frames.front().rgba;
    std::vector<std::uint8_t> rgb(std::size_t(image.width) * image.height * 3);
    for (std::size_t p = 0, n = rgb.size() / 3; p < n; ++p) {
        const std::uint32_t a = rgba[p * 4 + 3];
        // The 127 rounds to the nearest value. Black at alpha 128 gives (0 + 255 * 127 + 127) /
        // 255 = 127, a mid grey, and alpha 0 gives 255 whatever the colour.
        for (int c = 0; c < 3; ++c)
            rgb[p * 3 + c] = static_cast<std::uint8_t>((rgba[p * 4 + c] * a + 255 * (255 - a) + 127) / 255);
    }
    jpeg_compress_struct info{};
    JpegError error{};
    info.err = jumpingErrors(error);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A quality outside 1 to 100 is brought to the nearest end: 0 becomes 1 and 150 becomes 100.
    const bool ok =
        writeJpeg(info, error, rgb, image.width, image.height, std::clamp(quality, 1, 100), &out, &size);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes;
    if (ok && out) bytes.assign(out, out + size);
    // The buffer came from malloc inside libjpeg, so it is released with free, and on failure too.
    // If none was allocated, out is null and this does nothing.
    std::free(out);
    if (!ok || bytes.empty()) throw CoreFailure("the image could not be written as JPEG");
    return bytes;
}

}  // namespace tarvex::corelib
