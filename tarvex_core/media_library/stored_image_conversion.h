#pragma once
// Re-encodes an image file that the core itself stored (a download in "downloads" of the data
// folder) in another format, for saving it under a name of that format. Any other path is
// refused: the caller hands in a path, and the core must not become a reader of arbitrary files.

#include <cstdint>
#include <string>
#include <vector>

namespace tarvex::corelib {

// `targetFormat` is a file extension: "png", "jpg" or "jpeg". An animation gives its first
// frame. Throws CoreFailure with a text the user can read.
std::vector<std::uint8_t> convertStoredImage(const std::string& sourcePath, const std::string& targetFormat);

}  // namespace tarvex::corelib
