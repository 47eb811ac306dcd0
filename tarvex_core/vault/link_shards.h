#pragma once
// The vault part of a device link push ("Include vault shard data"): what this device holds for
// the user's servers, installed in the same places on the new device.
//
// The section is JSON: {"servers": [{"server", "recoveryKey" (hex), "pledge",
//   "own": [{"content", "entry" (its index.json entry), "sealed" (base64 of the sealed file)}],
//   "held": [{"content", "manifest", "key" (hex of the opened file key),
//             "shards": [{"index", "data" (base64)}]}]}]}.
// It travels only inside the push, which is sealed end to end to the new device. The recovery key
// opens the user's own uploads there too; the file keys of held files are sealed again under the
// new device's own vault key, and nothing is written in the clear.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace tarvex::corelib::vault {

// The section for these servers, with at most `budgetBytes` of sealed files and shards; what does
// not fit is left out and logged.
std::vector<std::uint8_t> linkShardSection(const std::vector<std::string>& serverIds,
                                           std::uint64_t budgetBytes);

// Installs a section into this data folder for the user `own`, for the servers in `servers`
// only. A file is kept only when its names come from a checked content id and numbers, its
// sealed copy opens to its content id or each shard matches its manifest's size and hash, and
// the held shards stay within the pledge; what fails is skipped and logged. Returns the files
// installed.
std::uint32_t installLinkShardSection(std::span<const std::uint8_t> section, const std::string& own,
                                      const std::set<std::string>& servers);

}  // namespace tarvex::corelib::vault
