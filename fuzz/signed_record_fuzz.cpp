// The readers of signed records that arrive from elsewhere: a message proof as the interface
// hands it to the core (signer's peer id, Base64 signature and key, canonical text), checked
// against the key the peer id carries, and a temporary nickname record as the DHT keeps it. Both
// must answer yes or no, never throw, crash or overread.

#include <sodium.h>

#include <cstdint>
#include <span>

#include "core_paths.h"
#include "fuzz_keys.h"
#include "fuzz_support.h"
#include "identity/identity_service.h"
#include "messaging/message_proofs.h"
#include "node/temporary_nicknames.h"
#include "tarvex/wire/operations.h"

namespace {

using namespace tarvex;
using namespace tarvex::corelib;
using ProofArgs = wire::ops::VerifyMessageProof::Args;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        wire::Reader r(data, size);
        const auto proof = wire::decode<ProofArgs>(r);
        proofs::verify(proof.signerPeerId, proof.signatureBase64, proof.publicKeyBase64,
                       proof.canonicalPayload);
    } catch (const wire::WireError&) {
    }
    nicknames::decode(std::span(data, size));
    return 0;
}

// A message proof signed by a new identity and the same with another text, and a nickname claim
// and release signed by a fixed key.
void tarvexFuzzWriteSeeds(const std::filesystem::path& folder) {
    const auto data = tarvex::fuzzing::scratchFolder() / "data";
    std::filesystem::create_directories(data);
    CorePaths::instance().setDataDir(data);
    auto& identity = IdentityService::instance();
    identity.loadOrCreate();
    const auto self = identity.unlockedPeerId();
    const proofs::Fields fields{"dm",         "12D3KooWEyoppNCUx8Yx66oV9fJnriXwCcXwDDUA2kj6vnc6iDEp",
                                self,         1'700'000'000'000,
                                "m1",         std::nullopt,
                                std::nullopt, std::nullopt,
                                std::nullopt, "hello"};
    const auto signature = proofs::signAsIdentity(fields);
    const auto payload = proofs::canonicalPayload(fields);
    tarvex::fuzzing::writeFile(
        folder / "proof_valid",
        wire::toBytes(ProofArgs{self, signature.signatureBase64, signature.publicKeyBase64, payload}));
    tarvex::fuzzing::writeFile(
        folder / "proof_other_text",
        wire::toBytes(ProofArgs{self, signature.signatureBase64, signature.publicKeyBase64, payload + "!"}));

    const auto& keys = corelib::fuzzing::senderKeys();
    for (const bool released : {false, true}) {
        nicknames::Record record{"lumen",
                                 keys.peerId(),
                                 keys.peerId(),
                                 1'700'000'000'000,
                                 1'700'000'000'000 + nicknames::kLifetimeMs,
                                 released};
        const auto message = nicknames::signedBytes(record);
        std::array<std::uint8_t, 64> sig{};
        crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), keys.secretKey().data());
        tarvex::fuzzing::writeFile(folder / (released ? "nickname_released" : "nickname_claim"),
                                   nicknames::encode(record, sig));
    }
}
