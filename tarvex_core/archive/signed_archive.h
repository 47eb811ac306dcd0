#pragma once
// Archive files (".tarvex-archive"): a JSON envelope {"format": "tarvex-archive", "version": 1,
// "signer": peer id, "signature": hex, "payload": text}. The payload is the ArchiveData record in
// its JSON form (without the verification, which is computed when the file is read), kept as
// text so the signed bytes are exactly the stored ones. The signature is Ed25519 over
// "tarvex-archive-v1\n" followed by the payload, by the key inside the signer's peer id, and the
// payload's exporter must be the signer.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "tarvex/wire/records.h"

namespace tarvex::corelib {

// Signs the archive with the unlocked identity and writes it; returns the file's size. The bytes
// of each file in `fileBytes` (by file id) go beside the signed payload, and the file's entry
// (which must be in `archive.files`) is marked included with the SHA-256 of its bytes in its
// `extraText`, so the signature covers them.
std::uint64_t writeSignedArchive(wire::ArchiveData archive, const std::filesystem::path& output,
                                 const std::map<std::string, std::vector<std::uint8_t>>& fileBytes = {});

// Reads an archive file. The included files of an archive whose signature holds are placed in a
// folder of the data folder named after the archive, which `filesDir` names; a file whose bytes
// are missing or do not match their hash is not included, nor is one whose id or extension could
// not safely name a file. A file that is not an archive, or is damaged beyond reading, throws
// CoreFailure; a readable archive whose signature fails has verification.signatureValid false
// (and no files placed), so a viewer opens it read-only under its warning.
wire::ArchiveData readArchive(const std::filesystem::path& file);

// The summary of the same reading: signatureValid false for a signature that fails.
wire::ArchiveVerifyResult verifyArchiveFile(const std::filesystem::path& file);

}  // namespace tarvex::corelib
