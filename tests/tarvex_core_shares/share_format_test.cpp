// The share format: links carry root hash and key and nothing else decodes as one; a chunk that
// was altered, a manifest under another key and a manifest whose leaves do not make its tree are
// all refused.

#include <gtest/gtest.h>

#include <sodium.h>

#include "shares/share_format.h"

namespace tarvex::corelib::shares {
namespace share_format_test {

// The key differs on each run, so no test may rely on its value.
Key randomKey() {
    Key key{};
    randombytes_buf(key.data(), key.size());
    return key;
}

// Everything one share consists of: the plain manifest with its sealed form, and the encrypted
// chunks in index order, so that chunks[i] belongs to manifest.leaves[i].
struct Share {
    Key key;
    Manifest manifest;
    Bytes sealed;
    Hash root;
    std::vector<Bytes> chunks;
};

// Builds a share in the order its parts depend on each other: the leaves come from the encrypted
// chunks, the sealed manifest holds the leaves, and the root is taken over the sealed bytes. A
// change to the manifest after this call therefore needs a new seal and a new root.
Share makeShare(std::uint64_t size) {
    Share s{randomKey(), {}, {}, {}, {}};
    s.manifest.fileName = "clip.mp4";
    s.manifest.size = size;
    for (std::uint32_t i = 0; i < chunkCountFor(size); ++i) {
        // Each chunk is filled with its index plus one, so neighbouring chunks differ in content
        // even before encryption.
        Bytes plain(plainChunkSize(size, i), static_cast<std::uint8_t>(i + 1));
        s.chunks.push_back(encryptChunk(s.key, i, plain));
        s.manifest.leaves.push_back(leafOf(s.chunks.back()));
    }
    s.sealed = sealManifest(s.key, s.manifest);
    s.root = rootOf(s.sealed);
    return s;
}

TEST(ShareFormat, ALinkCarriesTheRootAndTheKeyAtTheirPlaces) {
    const auto s = makeShare(10);
    const auto link = linkOf(s.root, s.key);
    // The prefix is 15 characters long, which is where the payload is cut off below.
    ASSERT_EQ(link.rfind("tarvex://share/", 0), 0u);
    EXPECT_EQ(link.find('='), std::string::npos);  // unpadded
    // The four spare bytes let a payload that is too long decode, so that it shows up as a wrong
    // count in written.
    Bytes raw(kLinkBytes + 4);
    std::size_t written = 0;
    const auto payload = link.substr(15);
    ASSERT_EQ(sodium_base642bin(raw.data(), raw.size(), payload.data(), payload.size(), nullptr, &written,
                                nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING),
              0);
    ASSERT_EQ(written, kLinkBytes);
    // The key fills the link's bytes from 33 to the end, behind the root.
    EXPECT_TRUE(std::equal(s.key.begin(), s.key.end(), raw.begin() + 33));

    // Blanks and line breaks around a pasted link are ignored.
    const auto parts = decodeLink("  " + link + "\n");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->root, s.root);
    EXPECT_EQ(parts->key, s.key);
}

TEST(ShareFormat, TextsThatAreNotShareLinksDoNotDecode) {
    const auto good = linkOf(makeShare(1).root, randomKey());
    const std::string cases[] = {
        "",
        "tarvex://share/",
        "tarvex://invite/" + good.substr(15),
        good.substr(0, good.size() - 2),  // 64 bytes
        good + "AA",                      // more than 65
        good.substr(0, 20) + "*" + good.substr(21),
    };
    for (const auto& text : cases) EXPECT_FALSE(decodeLink(text)) << text;
}

TEST(ShareFormat, AnAlteredChunkNoLongerMatchesItsLeaf) {
    // Three full chunks and 5 bytes make four chunks, the last one 5 bytes long.
    auto s = makeShare(3 * std::uint64_t(kChunkBytes) + 5);
    ASSERT_EQ(s.manifest.chunkCount(), 4u);
    auto tampered = s.chunks[2];
    tampered[100] ^= 0x01;
    EXPECT_NE(leafOf(tampered), s.manifest.leaves[2]);
    // Decryption notices the change by itself, without the leaf.
    EXPECT_FALSE(decryptChunk(s.key, 2, tampered));
    // A chunk put at another index does not open there either.
    EXPECT_FALSE(decryptChunk(s.key, 1, s.chunks[2]));
    const auto plain = decryptChunk(s.key, 3, s.chunks[3]);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size(), 5u);
}

TEST(ShareFormat, OnlyTheRightKeyOpensTheManifestAndTheRootCommitsToIt) {
    auto s = makeShare(2 * std::uint64_t(kChunkBytes));
    const auto opened = openManifest(s.key, s.sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->fileName, "clip.mp4");
    EXPECT_EQ(opened->leaves, s.manifest.leaves);
    // The sealed bytes are intact here, so only the key can be the cause of the refusal.
    EXPECT_FALSE(openManifest(randomKey(), s.sealed));

    auto altered = s.sealed;
    // One flipped bit in the last byte is enough to change the root and to keep the manifest from
    // opening, even with the right key.
    altered.back() ^= 0x80;
    EXPECT_NE(rootOf(altered), s.root);
    EXPECT_FALSE(openManifest(s.key, altered));
}

TEST(ShareFormat, AManifestWhoseSizeDisagreesWithItsChunksIsRefused) {
    auto s = makeShare(2 * std::uint64_t(kChunkBytes));
    s.manifest.size = 10;  // one chunk's worth, but two leaves
    // The manifest is sealed again with the right key, so decryption succeeds and the refusal has
    // to come from comparing the size with the number of leaves.
    EXPECT_FALSE(openManifest(s.key, sealManifest(s.key, s.manifest)));
}

TEST(ShareFormat, TheTokenAndTheSwarmKeyGiveNothingOfTheKeyAway) {
    const auto s = makeShare(1);
    const auto token = accessToken(s.key, s.root);
    EXPECT_NE(token, s.key);
    // For the same root another key gives another token, so knowing the root alone does not yield
    // it.
    EXPECT_NE(accessToken(randomKey(), s.root), token);
    const auto swarm = swarmKey(s.root);
    // The swarm key is text, so it is searched for the hex form of the root and of the key.
    EXPECT_EQ(swarm.find(hexOf(s.root)), std::string::npos);
    EXPECT_EQ(swarm.find(hexOf(s.key)), std::string::npos);
}

TEST(ShareFormat, NamesFromPeersBecomeOnePlainComponent) {
    // Separators, line breaks and parent steps vanish while the dot before an extension stays. A
    // name of which nothing remains becomes "file", so the result is never empty.
    const std::pair<std::string, std::string> cases[] = {
        {"../../etc/passwd", "etcpasswd"},
        {"movie.mkv", "movie.mkv"},
        {"..", "file"},
        {"", "file"},
        {"a\nb", "ab"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(plainFileName(in), out) << in;
}

}  // namespace share_format_test
}  // namespace tarvex::corelib::shares
