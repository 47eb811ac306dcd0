// A friend whose core keeps restarting, as a crash ends it: the application (with its own core, on
// loopback) meets a new session of the friend at every start, dials its data link and loses it
// again. What the application keeps for a session goes with the session: after many restarts its
// threads and its objects are those it had after the first few, its heap comes back to where it
// was once the network layer has let go of the sessions, and the memory those took goes back to
// the system.

#include <gtest/gtest.h>
#include <malloc.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <mutex>
#include <set>

#include "binding/web_rtc.h"
#include "free_udp_port.h"
#include "node_harness.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "test_engine.h"

QT_BEGIN_NAMESPACE
// The hooks Qt calls as every object is made and destroyed (those of its object inspectors).
extern quintptr Q_CORE_EXPORT qtHookData[];
QT_END_NAMESPACE

namespace tarvex {
namespace restarting_friend_test {

namespace ev = wire;
using testing::awaitTask;
using testing::Installation;
using testing::RunningShell;
using testing::waitUntil;

// The objects made since `watch` and still alive, on every thread.
class LiveObjects {
  public:
    static void watch() {
        constexpr int kAddObject = 3, kRemoveObject = 4;
        qtHookData[kAddObject] = reinterpret_cast<quintptr>(&added);
        qtHookData[kRemoveObject] = reinterpret_cast<quintptr>(&removed);
    }
    static std::map<std::string, int> byClass() {
        std::lock_guard lock(mutex());
        std::map<std::string, int> out;
        for (QObject* o : objects()) ++out[o->metaObject()->className()];
        return out;
    }
    static std::size_t count() {
        std::lock_guard lock(mutex());
        return objects().size();
    }

  private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::set<QObject*>& objects() {
        static std::set<QObject*> o;
        return o;
    }
    static void added(QObject* o) {
        std::lock_guard lock(mutex());
        objects().insert(o);
    }
    static void removed(QObject* o) {
        std::lock_guard lock(mutex());
        objects().erase(o);
    }
};

// Bytes the process holds in malloc's heap (asked for and not freed), over all its arenas.
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

long statusField(const QByteArray& name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

struct Usage {
    std::size_t heap = 0;
    long residentKb = 0;
    long threads = 0;
};

Usage usageNow() {
    return {heapInUse(), statusField("VmRSS"), statusField("Threads")};
}

TEST(RestartingFriend, WhatASessionKeptGoesWithIt) {
    QTemporaryDir root;
    const quint16 port = testing::freeUdpPort();
    testing::processEngine();
    testing::prepareLoopbackInstallation(root.filePath("app"), port, QString());
    awaitTask(media::WebRTC::initialize({{QStringLiteral("iceLoopbackOnly"), true},
                                         {QStringLiteral("audioSource"), QStringLiteral("test")},
                                         {QStringLiteral("videoSource"), QStringLiteral("test")},
                                         {QStringLiteral("audioSink"), QStringLiteral("fake")}}));
    RunningShell shell(testing::loopbackHost());
    const testing::LinksClosedAtEnd links{shell};
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));

    Installation friendCore(std::filesystem::path(root.filePath("friend").toStdString()));
    const QString friendId = QString::fromStdString(friendCore.startOnLoopback({port}));
    friendCore.call<wire::ops::SendFriendRequest>(
        {shell.state.identityProvider().state().ownId().toStdString()});
    ASSERT_TRUE(testing::acceptRequestFrom(shell, friendId));
    friendCore.waitFor<ev::NetworkEvent_FriendRequestAccepted>({}, 30000);

    // One restart: the friend's core ends as a crash ends it and starts again, and the two cores
    // establish a session.
    const auto restart = [&] {
        friendCore.restart(Installation::End::crash);
        friendCore.startOnLoopback({port});
        friendCore.waitFor<ev::NetworkEvent_SessionEstablished>({}, 30000);
    };
    // The first restarts make what the application keeps once (caches, pools, the media engine's
    // plugins); what the later ones make must go again.
    constexpr int kWarmUp = 10, kRestarts = 200;
    for (int i = 0; i < kWarmUp; ++i) ASSERT_NO_FATAL_FAILURE(restart());
    QTest::qWait(1000);
    LiveObjects::watch();
    const Usage before = usageNow();
    for (int i = 0; i < kRestarts; ++i) ASSERT_NO_FATAL_FAILURE(restart());
    const Usage during = usageNow();

    // The network layer keeps a restarted device's listeners until they expire (at most a few
    // minutes); the heap is back once it has let them go, and the core hands the freed memory
    // back to the system.
    constexpr std::size_t kHeapSlack = 1 << 20;
    constexpr int kReturnsMemoryEveryMs = 30000;  // the core's node, after a session ended
    const bool heapBack = waitUntil([&] { return heapInUse() <= before.heap + kHeapSlack; }, 240000);
    QTest::qWait(kReturnsMemoryEveryMs + 2000);
    const Usage after = usageNow();
    std::cout << "heap " << before.heap << " -> " << during.heap << " -> " << after.heap << " B, resident "
              << before.residentKb << " -> " << during.residentKb << " -> " << after.residentKb
              << " kB, threads " << before.threads << " -> " << during.threads << " -> " << after.threads
              << ", objects made " << LiveObjects::count() << " alive" << std::endl;
    EXPECT_TRUE(heapBack) << "the heap stayed " << (heapInUse() - before.heap) / 1024 << " KiB up";
    EXPECT_LE(after.threads, before.threads + 2);
    const std::size_t objects = LiveObjects::count();
    EXPECT_LE(objects, 16u) << [] {
        std::string out;
        for (const auto& [name, count] : LiveObjects::byClass())
            out += name + " " + std::to_string(count) + "\n";
        return out;
    }();
    // What the resident size hands back depends on where the allocator's fragments fall among the
    // pages still in use, so it is a figure, not a bound: it is kept with the results, and only
    // asked not to grow once the sessions are let go.
    RecordProperty("resident_kb_before", std::to_string(before.residentKb));
    RecordProperty("resident_kb_during", std::to_string(during.residentKb));
    RecordProperty("resident_kb_after", std::to_string(after.residentKb));
    EXPECT_LE(after.residentKb, during.residentKb + 1024)
        << "resident " << before.residentKb << " kB, " << during.residentKb << " kB after the restarts, "
        << after.residentKb << " kB once let go";
    testing::stopNodeQuietly();
}

}  // namespace restarting_friend_test
}  // namespace tarvex
