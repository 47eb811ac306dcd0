// The server sync request's pages: a version vector of any size fits payloads under the cap, each
// page answered on its own sends exactly what the asker lacks, and the reader refuses anything off.

#include <gtest/gtest.h>
#include <sodium.h>

#include <nlohmann/json.hpp>

#include "base64.h"
#include "node/node_config.h"
#include "servers/sync_pages.h"

namespace tarvex::corelib {
namespace sync_pages_test {

namespace pages = sync_pages;
using nlohmann::json;

// Equal arguments give equal vectors. The numbers cycle through seven values, so with seq 3 they
// run from 3 to 9 and neighbouring chains differ.
VersionVector vectorOf(std::size_t chains, std::uint64_t seq) {
    VersionVector v;
    for (std::size_t i = 0; i < chains; ++i)
        v["author-" + std::to_string(i) + "/lane-" + std::to_string(i)] = seq + i % 7;
    return v;
}

// What the asker would be sent, page by page: the chains the answerer holds further than the page.
TEST(SyncPagesTest, EveryPageFitsAndTheAnswersSendWhatTheAskerLacks) {
    // Covers no chains, a single one and larger sets; the page count expected below follows from
    // kChainsPerPage rather than being written out.
    for (const std::size_t chains : {0u, 1u, 840u, 5000u}) {
        const auto asker = vectorOf(chains, 3);
        auto answerer = asker;
        answerer["author-new/lane"] = 2;  // a chain the asker lacks
        // One chain the asker knows gets four numbers further, say from 3 to 7. With no chains the
        // first entry would be the new chain itself, so the step is skipped.
        if (chains > 0) answerer.begin()->second += 4;
        std::set<std::string> behind;  // chains the answerer would send ops of
        std::size_t askedBack = 0;
        const auto all = pages::pagesOf("s", asker);
        // The division rounds up. An empty vector still needs one page, since an asker that holds
        // nothing has to be able to ask for everything.
        EXPECT_EQ(all.size(),
                  std::max<std::size_t>(1, (chains + pages::kChainsPerPage - 1) / pages::kChainsPerPage));
        for (const auto& page : all) {
            const auto bytes = pages::encode(page);
            // Leaves more than 1024 bytes free under the payload cap.
            EXPECT_LT(bytes.size(), node::kMaxPayloadBytes - 1024) << chains << " chains";
            const auto read = pages::decode(bytes);
            ASSERT_TRUE(read) << chains << " chains";
            // Each page is compared on its own with the whole vector of the answerer, as pages may
            // be answered independently.
            const auto answer = pages::compare(*read, answerer);
            askedBack += answer.askerHoldsMore;
            // The answer needs an entry for every chain of the answerer, as at() throws otherwise.
            // A chain the page does not speak for must not come back below the answerer's number,
            // or it would land in the set although the asker has it. For the advanced chain, 3 < 7
            // puts it there.
            for (const auto& [chain, seq] : answerer)
                if (answer.sendFrom.at(chain) < seq) behind.insert(chain);
        }
        // The answerer has not changed since the step above, so its first entry is still the chain
        // that was advanced.
        std::set<std::string> expected{"author-new/lane"};
        if (chains > 0) expected.insert(answerer.begin()->first);
        EXPECT_EQ(behind, expected) << chains << " chains";
        // The asker is nowhere ahead, so no page may raise the flag; the sum counts the pages that
        // do.
        EXPECT_EQ(askedBack, 0u);

        // Turned round, the answerer's vector shows the asker holds more.
        bool more = false;
        // One page with the flag is enough, because the chains that are ahead may all fall into a
        // single page.
        for (const auto& page : pages::pagesOf("s", answerer))
            more = more || pages::compare(page, asker).askerHoldsMore;
        EXPECT_TRUE(more) << chains << " chains";
    }
}

TEST(SyncPagesTest, TheReaderRefusesWhatIsOff) {
    // A page the reader accepts; each case below changes it in one place, on its own copy.
    const auto good = json::parse(pages::encode(pages::pagesOf("s", vectorOf(3, 1)).front()));
    const auto tag = std::string(32, 'a');
    std::vector<std::uint8_t> outOfOrder;
    // An entry in "known" is a 16-byte tag followed by its sequence number, here the single byte
    // 1. The loop writes the same entry twice, 34 bytes in all.
    for (int i = 0; i < 2; ++i) {
        outOfOrder.insert(outOfOrder.end(), 16, 0xaa);
        outOfOrder.push_back(1);
    }
    std::vector<std::uint8_t> unfinished(16, 0x01);
    // The high bit says that another byte follows, but the data ends here.
    unfinished.push_back(0x80);  // a sequence number that never ends
    const std::vector<std::pair<const char*, json>> cases = {
        {"a missing field",
         [&] {
             auto j = good;
             j.erase("until");
             return j;
         }()},
        {"a field more",
         [&] {
             auto j = good;
             j["extra"] = 1;
             return j;
         }()},
        {"a number for the server",
         [&] {
             auto j = good;
             j["server"] = 1;
             return j;
         }()},
        {"a short tag",
         [&] {
             auto j = good;
             j["from"] = "abc";
             return j;
         }()},
        {"upper-case hex",
         [&] {
             auto j = good;
             j["from"] = std::string(32, 'A');
             return j;
         }()},
        {"a range that ends before it starts",
         [&] {
             auto j = good;
             j["from"] = tag;
             // With both ends equal the range is empty, and that is refused as well.
             j["until"] = tag;
             return j;
         }()},
        {"not Base64",
         [&] {
             auto j = good;
             j["known"] = "***";
             return j;
         }()},
        {"a tag twice",
         [&] {
             auto j = good;
             j["known"] = base64Of(outOfOrder);
             return j;
         }()},
        {"an unfinished number",
         [&] {
             auto j = good;
             j["known"] = base64Of(unfinished);
             return j;
         }()},
        {"a tag outside the range",
         [&] {
             auto j = good;
             // This is the highest tag there is, so the entries left in "known" lie below the
             // start of the range.
             j["from"] = std::string(32, 'f');
             return j;
         }()},
    };
    // The unchanged page has to pass, or the refusals below would prove nothing about the edits.
    ASSERT_TRUE(pages::decode(pages::encode(pages::pagesOf("s", vectorOf(3, 1)).front())));
    for (const auto& [name, body] : cases) {
        const auto text = body.dump();
        EXPECT_FALSE(pages::decode(std::vector<std::uint8_t>(text.begin(), text.end()))) << name;
    }
    const std::string notJson = "{\"server\":";
    // Text that does not parse must give an empty result; an exception leaving decode would fail
    // the test.
    EXPECT_FALSE(pages::decode(std::vector<std::uint8_t>(notJson.begin(), notJson.end())));
}

}  // namespace sync_pages_test
}  // namespace tarvex::corelib
