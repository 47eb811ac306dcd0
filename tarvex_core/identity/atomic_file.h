#pragma once
// Small private files written so that a crash leaves either the old or the new contents, never a
// part: the bytes go to a temporary file beside the target (mode 0600), are flushed to disk and
// then renamed over it (or linked, when the target must not exist yet).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace tarvex::corelib {

enum class AtomicWrite { replace, createNew };

// Throws CoreFailure. With createNew, returns false and changes nothing when the file exists.
bool writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         AtomicWrite mode = AtomicWrite::replace);

// The whole file; absent when it does not exist. Throws CoreFailure when it cannot be read or is
// larger than maxBytes.
std::optional<std::vector<std::uint8_t>> readSmallFile(const std::filesystem::path& path,
                                                       std::size_t maxBytes);

}  // namespace tarvex::corelib
