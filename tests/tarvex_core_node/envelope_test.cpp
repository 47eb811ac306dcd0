// Sealing and opening envelopes, and the relay address forms.

#include <gtest/gtest.h>
#include <sodium.h>

#include "node/envelope.h"
#include "node/peer_node.h"

namespace tarvex::corelib::node {
namespace envelope_test {

// Seals envelopes between throwaway identities and checks what open reports to the recipient, to a
// third party, on altered bytes and on a false sender; a separate table runs address texts through
// parseHostPort. The envelope tests draw their key pairs from this helper, which seeds them at
// random, so none depends on a particular key.
IdentityKeyPair freshKeys() {
    std::array<std::uint8_t, 32> seed{};
    randombytes_buf(seed.data(), seed.size());
    return IdentityKeyPair::fromSeed(seed);
}

TEST(EnvelopeTest, OpensOnlyForTheRecipientAndOnlyUntouched) {
    const auto alice = freshKeys(), bob = freshKeys(), carol = freshKeys();
    const Bytes body{1, 2, 3};
    const auto sealed =
        seal(alice, {alice.peerId(), bob.peerId(), 7, 1, randomMessageId(), 5}, "test.kind", body);

    const auto opened = open(bob, sealed);
    ASSERT_TRUE(opened.envelope);
    EXPECT_EQ(opened.envelope->header.sender, alice.peerId());
    EXPECT_EQ(opened.envelope->header.epoch, 7u);
    EXPECT_EQ(opened.envelope->kind, "test.kind");
    EXPECT_EQ(opened.envelope->body, body);

    EXPECT_EQ(open(carol, sealed).failure, OpenFailure::wrongRecipient);
    // A single flipped bit must be enough, whether near the start, in the middle or in the last
    // byte. Each round damages its own copy, and the failure reason is left open.
    for (std::size_t at : {sealed.size() - 1, sealed.size() / 2, std::size_t{40}}) {
        auto forged = sealed;
        forged[at] ^= 0x01;
        EXPECT_FALSE(open(bob, forged).envelope) << "byte " << at;
    }
    EXPECT_EQ(open(bob, Bytes{0, 1, 2}).failure, OpenFailure::malformed);
}

TEST(EnvelopeTest, ASenderNamingSomeoneElseFailsTheSignature) {
    const auto alice = freshKeys(), bob = freshKeys(), mallory = freshKeys();
    // Mallory seals with her own keys under a header naming Alice. Bob is the proper recipient, so
    // the refusal comes from the signature and not from the addressing.
    const auto sealed = seal(mallory, {alice.peerId(), bob.peerId(), 1, 1, randomMessageId(), 5}, "k", {});
    EXPECT_EQ(open(bob, sealed).failure, OpenFailure::badSignature);
}

TEST(EnvelopeTest, SealingToANonPeerIdFails) {
    const auto alice = freshKeys();
    // The text begins like a peer id, but the hyphens are outside the base58 alphabet, so no key
    // can be read from it.
    EXPECT_THROW(seal(alice, {alice.peerId(), "12D3KooWnot-a-key", 1, 1, randomMessageId(), 5}, "k", {}),
                 std::exception);
}

TEST(HostPortTest, ReadsTheRelayForms) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::string, int>> expected;
    };
    // 4222 is the default passed below, so it shows up only where the text has no port. A port of
    // 0 or above 65535 is refused, and an IPv6 address needs brackets.
    const Case cases[] = {
        {"relay.example.org", {{"relay.example.org", 4222}}},
        {"127.0.0.1:5000", {{"127.0.0.1", 5000}}},
        {"udp://10.0.0.1:9/", {{"10.0.0.1", 9}}},
        {"[::1]:4000", {{"::1", 4000}}},
        {"  host:1  ", {{"host", 1}}},
        {"", std::nullopt},
        {"host:0", std::nullopt},
        {"host:70000", std::nullopt},
        {"host:", std::nullopt},
        {"::1", std::nullopt},
        {"a b", std::nullopt},
        {"host;rm -rf", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parseHostPort(c.text, 4222);
        // Stops the test on a mismatch, since the lines below dereference the expected value
        // whenever a result came back.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(got->host, c.expected->first) << c.text;
            EXPECT_EQ(got->port, c.expected->second) << c.text;
        }
    }
}

}  // namespace envelope_test
}  // namespace tarvex::corelib::node
