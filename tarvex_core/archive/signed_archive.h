#pragma once
// Archive files (".tarvex-archive"): a JSON envelope {"format": "tarvex-archive", "version": 1,
// "signer": peer id, "signature": hex, "payload": text}. The payload is the ArchiveData record in
// its JSON form (without the verification, which is computed when the file is read), kept as
// text so the signed bytes are exactly the stored ones. The signature is Ed25519 over
// "tarvex-archive-v1\n" followed by the payload, by the key inside the signer's peer id, and the
// payload's exporter must be the signer.

#include <filesystem>
#include <functional>
#include <optional>

#include "tarvex/wire/records.h"

namespace tarvex::corelib {

// Signs the archive with the unlocked identity and writes it; returns the file's size.
std::uint64_t writeSignedArchive(wire::ArchiveData archive, const std::filesystem::path& output);

// Reads an archive file. A file that is not an archive, or is damaged beyond reading, throws
// CoreFailure; a readable archive whose signature fails has verification.signatureValid false.
wire::ArchiveData readArchive(const std::filesystem::path& file);

// The same, but a signature that fails is a CoreFailure too.
wire::ArchiveVerifyResult verifyArchiveFile(const std::filesystem::path& file);


}  // namespace tarvex::corelib
