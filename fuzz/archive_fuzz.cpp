// What the user opens from disk of the archive area: a signed archive file (read, and verified
// with its signature and every message's proof) and a server's shard bundle (read with every
// shard checked against its manifest, then offered to a vault of a data folder of its own). Each
// must be read or refused with CoreFailure, never crash, overread or place a file outside its
// folder.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "archive/server_shards.h"
#include "archive/signed_archive.h"
#include "base64.h"
#include "core_failure.h"
#include "core_paths.h"
#include "fuzz_support.h"
#include "identity/identity_service.h"
#include "messaging/message_proofs.h"
#include "vault/erasure_code.h"
#include "vault/vault_files.h"

namespace {

using namespace tarvex;
using namespace tarvex::corelib;

void useOwnDataFolder() {
    static const bool once = [] {
        const auto folder = fuzzing::scratchFolder() / "data";
        std::filesystem::create_directories(folder);
        CorePaths::instance().setDataDir(folder);
        return true;
    }();
    (void)once;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    useOwnDataFolder();
    const auto file = fuzzing::inputFile(data, size, "input.tarvex-archive");
    try {
        readArchive(file);
    } catch (const CoreFailure&) {
    }
    try {
        verifyArchiveFile(file);
    } catch (const CoreFailure&) {
    }
    try {
        readShardBundle(file);
    } catch (const CoreFailure&) {
    }
    try {
        importServerShardBundle(file);
    } catch (const CoreFailure&) {
    }
    return 0;
}

// A direct-message archive with a signed message and an included file and a server archive, both
// written by the product's own writers under a new identity, and a shard bundle of one file whose
// shard matches its manifest.
void tarvexFuzzWriteSeeds(const std::filesystem::path& folder) {
    useOwnDataFolder();
    auto& identity = IdentityService::instance();
    identity.loadOrCreate();
    const auto self = identity.unlockedPeerId();
    const std::string peer = "12D3KooWEyoppNCUx8Yx66oV9fJnriXwCcXwDDUA2kj6vnc6iDEp";

    wire::ArchiveData dm{};
    dm.kind = "dm";
    dm.exporterPeerId = self;
    dm.signedAt = 1'700'000'000'000;
    dm.dmPeerId = peer;
    proofs::Fields fields{"dm",         peer, self,         1'700'000'000'100, "m1",
                          std::nullopt, "f1", std::nullopt, std::nullopt,      "see the file"};
    const auto signature = proofs::signAsIdentity(fields);
    wire::ArchiveMessageFfi signedMessage{};
    signedMessage.messageId = "m1";
    signedMessage.senderPeerId = self;
    signedMessage.text = fields.text;
    signedMessage.timestamp = fields.timestampMs;
    signedMessage.signature = signature.signatureBase64;
    signedMessage.publicKey = signature.publicKeyBase64;
    signedMessage.fileId = "f1";
    wire::ArchiveMessageFfi reply{};
    reply.messageId = "m2";
    reply.senderPeerId = peer;
    reply.text = "thanks";
    reply.timestamp = 1'700'000'000'200;
    reply.replyToMid = "m1";
    dm.messages = wire::List<wire::ArchiveMessageFfi>({signedMessage, reply});
    dm.publicKeys = wire::List<wire::ArchivePubKeyFfi>({{self, signature.publicKeyBase64}});
    dm.files = wire::List<wire::ArchiveFileFfi>({{"f1", "notes.txt", "txt", "text/plain", 5, false,
                                                  std::nullopt, std::nullopt, std::nullopt, false}});
    writeSignedArchive(dm, folder / "dm_with_file", {{"f1", {'n', 'o', 't', 'e', 's'}}});

    wire::ArchiveData server{};
    server.kind = "server";
    server.exporterPeerId = self;
    server.signedAt = 1'700'000'000'000;
    server.serverId = "s1";
    server.serverName = "Fuzzed";
    server.channels = wire::List<wire::ArchiveChannelInfoFfi>({{"c1", "general", 1}});
    wire::ArchiveMessageFfi posted{};
    posted.messageId = "m3";
    posted.senderPeerId = peer;
    posted.text = "hello";
    posted.timestamp = 1'700'000'000'300;
    posted.channelId = "c1";
    server.messages = wire::List<wire::ArchiveMessageFfi>({posted});
    writeSignedArchive(server, folder / "server");

    const std::string shard(erasure::shardBytes(1000, 1), 's');
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const std::uint8_t*>(shard.data()), shard.size());
    const std::string hash = vault::hexOf(digest.data(), digest.size());
    const std::string content(64, 'c');
    const nlohmann::json manifest = {{"content", content},
                                     {"name", "a.bin"},
                                     {"size", 900},
                                     {"sealedSize", 1000},
                                     {"uploadedAt", 1},
                                     {"channel", "general"},
                                     {"version", 3},
                                     {"uploader", peer},
                                     {"needed", 1},
                                     {"total", 2},
                                     {"shardBytes", shard.size()},
                                     {"hashes", {hash, hash}},
                                     {"holders", {peer, self}}};
    const nlohmann::json bundle = {
        {"format", "tarvex-shards"},
        {"version", 2},
        {"server", "s1"},
        {"files",
         {{{"content", content},
           {"manifest", manifest},
           {"shards",
            {{{"index", 1},
              {"data",
               base64Of(std::span(reinterpret_cast<const std::uint8_t*>(shard.data()), shard.size()))}}}}}}}};
    std::ofstream(folder / "shard_bundle", std::ios::binary) << bundle.dump();
}
