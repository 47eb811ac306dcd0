#pragma once
// Installing a downloaded update. A release package is a zip file with a detached Ed25519
// signature beside it (the same path with ".sig": 64 raw bytes). The signature covers
//   "tarvex-update-v1\n" <version> "\n" <SHA-512 of the zip as 128 lower-case hex digits>
// so a package cannot be passed off as another version. It is checked against the public key the
// build carries (CMake TARVEX_UPDATE_PUBLIC_KEY); a build without one installs nothing. Only a
// version newer than the running one is installed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvex::corelib {

// Dotted decimal numbers ("1.4.10", a leading "v" allowed); absent for anything else.
std::optional<std::vector<std::uint32_t>> parseVersion(const std::string& text);
// Negative, zero or positive as `a` is older than, the same as or newer than `b`.
int compareVersions(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b);

std::string runningVersion();

// The text the release signs for a package.
std::string updateSignedText(const std::string& version, const std::filesystem::path& archive);

// Test build only: the key that verifies packages in place of the built-in one.
void setUpdateKeyForTests(const std::array<std::uint8_t, 32>& key);

// Checks the version and the signature, unpacks the package into
// "<data>/updates/<version>/" and writes the script that copies it into `installFolder`.
// Returns the script's path. Throws CoreFailure; nothing is installed by this call.
std::filesystem::path prepareUpdate(const std::filesystem::path& archive,
                                    const std::filesystem::path& installFolder, const std::string& version);

}  // namespace tarvex::corelib
