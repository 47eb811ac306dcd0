// Guests of a server between installations on loopback: a user who is no member meets the
// server's members in its guest room, sees only its public channels, reads a public channel's
// messages page by page, never a private channel's, hears when a channel becomes public or stops
// being public, fetches the server's images from the members it met, and takes nothing from a
// peer it neither met there nor asked.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <set>

#include "media_library/image_codec.h"
#include "node_harness.h"
#include "tarvex/wire/wire_codec.h"

namespace tarvex::testing {
namespace public_channels_test {

namespace ev = wire;
namespace ops = wire::ops;

class PublicChannelsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::filesystem::path base = _root.path().toStdString();
        owner = std::make_unique<Installation>(base / "owner");
        guest = std::make_unique<Installation>(base / "guest");
        stranger = std::make_unique<Installation>(base / "stranger");
        ownerId = owner->startOnLoopback();
        guestId = guest->startOnLoopback({owner->port()});
        strangerId = stranger->startOnLoopback({owner->port()});

        serverId = owner->call<ops::CreateServer>({"Guild"});
        privateId = owner->call<ops::CreateChannel>({serverId, "staff", std::nullopt, "text"});
        publicId = owner->call<ops::CreateChannel>({serverId, "news", std::string("info"), "text"});
        owner->call<ops::SetChannelPublic>({serverId, publicId, true});
        for (const auto& [channel, text, id] : std::vector<std::tuple<std::string, std::string, std::string>>{
                 {publicId, "first", "n-1"}, {privateId, "secret", "s-1"}, {publicId, "second", "n-2"}})
            owner->call<ops::SendChannelMessage>({serverId, channel, text, id, std::nullopt, std::nullopt});
    }

    std::shared_ptr<const ev::NetworkEvent_PublicChannelListReceived> listAt(Installation& at) {
        return at.waitFor<ev::NetworkEvent_PublicChannelListReceived>(
            [&](const auto& e) { return e.serverId == serverId; }, 40000);
    }

    using Page = ev::NetworkEvent_PublicChannelSyncReceived;

    std::vector<std::shared_ptr<const Page>> pagesOf(const std::string& channelId) const {
        std::vector<std::shared_ptr<const Page>> out;
        for (const auto& e : guest->events())
            if (auto p = std::dynamic_pointer_cast<const Page>(e); p && p->channelId == channelId)
                out.push_back(p);
        return out;
    }

    // The `nth` page of a channel that arrived at the guest (counting from 1).
    std::shared_ptr<const Page> pageAt(const std::string& channelId, std::size_t nth = 1) const {
        if (!eventually([&] { return pagesOf(channelId).size() >= nth; }, 40000))
            throw std::runtime_error("no page of " + channelId + " before the deadline");
        return pagesOf(channelId)[nth - 1];
    }

    bool hasConfigChange(const std::string& channelId) const {
        for (const auto& e : guest->events())
            if (const auto* c = dynamic_cast<const ev::NetworkEvent_PublicChannelConfigChanged*>(e.get());
                c && c->channelId == channelId)
                return true;
        return false;
    }

    static std::vector<std::string> texts(const ev::NetworkEvent_PublicChannelSyncReceived& page) {
        std::vector<std::string> out;
        for (const auto& m : page.messages) out.push_back(m.text);
        return out;
    }

    QTemporaryDir _root;
    std::unique_ptr<Installation> owner, guest, stranger;
    std::string ownerId, guestId, strangerId, serverId, privateId, publicId;
};

std::vector<std::uint8_t> flatPng(std::uint32_t width, std::uint32_t height) {
    corelib::DecodedImage image;
    image.width = width;
    image.height = height;
    image.frames.push_back({std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0x80), 0});
    return corelib::encodeImage(image);
}

TEST_F(PublicChannelsTest, AGuestSeesOnlyPublicChannelsAndReadsThemPageByPage) {
    owner->call<ops::SetServerAvatar>({serverId, wire::Bytes(flatPng(32, 32))});
    owner->call<ops::SetServerBanner>({serverId, wire::Bytes(flatPng(960, 320))});
    guest->call<ops::RequestPublicChannels>({serverId});
    const auto list = listAt(*guest);
    EXPECT_EQ(list->serverName, "Guild");
    const auto avatar = owner->call<ops::GetServerAvatar>({serverId});
    ASSERT_TRUE(avatar && list->serverAvatar);
    EXPECT_TRUE(list->serverAvatar->sameItems(*avatar));
    ASSERT_TRUE(list->serverBannerThumb);
    const auto thumb = corelib::decodeImage(list->serverBannerThumb->items(), {});
    EXPECT_EQ(thumb.width, 160u);
    EXPECT_LT(thumb.height, thumb.width);
    ASSERT_EQ(list->channels.size(), 1u);
    EXPECT_EQ(list->channels[0].channelId, publicId);
    EXPECT_EQ(list->channels[0].channelName, "news");
    EXPECT_EQ(list->channels[0].category, std::optional<std::string>("info"));

    guest->call<ops::RequestPublicChannelSync>({serverId, publicId, std::nullopt});
    const auto first = pageAt(publicId);
    EXPECT_EQ(texts(*first), (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(first->hasMore);
    ASSERT_EQ(first->senderProfiles.size(), 1u);
    EXPECT_EQ(first->senderProfiles[0].peerId, ownerId);
    for (const auto& m : first->messages) EXPECT_EQ(m.senderId, ownerId);
    EXPECT_EQ(first->messages[1].messageId, std::optional<std::string>("n-2"));

    // Written after that page came, so later than everything in it.
    owner->call<ops::SendChannelMessage>({serverId, publicId, "third", "n-3", std::nullopt, std::nullopt});
    guest->call<ops::RequestPublicChannelSync>({serverId, publicId, std::nullopt});
    const auto latest = pageAt(publicId, 2);
    ASSERT_EQ(texts(*latest), (std::vector<std::string>{"first", "second", "third"}));

    // "Load more" from the oldest one shown there: only what was written before it.
    guest->call<ops::RequestPublicChannelSync>({serverId, publicId, latest->messages[2].timestamp});
    const auto older = pageAt(publicId, 3);
    EXPECT_EQ(texts(*older), (std::vector<std::string>{"first", "second"}));
}

TEST_F(PublicChannelsTest, ALongChannelComesInPagesThatEachFitOnePayload) {
    // Sixty messages of 2 KiB: far more than one payload holds.
    for (int i = 0; i < 60; ++i)
        owner->call<ops::SendChannelMessage>({serverId, publicId, std::to_string(i) + std::string(2048, '.'),
                                              "long-" + std::to_string(i), std::nullopt, std::nullopt});
    guest->call<ops::RequestPublicChannelSync>({serverId, publicId, std::nullopt});
    std::set<std::string> seen;
    for (std::size_t nth = 1;; ++nth) {
        const auto page = pageAt(publicId, nth);
        ASSERT_FALSE(page->messages.empty());
        for (const auto& m : page->messages) EXPECT_TRUE(seen.insert(*m.messageId).second) << *m.messageId;
        if (!page->hasMore) break;
        ASSERT_LT(nth, 10u);
        guest->call<ops::RequestPublicChannelSync>({serverId, publicId, page->messages[0].timestamp});
    }
    // Every message at most once; those written in the same millisecond as a page's first may be left
    // behind by "before", which asks for older ones only.
    EXPECT_GE(seen.size(), 40u) << seen.size();
    EXPECT_TRUE(seen.contains("long-59"));
}

TEST_F(PublicChannelsTest, APrivateChannelIsNeverAnswered) {
    guest->call<ops::RequestPublicChannels>({serverId});
    listAt(*guest);
    guest->call<ops::RequestPublicChannelSync>({serverId, privateId, std::nullopt});
    // Asked after it, of the same member: once its answer is here the other one would be too.
    guest->call<ops::RequestPublicChannelSync>({serverId, publicId, std::nullopt});
    pageAt(publicId);
    EXPECT_TRUE(pagesOf(privateId).empty());
    for (const auto& e : guest->events()) {
        if (const auto* p = dynamic_cast<const ev::NetworkEvent_PublicChannelSyncReceived*>(e.get())) {
            for (const auto& m : p->messages) EXPECT_NE(m.text, "secret");
        }
    }
}

TEST_F(PublicChannelsTest, AGuestHearsWhenTheSetOfPublicChannelsChanges) {
    guest->call<ops::RequestPublicChannels>({serverId});
    listAt(*guest);

    owner->call<ops::SetChannelPublic>({serverId, privateId, true});
    const auto opened = guest->waitFor<ev::NetworkEvent_PublicChannelConfigChanged>(
        [&](const auto& e) { return e.channelId == privateId; }, 40000);
    EXPECT_TRUE(opened->isPublic);
    EXPECT_EQ(opened->channelName, "staff");

    owner->call<ops::SetChannelPublic>({serverId, publicId, false});
    const auto closed = guest->waitFor<ev::NetworkEvent_PublicChannelConfigChanged>(
        [&](const auto& e) { return e.channelId == publicId; }, 40000);
    EXPECT_FALSE(closed->isPublic);
    EXPECT_EQ(closed->serverId, serverId);

    // A member reads its own copy, without asking anyone.
    owner->call<ops::RequestPublicChannels>({serverId});
    const auto own = listAt(*owner);
    ASSERT_EQ(own->channels.size(), 1u);
    EXPECT_EQ(own->channels[0].channelId, privateId);
}

TEST_F(PublicChannelsTest, WhatAStrangerSendsAGuestIsDropped) {
    guest->call<ops::RequestPublicChannels>({serverId});
    listAt(*guest);

    // The stranger was neither met in the room nor asked: its list and its page count for nothing.
    using Header = wire::List<std::string>;
    const wire::PublicChannelEntryFfi fake{"fake", "free nitro", std::nullopt};
    stranger->sendPayload(
        guestId, "guest.channels",
        wire::toBytes(
            std::pair<Header, std::pair<wire::List<wire::PublicChannelEntryFfi>,
                                        std::pair<std::optional<wire::Bytes>, std::optional<wire::Bytes>>>>{
                Header{serverId, "Guild"}, {wire::List<wire::PublicChannelEntryFfi>{fake}, {}}}));
    wire::GuestSyncMessageFfi forged{};
    forged.senderId = ownerId;
    forged.text = "forged words";
    forged.timestamp = 1;
    stranger->sendPayload(
        guestId, "guest.sync",
        wire::toBytes(std::pair<Header, std::pair<bool, std::pair<wire::List<wire::GuestSyncMessageFfi>,
                                                                  wire::List<wire::SyncSenderProfileFfi>>>>{
            Header{serverId, publicId}, {false, {wire::List<wire::GuestSyncMessageFfi>{forged}, {}}}}));

    guest->call<ops::RequestPublicChannelSync>({serverId, publicId, std::nullopt});
    const auto page = pageAt(publicId);
    EXPECT_EQ(texts(*page), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(pagesOf(publicId).size(), 1u);
    EXPECT_FALSE(hasConfigChange("fake"));
}

TEST_F(PublicChannelsTest, AGuestFetchesTheServersImagesFromTheMembersItMet) {
    const auto emote = owner->call<ops::ProcessAndStoreEmote>({wire::Bytes(flatPng(8, 8))});

    guest->call<ops::RequestPublicChannels>({serverId});
    listAt(*guest);
    guest->call<ops::RequestEmotes>({{emote.hash}, serverId, std::nullopt});
    guest->waitFor<ev::NetworkEvent_EmoteAssetsReceived>(
        [&](const auto& e) {
            return std::find(e.hashes.begin(), e.hashes.end(), emote.hash) != e.hashes.end();
        },
        40000);
    EXPECT_TRUE(guest->call<ops::GetEmoteBytes>({emote.hash}));
}

// The guest room watches the server's topic already: the join must still reach the members met
// there, though none of them is announced anew.
TEST_F(PublicChannelsTest, AGuestWhoReadThePublicChannelsJoins) {
    guest->call<ops::RequestPublicChannels>({serverId});
    listAt(*guest);
    joinServer(*owner, *guest, serverId, guestId);
    EXPECT_EQ(guest->call<ops::GetServerMembers>({serverId}).size(), 2u);
}

}  // namespace public_channels_test
}  // namespace tarvex::testing
