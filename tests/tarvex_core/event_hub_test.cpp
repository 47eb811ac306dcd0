#include <gtest/gtest.h>

#include <thread>

#include "events/event_hub.h"

namespace tarvex::corelib {
namespace {

namespace ev = wire::network_event;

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
    secondOpen = false;
    hub.publish(ev::roomCleared());

    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(factoryOf(first[0]), "roomCleared");
    EXPECT_EQ(factoryOf(first[1]), "peerExpired");
    EXPECT_EQ(second.size(), 2u);
    EXPECT_EQ(hub.listenerCount(), 1u);
}

TEST(EventHubTest, EndAllEndsTheStreams) {
    EventHub hub;
    std::vector<Frame> frames;
    hub.addListener(StreamPort(1, [&](std::int64_t, const Frame& f) {
        frames.push_back(f);
        return true;
    }));
    hub.endAll();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], endOfStreamFrame());
    EXPECT_EQ(hub.listenerCount(), 0u);
}

}  // namespace
}  // namespace tarvex::corelib
