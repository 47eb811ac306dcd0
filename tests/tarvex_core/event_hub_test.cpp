/*
 * Publishes network events through a hub and checks which stream ports receive them, in what
 * order, and what is held while no port is open. Each listener is a port whose callback stores the
 * frame and returns true, or returns false to play a stream the application has closed. The hub
 * learns of a closed stream from that result, so a listener is dropped at a later publish and not
 * at the moment it closes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core_paths.h"
#include "events/event_hub.h"

namespace tarvex::corelib {
namespace event_hub_test {

namespace ev = wire::network_event;

// The status byte has to be read before the event, as the decoder continues from where the reader
// stands.
std::string factoryOf(const Frame& frame) {
    wire::Reader r(frame.data(), frame.size());
    EXPECT_EQ(r.get<std::uint8_t>(), wire::abi::kSuccess);
    return std::string(wire::decodeNetworkEvent(r)->factoryName());
}

TEST(EventHubTest, EveryListenerGetsEveryEventInOrderAndClosedOnesAreDropped) {
    EventHub hub;
    std::vector<Frame> first, second;
    bool secondOpen = true;
    hub.addListener(StreamPort(1, [&](std::int64_t, const Frame& f) {
        first.push_back(f);
        return true;
    }));
    hub.addListener(StreamPort(2, [&](std::int64_t, const Frame& f) {
        if (!secondOpen) return false;
        second.push_back(f);
        return true;
    }));

    hub.publish(ev::roomCleared());
    hub.publish(ev::peerExpired(std::string("12D3KooWpeer")));
    // Nothing tells the hub yet: the second port is still counted until the next publish gets
    // false from it.
    secondOpen = false;
    hub.publish(ev::roomCleared());

    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(factoryOf(first[0]), "roomCleared");
    EXPECT_EQ(factoryOf(first[1]), "peerExpired");
    // The first two events reached it; the third was refused, which also took it off the list and
    // left one listener.
    EXPECT_EQ(second.size(), 2u);
    EXPECT_EQ(hub.listenerCount(), 1u);
}

// The application opens its stream after the node has started; a peer found in between is told
// once only, so it must still reach the stream.
TEST(EventHubTest, WhatIsPublishedWithNoStreamOpenGoesToTheNextStreamFirst) {
    EventHub hub;
    hub.publish(ev::peerDiscovered(wire::DiscoveredPeer{"12D3KooWcaller", {}}));
    hub.publish(ev::relayConnected());
    std::vector<Frame> frames;
    bool open = true;
    // The two held events are delivered while the listener is being added, before anything
    // published later, hence the order checked below.
    hub.addListener(StreamPort(1, [&](std::int64_t, const Frame& f) {
        if (!open) return false;
        frames.push_back(f);
        return true;
    }));
    hub.publish(ev::roomCleared());
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(factoryOf(frames[0]), "peerDiscovered");
    EXPECT_EQ(factoryOf(frames[1]), "relayConnected");
    EXPECT_EQ(factoryOf(frames[2]), "roomCleared");
    EXPECT_EQ(hub.heldCount(), 0u);

    // The application closed its stream: what follows waits for the one it opens next.
    open = false;
    // The sole listener refuses this event. It is removed and the event goes back to being held,
    // so a publish that finds the stream closed loses nothing.
    hub.publish(ev::peerExpired(std::string("12D3KooWcaller")));
    EXPECT_EQ(hub.listenerCount(), 0u);
    EXPECT_EQ(hub.heldCount(), 1u);
    std::vector<Frame> next;
    hub.addListener(StreamPort(2, [&](std::int64_t, const Frame& f) {
        next.push_back(f);
        return true;
    }));
    // No publish follows the new listener, so this frame can only have come from the held ones.
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(factoryOf(next[0]), "peerExpired");
}

TEST(EventHubTest, HeldEventsAreBoundedAndForgottenAtANewStart) {
    // Going past the bound is logged: into a folder of the test's own.
    const auto folder = std::filesystem::path(::testing::TempDir()) / "event_hub_held";
    // Must come before the first publish past the bound, or the log line would go to whichever
    // folder was set earlier.
    CorePaths::instance().setDataDir(folder);
    EventHub hub;
    // Ten more than fit: the count stops at the bound instead of growing.
    for (std::size_t i = 0; i < EventHub::kMaxHeldEvents + 10; ++i) hub.publish(ev::roomCleared());
    EXPECT_EQ(hub.heldCount(), EventHub::kMaxHeldEvents);
    hub.forgetHeld();
    EXPECT_EQ(hub.heldCount(), 0u);
    std::vector<Frame> frames;
    hub.addListener(StreamPort(1, [&](std::int64_t, const Frame& f) {
        frames.push_back(f);
        return true;
    }));
    // Forgotten events must not turn up at a listener added afterwards.
    EXPECT_TRUE(frames.empty());
    // With an error code the cleanup does not throw if the folder cannot be removed.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

TEST(EventHubTest, EndAllEndsTheStreams) {
    EventHub hub;
    std::vector<Frame> frames;
    hub.addListener(StreamPort(1, [&](std::int64_t, const Frame& f) {
        frames.push_back(f);
        return true;
    }));
    // Sends the end-of-stream frame to the listener and then drops it, although its callback
    // returned true.
    hub.endAll();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], endOfStreamFrame());
    EXPECT_EQ(hub.listenerCount(), 0u);
}

}  // namespace event_hub_test
}  // namespace tarvex::corelib
