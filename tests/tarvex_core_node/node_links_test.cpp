// Direct links between two devices on loopback, each with its own key: two devices that connect to
// each other at the same moment keep one link, the same one at both ends, and every frame either
// sent arrives once, also those queued on the connection that was closed.

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "identity/peer_id.h"
#include "node/node_links.h"

namespace tarvex::testing {
namespace node_links_test {

using corelib::node::LinkAddress;
using corelib::node::NodeLinks;
using namespace std::chrono_literals;

// One device: its key, its links, and what they handed over.
class Device {
  public:
    Device() {
        crypto_sign_keypair(_public.data(), _secret.data());
        id = corelib::peerIdFromPublicKey(_public);
        NodeLinks::Handlers handlers;
        handlers.received = [this](const std::string&, NodeLinks::Bytes frame) {
            std::lock_guard lock(_mutex);
            received.emplace_back(frame.begin(), frame.end());
            _changed.notify_all();
        };
        handlers.opened = [this](const std::string&) { note(opened); };
        handlers.closed = [this](const std::string&) { note(closed); };
        links = std::make_unique<NodeLinks>(
            id,
            [this](std::span<const std::uint8_t> m) {
                std::array<std::uint8_t, 64> signature{};
                crypto_sign_detached(signature.data(), nullptr, m.data(), m.size(), _secret.data());
                return signature;
            },
            handlers);
        address = {"127.0.0.1", links->start("127.0.0.1")};
    }

    // Blocks until `done` holds, at most 20 s; woken by what arrives, and looks again every 10 ms
    // for what arrives nowhere (a connection closing).
    bool waitUntil(const std::function<bool()>& done) {
        std::unique_lock lock(_mutex);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            _changed.wait_for(lock, 10ms);
        }
        return true;
    }

    // Sends `count` numbered frames, a millisecond apart, each once a link takes it.
    void sendNumbered(const std::string& to, int count) {
        for (int i = 0; i < count; ++i) {
            const std::string text = id.substr(id.size() - 6) + "-" + std::to_string(i);
            const NodeLinks::Bytes frame(text.begin(), text.end());
            ASSERT_TRUE(waitUntil([&] { return links->send(to, frame); })) << text;
            std::this_thread::sleep_for(1ms);
        }
    }

    std::string id;
    LinkAddress address;
    std::unique_ptr<NodeLinks> links;
    std::vector<std::string> received;  // under _mutex
    int opened = 0, closed = 0;         // under _mutex

  private:
    void note(int& count) {
        std::lock_guard lock(_mutex);
        ++count;
        _changed.notify_all();
    }

    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> _public{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> _secret{};
    std::mutex _mutex;
    std::condition_variable _changed;
};

TEST(NodeLinks, DevicesThatConnectToEachOtherAtOnceKeepOneLinkAndLoseNoFrame) {
    ASSERT_GE(sodium_init(), 0);
    Device a, b;
    a.links->connect(b.id, {b.address});
    b.links->connect(a.id, {a.address});
    // Each sends from the moment a link takes it, through the moment the second one closes.
    constexpr int kFrames = 400;
    std::thread fromA([&] { a.sendNumbered(b.id, kFrames); });
    std::thread fromB([&] { b.sendNumbered(a.id, kFrames); });
    fromA.join();
    fromB.join();
    for (Device* d : {&a, &b}) {
        const std::string& other = d == &a ? b.id : a.id;
        EXPECT_TRUE(d->waitUntil([&] { return d->received.size() >= kFrames; }));
        // A retired connection drains and closes within its time; keep-alives wake nobody.
        EXPECT_TRUE(d->waitUntil([&] { return d->links->connections(other) == 1; })) << d->id;
        EXPECT_TRUE(d->links->isOpen(other));
    }
    // Each frame once, none lost; the link kept is the same at both ends, so it still carries.
    for (Device* d : {&a, &b}) {
        const std::set<std::string> distinct(d->received.begin(), d->received.end());
        EXPECT_EQ(distinct.size(), d->received.size());
        EXPECT_EQ(distinct.size(), std::size_t{kFrames});
    }
    const NodeLinks::Bytes last{'!'};
    ASSERT_TRUE(a.links->send(b.id, last));
    ASSERT_TRUE(b.links->send(a.id, last));
    for (Device* d : {&a, &b}) {
        EXPECT_TRUE(d->waitUntil([&] { return d->received.size() == kFrames + 1; }));
        // Told of one link: a connection retired before the other end proved its successor was
        // told closed, and the successor opened.
        EXPECT_TRUE(d->waitUntil([&] { return d->opened == d->closed + 1; }));
    }
}

}  // namespace node_links_test
}  // namespace tarvex::testing
