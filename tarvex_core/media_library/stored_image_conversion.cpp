#include "media_library/stored_image_conversion.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "core_failure.h"
#include "core_paths.h"
#include "identity/atomic_file.h"
#include "media_library/image_codec.h"
#include "store/store_registry.h"

namespace tarvex::corelib {

namespace fs = std::filesystem;

namespace {

enum class Target { png, jpeg };

constexpr int kStoredJpegQuality = 92;
// Saved images keep their size, within bounds that keep one conversion's memory in check.
constexpr std::size_t kMaxSourceBytes = 64u * 1024 * 1024;
constexpr std::uint32_t kMaxSourceSide = 8192;
constexpr std::uint64_t kMaxSourcePixels = 40'000'000;

Target targetOf(const std::string& format) {
    std::string lower = format;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (lower == "png") return Target::png;
    if (lower == "jpg" || lower == "jpeg") return Target::jpeg;
    throw CoreFailure("cannot convert an image to \"" + format.substr(0, 32) +
                      "\": it can be saved as png, jpg or jpeg");
}

// Whether the message store records a file's bytes at exactly this path (a file the user sent
// from their own disk keeps its own path).
bool recordedPath(const std::string& sourcePath) {
    try {
        return StoreRegistry::instance().messages()->hasFileAtPath(sourcePath);
    } catch (const CoreFailure&) {
        return false;  // no store open
    }
}

// The file behind the path, symbolic links followed, when it lies inside the downloads folder or
// is the path a file record names.
fs::path storedFile(const std::string& sourcePath) {
    const fs::path given(sourcePath);
    if (sourcePath.empty() || !given.is_absolute())
        throw CoreFailure("the file is not one that was stored here");
    std::error_code ec;
    const auto root = fs::weakly_canonical(CorePaths::instance().dataDir() / "downloads", ec);
    if (ec) throw CoreFailure("the file is not one that was stored here");
    const auto file = fs::weakly_canonical(given, ec);
    if (ec) throw CoreFailure("the file is not one that was stored here");
    const auto inside = file.lexically_relative(root);
    if ((inside.empty() || *inside.begin() == ".." || inside == ".") && !recordedPath(sourcePath))
        throw CoreFailure("the file is not one that was stored here");
    if (!fs::is_regular_file(file, ec)) throw CoreFailure("the stored file is missing");
    return file;
}

}  // namespace

std::vector<std::uint8_t> convertStoredImage(const std::string& sourcePath, const std::string& targetFormat) {
    const Target target = targetOf(targetFormat);
    const auto file = storedFile(sourcePath);
    std::error_code ec;
    if (fs::file_size(file, ec) > kMaxSourceBytes && !ec)
        throw CoreFailure("the image file is larger than " + std::to_string(kMaxSourceBytes / (1024 * 1024)) +
                          " MB");
    const auto bytes = readSmallFile(file, kMaxSourceBytes);
    if (!bytes) throw CoreFailure("the stored file is missing");
    ImageLimits limits;
    limits.maxInputBytes = kMaxSourceBytes;
    limits.maxSourceSide = kMaxSourceSide;
    limits.maxSourcePixels = kMaxSourcePixels;
    limits.fitSide = kMaxSourceSide;
    limits.firstFrameOnly = true;
    const DecodedImage image = decodeImage(*bytes, limits);
    return target == Target::png ? encodePng(image) : encodeJpeg(image, kStoredJpegQuality);
}

}  // namespace tarvex::corelib
