// What a member is asked to pass on for another, against a real core: it passes nothing on for
// anyone but the item's own author, nothing the owning service does not allow, and takes no item
// whose author's signature does not hold. Envelopes are sealed here with keys of the test's own and
// handed to the core as if they had arrived.

#include <gtest/gtest.h>
#include <sodium.h>

#include <QTemporaryDir>
#include <chrono>

#include "identity/identity_key_pair.h"
#include "node/envelope.h"
#include "node/pass_on.h"
#include "node_harness.h"

namespace tarvex::testing {
namespace pass_on_test {

using corelib::IdentityKeyPair;
using corelib::node::Bytes;
namespace pass_on = corelib::node::pass_on;

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An item by `author`, signed by `signer` (the author itself unless the test forges it), placed in
// the author's series (epoch 77) at the counters `places` names.
Bytes signedItem(const IdentityKeyPair& author, const IdentityKeyPair& signer, const std::string& kind,
                 const Bytes& body, std::vector<pass_on::PassOnPlace> places = {}) {
    const Bytes item = wire::toBytes(
        pass_on::PassOnItem{author.peerId(), kind, wire::Bytes(body), wire::Bytes(Bytes(16, 0x42)), nowMs(),
                            77, wire::List<pass_on::PassOnPlace>(std::move(places))});
    const auto context = pass_on::signedContext(item);
    Bytes signature(crypto_sign_BYTES);
    crypto_sign_detached(signature.data(), nullptr, context.data(), context.size(),
                         signer.secretKey().data());
    return wire::toBytes(pass_on::SignedPassOnItem{wire::Bytes(item), wire::Bytes(signature)});
}

// A kept envelope from `sender` to the installation `to`, the first of its series.
Bytes envelope(const IdentityKeyPair& sender, const std::string& to, std::uint64_t counter,
               const std::string& kind, const Bytes& body) {
    return corelib::node::seal(
        sender, {sender.peerId(), to, 77, counter, corelib::node::randomMessageId(), nowMs()}, kind, body);
}

TEST(PassOnTest, OnlyTheAuthorsOwnAllowedAndSignedItemsArePassedOnOrTaken) {
    QTemporaryDir root;
    Installation head(std::filesystem::path(root.path().toStdString()) / "head");
    Installation other(std::filesystem::path(root.path().toStdString()) / "other");
    head.reportKind("test.note");
    other.reportKind("test.note");
    const auto headId = head.startOnLoopback();
    const auto otherId = other.startOnLoopback({head.port()});
    const auto author = IdentityKeyPair::fromSeed(Bytes(32, 1));
    const auto stranger = IdentityKeyPair::fromSeed(Bytes(32, 2));
    const Bytes note{1, 2, 3};
    const auto order = [&](const Bytes& item) {
        return wire::toBytes(
            pass_on::PassOnOrderBody{wire::Bytes(item), wire::List<std::string>(std::vector{otherId})});
    };

    struct Case {
        const char* what;
        Bytes sealed;
        const char* logged;
    };
    const Case cases[] = {
        // A stranger orders the author's item passed on: nobody but the author orders its item.
        {"an order from someone other than the author",
         envelope(stranger, headId, 1, pass_on::kOrderKind,
                  order(signedItem(author, author, "test.note", note))),
         "is not its author"},
        // The author orders a kind no service allows to be passed on.
        {"an order of a kind no service lets members pass on",
         envelope(author, headId, 1, pass_on::kOrderKind,
                  order(signedItem(author, author, "test.note", note))),
         "refused to pass a test.note"},
        // An item in the author's name that the author did not sign.
        {"an item the author did not sign",
         envelope(stranger, headId, 2, pass_on::kItemKind, signedItem(author, stranger, "test.note", note)),
         "the signature does not hold"},
    };
    for (const auto& c : cases) {
        const auto before = head.logged(c.logged);
        head.injectRaw(c.sealed);
        EXPECT_TRUE(eventually([&] { return head.logged(c.logged) > before; }, 10000)) << c.what;
    }
    // Neither the head nor the member it was asked to pass to took any of them as a payload.
    other.sendPayload(headId, "test.note", {9});  // a marker behind them, on the same node
    head.waitForPayloads(1);
    EXPECT_EQ(head.payloads().size(), 1u);
    EXPECT_EQ(head.payloads().front().peerId, otherId);
    EXPECT_TRUE(other.payloads().empty());
}

}  // namespace pass_on_test
}  // namespace tarvex::testing

namespace tarvex::testing {
namespace pass_on_test {

// An item a head passes on takes the place its author gave it in the author's series towards the
// member: it waits there for what the author sent before it, which may come later and another way.
TEST(PassOnTest, AnItemPassedOnIsDeliveredAfterWhatItsAuthorSentBeforeIt) {
    QTemporaryDir root;
    Installation member(std::filesystem::path(root.path().toStdString()) / "member");
    member.reportKind("test.note");
    const auto memberId = member.startOnLoopback();
    const auto author = IdentityKeyPair::fromSeed(Bytes(32, 1));
    const auto head = IdentityKeyPair::fromSeed(Bytes(32, 3));

    // The author's second payload, passed on by the head, comes first; the first comes after it.
    member.injectRaw(envelope(head, memberId, 1, pass_on::kItemKind,
                              signedItem(author, author, "test.note", {2}, {{memberId, 2}})));
    member.injectRaw(envelope(author, memberId, 1, "test.note", {1}));
    const auto got = member.waitForPayloads(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].body, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(got[1].body, (std::vector<std::uint8_t>{2}));
    EXPECT_EQ(got[1].peerId, author.peerId());
}

// An item is taken into its author's series even when the head's own series has a gap before it:
// what fills that gap may itself wait for the item (a head's series holds the places its author's
// other heads carry), so holding the item there could leave both waiting.
TEST(PassOnTest, AnItemBehindAGapInTheHeadsSeriesIsTakenAtOnce) {
    QTemporaryDir root;
    Installation member(std::filesystem::path(root.path().toStdString()) / "member");
    member.reportKind("test.note");
    const auto memberId = member.startOnLoopback();
    const auto author = IdentityKeyPair::fromSeed(Bytes(32, 1));
    const auto head = IdentityKeyPair::fromSeed(Bytes(32, 3));

    // The head's first envelope never comes; its second passes on the author's first payload.
    member.injectRaw(envelope(head, memberId, 2, pass_on::kItemKind,
                              signedItem(author, author, "test.note", {1}, {{memberId, 1}})));
    const auto got = member.waitForPayloads(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(got[0].peerId, author.peerId());
}

}  // namespace pass_on_test
}  // namespace tarvex::testing
