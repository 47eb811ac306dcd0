#pragma once
// Stored images under their content hash: the SHA-256 of the stored bytes as 64 lower-case
// hexadecimal characters, one file per image in "media/images" of the data folder. The file name
// is always the hash the core computed, so no outside text ever names a path here.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::corelib {

class ImageStore {
  public:
    static constexpr std::size_t kMaxStoredBytes = 16u * 1024 * 1024;

    static bool isContentHash(std::string_view text);
    static std::string hashOf(std::span<const std::uint8_t> bytes);

    // Stores the bytes (once) and returns their hash.
    static std::string put(std::span<const std::uint8_t> bytes);
    static bool has(std::string_view hash);
    // Absent when the image is not held. Throws CoreFailure for a text that is not a hash.
    static std::optional<std::vector<std::uint8_t>> get(std::string_view hash);

    struct Entry {
        std::string hash;
        std::uint64_t bytes = 0;
        std::filesystem::file_time_type writtenAt;
    };
    // Every stored image; files whose names are not hashes are not the store's and are left out.
    static std::vector<Entry> list();
    // Deletes the image; the bytes freed (0 when it was not held).
    static std::uint64_t remove(std::string_view hash);

  private:
    static std::filesystem::path folder();
    static std::filesystem::path pathOf(std::string_view hash);
};

}  // namespace tarvex::corelib
