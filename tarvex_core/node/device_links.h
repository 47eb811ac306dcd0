#pragma once
// This device's place in its identity: the key it speaks with on the network and the data a
// completed link left for the first start after the linked identity was installed.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "envelope.h"
#include "tarvex/wire/records.h"

namespace tarvex::corelib {

class Dispatcher;
class MessageStore;

namespace node {

// "node.device": the key of a device linked to an identity, next to the identity it belongs to.
inline constexpr const char* kDeviceKeyFile = "node.device";

// The linked-device key of this data folder when it belongs to `identity`; absent on the
// identity's first installation, which speaks with the identity's own key.
std::optional<NodeKeys> linkedDeviceKeys(const std::string& identity);

// A downloaded file as a link push carries it: where it lies in the data folder (relative, under
// "downloads/"), its size and BLAKE2b-256 hash (hex), its record and its bytes.
struct LinkedFile {
    std::string relativePath;
    std::uint64_t sizeBytes = 0;
    std::string hash;
    wire::StoredFileInfo record;
    wire::Bytes bytes;
};
constexpr auto fieldsOf(LinkedFile*) {
    using F = LinkedFile;
    return std::tuple{wire::Field<F, std::string>{"relativePath", &F::relativePath},
                      wire::Field<F, std::uint64_t>{"sizeBytes", &F::sizeBytes},
                      wire::Field<F, std::string>{"hash", &F::hash},
                      wire::Field<F, wire::StoredFileInfo>{"record", &F::record},
                      wire::Field<F, wire::Bytes>{"bytes", &F::bytes}};
}

// The complete files of `store` that lie under `folder`/downloads, as a push carries them, up to
// `budgetBytes` of file bytes in all (the rest is left out and logged).
std::vector<LinkedFile> downloadedFilesOf(const std::filesystem::path& folder, MessageStore& store,
                                          std::uint64_t budgetBytes);

// Writes each file whose path stays inside `folder`/downloads and whose bytes match its size and
// hash, and records it (complete, at its new place) in `store`. A file that does not pass is
// logged and skipped, and nothing is written for it. Answers how many were installed.
std::uint32_t installLinkedFiles(const std::filesystem::path& folder, std::span<const LinkedFile> files,
                                 MessageStore& store);

// After a link was imported: installs the received friends, profiles, direct and channel
// messages and files into the open message store and the servers' logs into the server log,
// takes the link's device key as this device's and answers the identity's signed device list
// (to hand the node). Absent when no link is waiting. Call before the node starts.
std::optional<Bytes> applyPendingLink(const std::string& identity);

}  // namespace node

}  // namespace tarvex::corelib
