// Shares between installations on loopback: a large file arrives whole with progress and goes on
// from what it had after the downloader restarts; a link with the wrong key gets nothing; a peer
// that cannot prove the share's token gets no ticket, and a ticket is worth nothing without it.

#include <gtest/gtest.h>

#include <sodium.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base64.h"
#include "node_harness.h"
#include "shares/share_channel.h"
#include "shares/share_format.h"

namespace tarvex::testing {
namespace share_swarm_test {

namespace ops = wire::ops;
namespace sh = corelib::shares;
using json = nlohmann::json;

// A file of pseudo-random bytes (they do not compress and every chunk differs).
void writeNoise(const std::filesystem::path& path, std::uint64_t size, std::uint64_t seed) {
    std::ofstream out(path, std::ios::binary);
    // A block holds 65,536 numbers of 8 bytes, 512 KiB; a file of 200 MiB takes 400 of them.
    std::vector<std::uint64_t> block(1 << 16);
    // The generator below would stay at zero forever if it started there; with the small seeds
    // used here the product plus one is not zero.
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::uint64_t written = 0; written < size;) {
        for (auto& v : block) {
            // The state carries on from one block to the next instead of starting over, so the
            // blocks differ.
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            v = x;
        }
        // The last write is cut to the bytes still missing, so the file has exactly the size asked
        // for even when that is no multiple of the block.
        const auto n = std::min<std::uint64_t>(size - written, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        written += n;
    }
}

// Hashes the file in pieces of 1 MiB, so even the large download is never held in memory whole.
std::string sha256Of(const std::filesystem::path& path) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and ends the loop; gcount gives the bytes that
        // really arrived, so old content of the buffer is not hashed.
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                  static_cast<unsigned long long>(in.gcount()));
    }
    std::array<unsigned char, 32> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    return sh::hexOf(digest);
}

// Gives each test a folder of its own and a running seeder. The temporary folder is declared
// before the seeder and so destroyed after it: the installation is gone before its files are
// removed.
class ShareSwarmTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base = _root.path().toStdString();
        seeder = std::make_unique<Installation>(base / "seeder");
        // The id is the address for payloads to the seeder and also goes into the proof an asker
        // sends.
        seederId = seeder->startOnLoopback();
    }

    // A share of a fresh file at the seeder; returns its root hash and link.
    std::pair<std::string, std::string> share(std::uint64_t size, std::uint64_t seed) {
        // The seed keeps file names apart. The path stays in the fixture, so a test can compare a
        // download with the file shared last.
        source = base / ("source-" + std::to_string(seed) + ".bin");
        writeNoise(source, size, seed);
        seeder->call<ops::ShareCreateFromFile>({source.string()});
        // The call only starts the work; root hash and link arrive later with the event, which is
        // matched by file name.
        const auto created = seeder->waitFor<wire::NetworkEvent_ShareCreated>(
            [&](const auto& e) { return e.fileName == source.filename().string(); });
        EXPECT_EQ(created->totalSize, size);
        return {created->rootHash, created->link};
    }

    QTemporaryDir _root;
    std::filesystem::path base, source;
    std::unique_ptr<Installation> seeder;
    std::string seederId;
};

TEST_F(ShareSwarmTest, ALargeFileArrivesWholeAndGoesOnFromWhatItHadAfterARestart) {
    // 200 MiB, which the manifest below reports as 200 chunks, so one chunk is 1 MiB.
    const std::uint64_t size = 200ull << 20;
    const auto [root, link] = share(size, 1);
    const auto decoded = seeder->call<ops::ShareDecodeLink>({link});
    EXPECT_EQ(decoded.rootHash, root);

    // Slowed down until the restart, so the restart falls in the middle.
    ::setenv("TARVEX_SHARE_CHUNK_PAUSE_MS", "30", 1);
    Installation downloader(base / "downloader");
    // The pause is set in the environment only around this first start; the start after the
    // restart runs without it.
    downloader.startOnLoopback({seeder->port()});
    ::unsetenv("TARVEX_SHARE_CHUNK_PAUSE_MS");

    downloader.call<ops::ShareOpenLink>({link});
    // Opening a link fetches just the manifest. The download needs its own call afterwards.
    const auto manifest = downloader.waitFor<wire::NetworkEvent_ShareManifestReady>(
        [&](const auto& e) { return e.rootHash == root; }, 40000);
    EXPECT_EQ(manifest->totalSize, size);
    EXPECT_EQ(manifest->chunkCount, 200u);
    EXPECT_EQ(manifest->fileName, source.filename().string());

    downloader.call<ops::ShareStartDownload>({root, std::string(), link, false});
    // With 20 of 200 chunks there is something to go on from and still a lot to fetch when the
    // restart comes.
    const auto midway = downloader.waitFor<wire::NetworkEvent_ShareProgress>(
        [&](const auto& e) { return e.rootHash == root && e.chunksHave >= 20; }, 60000);
    EXPECT_EQ(midway->chunksTotal, 200u);
    EXPECT_EQ(midway->seeders, 1u);

    // The restart hands back the events received until then. The highest count among them, not the
    // one seen midway, is what the resumed download is measured against, as more chunks may have
    // arrived in between.
    const auto before = downloader.restart();
    std::uint32_t seenBefore = 0;
    for (const auto& e : before)
        if (const auto* p = dynamic_cast<const wire::NetworkEvent_ShareProgress*>(e.get())) {
            seenBefore = std::max(seenBefore, p->chunksHave);
            // A download that had already ended would make the rest of the test say nothing about
            // resuming.
            EXPECT_LT(p->chunksHave, 200u) << "the download ended before the restart";
        }
    downloader.startOnLoopback({seeder->port()});
    // The first progress after the restart counts: had 25 chunks been reported before, it must
    // start at 25 or more. No new download call is made, so the share resumes by itself.
    const auto resumed = downloader.waitFor<wire::NetworkEvent_ShareProgress>(
        [&](const auto& e) { return e.rootHash == root; }, 60000);
    EXPECT_GE(resumed->chunksHave, seenBefore);  // nothing verified before is fetched again

    const auto done = downloader.waitFor<wire::NetworkEvent_ShareCompleted>(
        [&](const auto& e) { return e.rootHash == root; }, 90000);
    // Equal digests show that the chunks from before and after the restart were put together in
    // the right places.
    EXPECT_EQ(sha256Of(done->diskPath), sha256Of(source));
    EXPECT_EQ(std::filesystem::file_size(done->diskPath), size);

    // The finished download is listed as complete and seeding.
    downloader.call<ops::ShareList>();
    const auto list = downloader.waitFor<wire::NetworkEvent_ShareList>();
    // Stops the test here if the list is empty, since the first entry is read next.
    ASSERT_EQ(list->entries.size(), 1u);
    EXPECT_EQ(list->entries[0].status, "completed");
    EXPECT_TRUE(list->entries[0].seeding);
    EXPECT_EQ(list->entries[0].chunksHave, 200u);
    // The link was given before the restart, so it has to be stored with the share.
    EXPECT_EQ(list->entries[0].link, link);
}

TEST_F(ShareSwarmTest, ALinkWithTheWrongKeyGetsNothing) {
    const auto [root, link] = share(3ull << 20, 2);
    sh::Key wrong{};
    randombytes_buf(wrong.data(), wrong.size());
    // The root is the real one, so the seeder has the share asked for and only the key is wrong.
    const auto badLink = sh::linkOf(*sh::hashFromHex(root), wrong);

    Installation other(base / "other");
    other.startOnLoopback({seeder->port()});
    other.call<ops::ShareOpenLink>({badLink});
    // The failure is awaited first, so the search below covers all that arrived up to the end of
    // the attempt, and no manifest may be among it.
    const auto failed = other.waitFor<wire::NetworkEvent_ShareFailed>(
        [&](const auto& e) { return e.rootHash == root; }, 40000);
    EXPECT_EQ(failed->error, "the share key does not open this share");
    for (const auto& e : other.events())
        EXPECT_FALSE(dynamic_cast<const wire::NetworkEvent_ShareManifestReady*>(e.get()));
}

TEST_F(ShareSwarmTest, APeerWithoutTheTokenGetsNoTicketAndATicketNeedsTheToken) {
    const auto [root, link] = share(2ull << 20, 3);
    const auto parts = sh::decodeLink(link);
    ASSERT_TRUE(parts);
    const auto token = sh::accessToken(parts->key, parts->root);

    Installation peer(base / "peer");
    peer.startOnLoopback({seeder->port()});
    // Both kinds are registered before the first request, so that no answer goes unnoticed.
    peer.reportKind("share.offer");
    peer.reportKind("share.denied");
    // Sends one request for the share. The proof covers the word "ask", a fresh nonce and the
    // seeder's id under the given token; the nonce travels along so the seeder can work out the
    // same proof. The token itself is never sent.
    const auto ask = [&](const sh::Hash& proofToken) {
        std::array<std::uint8_t, 32> nonce{};
        randombytes_buf(nonce.data(), nonce.size());
        const auto proof =
            sh::proofOf(proofToken, "ask", nonce,
                        std::span(reinterpret_cast<const std::uint8_t*>(seederId.data()), seederId.size()));
        const auto body =
            json{{"r", root}, {"n", corelib::base64Of(nonce)}, {"p", corelib::base64Of(proof)}}.dump();
        peer.sendPayload(seederId, "share.ask", std::vector<std::uint8_t>(body.begin(), body.end()));
    };

    sh::Hash guessed{};
    randombytes_buf(guessed.data(), guessed.size());
    // The request is well formed and names a share the seeder has; only the token behind the proof
    // is wrong.
    ask(guessed);
    auto got = peer.waitForPayloads(1, 40000);
    EXPECT_EQ(got[0].kind, "share.denied");

    // With the token's proof the seeder hands out tickets; each is good once, and only with the token.
    ask(token);
    ask(token);
    // The count runs from the start: the denial from before is still at index 0, so three payloads
    // mean two offers, and the loop begins at 1.
    got = peer.waitForPayloads(3, 40000);
    std::vector<std::pair<sh::Ticket, std::string>> offers;
    for (std::size_t i = 1; i < got.size(); ++i) {
        ASSERT_EQ(got[i].kind, "share.offer");
        const auto offer = json::parse(std::string(got[i].body.begin(), got[i].body.end()));
        const auto ticket = corelib::fromBase64(offer["t"].get<std::string>());
        // The length is checked before the copy, which would otherwise write past the ticket.
        ASSERT_TRUE(ticket && ticket->size() == 16);
        sh::Ticket t{};
        std::copy(ticket->begin(), ticket->end(), t.begin());
        offers.emplace_back(t, offer["a"][0].get<std::string>());
    }
    // The attempt with the wrong token fails and still uses up the ticket, which is why the right
    // token fails with it on the next line.
    EXPECT_FALSE(sh::ShareChannel::connect(offers[0].second, offers[0].first, guessed, 3000));
    EXPECT_FALSE(sh::ShareChannel::connect(offers[0].second, offers[0].first, token, 3000))
        << "a spent ticket";

    // The second offer has not been touched yet, so its ticket works together with the right
    // token.
    auto channel = sh::ShareChannel::connect(offers[1].second, offers[1].first, token, 3000);
    ASSERT_TRUE(channel);
    ASSERT_TRUE(channel->send(sh::FrameType::getManifest, {}));
    const auto manifest = channel->receive();
    ASSERT_TRUE(manifest);
    // The body is the sealed manifest, so it can be checked against the root without opening it.
    EXPECT_EQ(sh::hexOf(sh::rootOf(manifest->body)), root);
    // A chunk past the end closes the stream.
    const std::vector<std::uint8_t> past{9, 0, 0, 0};
    // The share has 2 MiB and thus the chunks 0 and 1; the request asks for index 9, written low
    // byte first.
    ASSERT_TRUE(channel->send(sh::FrameType::getChunk, past));
    EXPECT_FALSE(channel->receive());
}

}  // namespace share_swarm_test
}  // namespace tarvex::testing
