// Screen shares in a voice channel watched through media forwarders, every installation with its
// own core and media engine on loopback: this process runs A, the sharer, on a private X server;
// the others are child processes started from this binary. A shares a window whose pixels change
// ten times a second.
//
// Through a peer forwarder, with four installations: B watches first (a direct leg); C's watch
// makes B a peer forwarder (the sharer's fan-out spreads a second direct watcher onto a promotable
// one) and D, whose route to A is relayed, is placed on B's branch. A then sends one copy, B's
// forwarder serves B, C and D, and each of their share views paints frames that change. B leaves
// the channel: its viewers return to direct legs from A and their pictures change again within
// the watch's 20 s no-show timer (a leaving forwarder says so, so it takes about a second). The
// same tree with B's process killed instead: nothing is said, C's and D's legs from B go silent,
// and within 2 s each is handed a leg that does not come through B and paints again.
//
// Through the infrastructure forwarder, with three: F, in no channel, names itself the media
// forwarder in its Settings > Network, and A names F in its own; V, whose route to A is relayed,
// watches. A places V on F: A's one copy goes to F as its ingest, F's forwarder serves V, V's
// share view paints frames that change, and A holds no direct leg.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "app/media/voice_channels/share_forwarder.h"
#include "app/providers/calls/forwarder_info_notifier.h"
#include "app/providers/voice/vc_screen_share.h"
#include "binding/video/rtc_video_view.h"
#include "forwarder_card_steps.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "share_steps.h"
#include "share_test_env.h"
#include "shell/shell_binding.h"
#include "shell/sidebar/channel_sidebar.h"
#include "ui/common/frame/shell_glyph.h"
#include "shell/sidebar/user_bar.h"
#include "test_engine.h"
#include "ui/voice/voice_channel_pane.h"
#include "voice_steps.h"

namespace tarvex {
namespace forwarded_share_end_to_end_test {

using testing::awaitTask;
using testing::freeUdpPort;
using testing::loopbackHost;
using testing::noteAppears;
using testing::readNote;
using testing::RunningShell;
using testing::shownShareVideo;
using testing::stageOf;
using testing::visibleButton;
using testing::waitUntil;
using testing::writeNote;

constexpr char kRootVariable[] = "TARVEX_FORWARD_E2E_ROOT";
// The viewer's no-show timer: a watch that shows nothing for this long falls back.
constexpr int kWatchMs = VcScreenShare::Timings{}.watchMs;

// The share view on `shell`'s stage paints frames: what it paints changes within `ms`.
bool paintsChangingFrames(RunningShell& shell, int ms) {
    QImage first;
    return waitUntil(
        [&] {
            media::RTCVideoView* video = shownShareVideo(stageOf(shell));
            if (!video || !video->showsTexture()) return false;
            const QImage now = video->grab().toImage();
            if (first.isNull() || first.size() != now.size()) {
                first = now;
                return false;
            }
            return now != first;
        },
        ms);
}

// The leg that brings the share of `sharer` to this viewer, 0 when there is none.
quint64 watchedLeg(RunningShell& shell, const QString& sharer) {
    const auto& legs = shell.state.voiceChannelProvider().screenShare().incomingLegs();
    const auto it = legs.find(sharer);
    return it == legs.end() ? 0 : it->second->serial;
}

QString branchesText(const VcScreenShare& share) {
    QStringList out;
    for (const auto& b : share.branches())
        out << b->forwarder + " serving " + QStringList(b->viewers.begin(), b->viewers.end()).join(',') +
                   (b->ingest ? " (ingest up)" : " (no ingest)");
    QStringList direct;
    for (const auto& [viewer, leg] : share.outgoingLegs()) direct << viewer;
    return QStringLiteral("branches: [%1], direct legs: [%2]").arg(out.join("; "), direct.join(','));
}

// The sharer's side of a case: this process's installation on a private X server with its server
// and voice channel, a window of this process whose picture changes ten times a second, and the
// other installations' processes, which read this side's notes in `root` ("a.txt": the server,
// the channel, the node's port and A's peer id).
struct SharerSide {
    testing::ShareDisplay x{640, 480};
    testing::EngineEndsFirst engineEnd;
    QTemporaryDir root;
    QDir folder{root.path()};
    QString id;
    std::unique_ptr<RunningShell> shell;
    QString serverId, channelId;
    unsigned long xid = 0;
    unsigned frame = 0;
    QTimer painter;
    std::vector<std::unique_ptr<QProcess>> children;

    QList<QProcess*> others() const {
        QList<QProcess*> out;
        for (const auto& child : children) out << child.get();
        return out;
    }
    const VcScreenShare& share() { return shell->state.voiceChannelProvider().screenShare(); }
};

void startSharerSide(SharerSide& a) {
    ASSERT_TRUE(a.x.ready()) << "no private X server";
    const quint16 port = freeUdpPort();
    a.id = testing::prepareVoiceInstallation(a.root.filePath("a"), port, QString());
    a.shell = std::make_unique<RunningShell>(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return a.shell->settled(); }, 60000));
    std::tie(a.serverId, a.channelId) = testing::createVoiceChannel();
    a.xid = a.x.window(static_cast<unsigned long>(QCoreApplication::applicationPid()), 320, 240);
    QObject::connect(&a.painter, &QTimer::timeout, [&a] { a.x.paintBits(a.xid, ++a.frame, 320, 240); });
    a.painter.start(100);
    writeNote(a.root.filePath("a.txt"), {a.serverId, a.channelId, QString::number(port), a.id});
}

// Starts the installation that runs the case `name`; a relayed one reaches A only through a relay
// (as its watches report).
void startInstallation(SharerSide& a, const QString& name, bool relayed = false) {
    auto& child = a.children.emplace_back(std::make_unique<QProcess>());
    if (relayed) qputenv("TARVEX_FORCE_RELAY_ROUTE", "1");
    testing::startOtherInstallation(*child, kRootVariable, a.root.path(),
                                    QStringLiteral("ForwardedShareEndToEnd.") + name);
    qunsetenv("TARVEX_FORCE_RELAY_ROUTE");
    ASSERT_TRUE(child->waitForStarted());
}

// A joins its voice channel from the sidebar and waits until `members` are in it and it holds the
// channel's key.
void meetInTheChannel(SharerSide& a, qsizetype members) {
    ASSERT_TRUE(testing::joinFromTheSidebar(*a.shell, a.serverId, a.channelId));
    const QList<QProcess*> others = a.others();
    ASSERT_TRUE(waitUntil(
        [&] {
            return a.shell->sidebar().participants.value(a.channelId).size() == members ||
                   std::ranges::any_of(others, [](QProcess* p) { return p->state() != QProcess::Running; });
        },
        180000))
        << "the installations did not meet in the channel";
    ASSERT_EQ(a.shell->sidebar().participants.value(a.channelId).size(), members)
        << "a viewer installation gave up";
    ASSERT_TRUE(testing::holdsChannelKey(*a.shell)) << "A never got the channel key";
}

// A shares the window from the voice panel's button and the picker, and says so ("a-sharing":
// the share's origin).
void shareTheWindow(SharerSide& a) {
    VoiceChannelNotifier& vc = a.shell->state.voiceChannelProvider();
    GlyphButton* shareButton = a.shell->app->shell()->channelSidebar()->voicePanel()->shareButton();
    ASSERT_TRUE(waitUntil([&] { return shareButton->isVisible(); }));
    QTest::mouseClick(shareButton, Qt::LeftButton);
    QString why;
    ASSERT_TRUE(testing::shareFromThePicker(*a.shell, QStringLiteral("window:%1").arg(a.xid), false, &why))
        << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return vc.state().isScreenSharing; }, 30000));
    const auto origin = vc.screenShare().myShareOrigin();
    ASSERT_TRUE(origin);
    writeNote(a.root.filePath("a-sharing"), {origin->peer, origin->kind, origin->stream});
}

// Tells the others A is done and waits until each has ended having passed its steps; A leaves.
void endTheCase(SharerSide& a) {
    writeNote(a.root.filePath("a-done"), {});
    for (QProcess* child : a.others()) {
        ASSERT_TRUE(waitUntil([&] { return child->state() == QProcess::NotRunning; }, 90000));
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->exitCode(), 0) << "another installation failed a step";
    }
    awaitTask(a.shell->state.voiceChannelProvider().leaveChannel());
}

// An installation run in a child process: its data folder on loopback, bootstrapping from A's
// node, its peer id in the note `<name>.txt`, and its application once the start has settled;
// in A's voice channel with its key when `inChannel`.
struct ChildSide {
    QDir root{qEnvironmentVariable(kRootVariable)};
    QString serverId, channelId, aId;
    QString own;
    std::unique_ptr<RunningShell> shell;

    VoiceChannelNotifier& vc() { return shell->state.voiceChannelProvider(); }
};

void startChild(ChildSide& c, const QString& name, bool inChannel) {
    const QStringList a = readNote(c.root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 4);
    c.serverId = a[0];
    c.channelId = a[1];
    c.aId = a[3];
    c.own = testing::prepareVoiceInstallation(c.root.filePath(name), freeUdpPort(), "127.0.0.1:" + a[2]);
    writeNote(c.root.filePath(name + ".txt"), {c.own});
    c.shell = std::make_unique<RunningShell>(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return c.shell->settled(); }, 60000));
    if (!inChannel) return;
    ASSERT_TRUE(testing::joinServerAndVoiceChannel(*c.shell, c.serverId, c.channelId));
    ASSERT_TRUE(testing::holdsChannelKey(*c.shell)) << name.toStdString() << " never got the channel key";
}

// The origin of A's share, from its note.
SignalOrigin sharedOrigin(const QDir& root) {
    const QStringList o = readNote(root.filePath("a-sharing"));
    return SignalOrigin{o.value(0), o.value(1), o.value(2)};
}

// Presses "Watch" on the stage's banner once the channel connection to A is up, and waits until
// the share view paints A's share.
void watchFromTheBanner(RunningShell& shell, const QString& name, const QString& aId) {
    VcScreenShare& share = shell.state.voiceChannelProvider().screenShare();
    // The watch tells the sharer how this side's channel connection reaches it; a connection still
    // coming up reports no route, and such a viewer is never promoted.
    ASSERT_TRUE(waitUntil([&] { return awaitTask(share.probeRoute(aId)) == QLatin1String("direct"); }, 60000))
        << name.toStdString() << "'s channel connection to A is not direct";
    TarvexButton* watch = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            VoiceChannelPane* stage = stageOf(shell);
            watch = stage && stage->shareBanner() ? visibleButton(stage->shareBanner(), "Watch") : nullptr;
            return watch != nullptr;
        },
        60000))
        << name.toStdString() << " sees no banner to watch A's share";
    QTest::mouseClick(watch, Qt::LeftButton);
    ASSERT_TRUE(paintsChangingFrames(shell, 60000)) << name.toStdString() << " does not paint A's share";
}

TEST(ForwardedShareEndToEnd, ThreeViewersWatchThroughOnePeerForwarderAndComeBackWhenItQuits) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "another installation runs here";
    SharerSide a;
    ASSERT_NO_FATAL_FAILURE(startSharerSide(a));
    for (const char* name : {"B", "C", "D"})
        ASSERT_NO_FATAL_FAILURE(startInstallation(a, QStringLiteral("TheViewer") + name, *name == 'D'));
    ASSERT_NO_FATAL_FAILURE(meetInTheChannel(a, 4));
    ASSERT_NO_FATAL_FAILURE(shareTheWindow(a));
    const VcScreenShare& share = a.share();

    // B, C and D watch one after the other; once all three paint it, A sends one copy: the ingest
    // of B's branch, which serves C and D, and no direct leg.
    for (const char* viewer : {"b", "c", "d"})
        ASSERT_TRUE(noteAppears(a.folder, QStringLiteral("%1-paints").arg(viewer), a.others()))
            << viewer << " does not paint the share; A's " << branchesText(share).toStdString();
    ASSERT_EQ(share.branches().size(), 1u) << branchesText(share).toStdString();
    const VcScreenShare::Branch& branch = *share.branches().front();
    EXPECT_EQ(branch.forwarder, readNote(a.root.filePath("b.txt")).value(0))
        << branchesText(share).toStdString();
    EXPECT_TRUE(branch.isPeer);
    EXPECT_TRUE(branch.ingest);
    EXPECT_EQ(branch.viewers.size(), 2) << branchesText(share).toStdString();
    EXPECT_TRUE(share.outgoingLegs().empty()) << branchesText(share).toStdString();
    writeNote(a.root.filePath("a-tree"), {});

    // B quits; C's and D's pictures come back, and no branch leads through B any more.
    ASSERT_TRUE(noteAppears(a.folder, "b-left", a.others())) << "B did not leave";
    for (const char* viewer : {"c", "d"})
        ASSERT_TRUE(noteAppears(a.folder, QStringLiteral("%1-back").arg(viewer), a.others()))
            << viewer << "'s picture did not return; A's " << branchesText(share).toStdString();
    EXPECT_TRUE(share.branches().empty()) << branchesText(share).toStdString();
    EXPECT_EQ(share.outgoingLegs().size(), 2u) << branchesText(share).toStdString();
    endTheCase(a);
}

// The same tree, and B's process is killed while C and D watch through it: nothing tells anyone,
// their legs from B go silent, within 2 s each is handed a leg that does not come through B, and
// each paints A's share again.
TEST(ForwardedShareEndToEnd, ViewersOfAKilledForwarderAreHandedOnWithinTwoSeconds) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "another installation runs here";
    SharerSide a;
    ASSERT_NO_FATAL_FAILURE(startSharerSide(a));
    writeNote(a.root.filePath("a-kills-b"), {});
    for (const char* name : {"B", "C", "D"})
        ASSERT_NO_FATAL_FAILURE(startInstallation(a, QStringLiteral("TheViewer") + name, *name == 'D'));
    ASSERT_NO_FATAL_FAILURE(meetInTheChannel(a, 4));
    ASSERT_NO_FATAL_FAILURE(shareTheWindow(a));
    const VcScreenShare& share = a.share();
    for (const char* viewer : {"b", "c", "d"})
        ASSERT_TRUE(noteAppears(a.folder, QStringLiteral("%1-paints").arg(viewer), a.others()))
            << viewer << " does not paint the share; A's " << branchesText(share).toStdString();
    ASSERT_EQ(share.branches().size(), 1u) << branchesText(share).toStdString();
    const QString bId = readNote(a.root.filePath("b.txt")).value(0);
    ASSERT_EQ(share.branches().front()->forwarder, bId) << branchesText(share).toStdString();
    writeNote(a.root.filePath("a-tree"), {});

    ASSERT_TRUE(noteAppears(a.folder, "b-serving", a.others())) << "B does not serve C and D";
    QProcess* b = a.children.front().get();
    b->kill();
    writeNote(a.root.filePath("b-left"), {QString::number(QDateTime::currentMSecsSinceEpoch())});
    ASSERT_TRUE(b->waitForFinished(10000));
    const QList<QProcess*> viewers{a.children[1].get(), a.children[2].get()};
    // Each viewer sees its leg from B dead and is handed a new one within 2 s of the kill; the
    // new leg's own set-up comes on top (about 0.3 to 1.7 s in all, measured on loopback).
    for (const char* viewer : {"c", "d"}) {
        ASSERT_TRUE(noteAppears(a.folder, QStringLiteral("%1-back").arg(viewer), viewers))
            << viewer << "'s picture did not return; A's " << branchesText(share).toStdString();
        EXPECT_LT(readNote(a.root.filePath(QStringLiteral("%1-back").arg(viewer))).value(1).toLongLong(),
                  2000)
            << viewer << " was handed no new leg in time";
    }
    EXPECT_TRUE(waitUntil(
        [&] {
            return std::ranges::none_of(share.branches(),
                                        [&](const auto& branch) { return branch->forwarder == bId; });
        },
        10000))
        << branchesText(share).toStdString();
    writeNote(a.root.filePath("a-done"), {});
    for (QProcess* child : viewers) {
        ASSERT_TRUE(waitUntil([&] { return child->state() == QProcess::NotRunning; }, 90000));
        EXPECT_EQ(child->exitCode(), 0) << "a viewer failed a step";
    }
    awaitTask(a.shell->state.voiceChannelProvider().leaveChannel());
}

// A viewer of the cases above, run in a child process: joins A's server and its voice channel,
// watches A's share from the stage's banner in its turn (B first, then C, then D) and checks where
// its picture comes from.
void runViewer(const QString& name) {
    if (!qEnvironmentVariableIsSet(kRootVariable))
        GTEST_SKIP() << "run by ThreeViewersWatchThroughOnePeerForwarderAndComeBackWhenItQuits";
    ChildSide child;
    ASSERT_NO_FATAL_FAILURE(startChild(child, name, true));
    const QDir& root = child.root;
    const QString& aId = child.aId;
    RunningShell& shell = *child.shell;
    VoiceChannelNotifier& vc = child.vc();
    VcScreenShare& share = vc.screenShare();

    // In turn, "Watch" on the stage's banner.
    const QString before = name == "c"   ? QStringLiteral("b-paints")
                           : name == "d" ? QStringLiteral("c-paints")
                                         : QStringLiteral("a-sharing");
    ASSERT_TRUE(noteAppears(root, before, {}, 180000))
        << name.toStdString() << " waited for " << before.toStdString();
    ASSERT_NO_FATAL_FAILURE(watchFromTheBanner(shell, name, aId));
    writeNote(root.filePath(name + "-paints"), {});

    // With all three watching, the picture comes through B's forwarder; B's serves all three.
    ASSERT_TRUE(noteAppears(root, "a-tree", {}, 180000));
    const QString bId = readNote(root.filePath("b.txt")).value(0);
    EXPECT_EQ(share.forwardedWatch(aId).value_or(QString()), bId) << name.toStdString();
    EXPECT_TRUE(paintsChangingFrames(shell, 10000)) << name.toStdString() << " stopped painting";
    if (name == "b") {
        const SignalOrigin origin = sharedOrigin(root);
        auto* forwarder = vc.findChild<ShareForwarder*>();
        ASSERT_TRUE(forwarder);
        const QStringList served = forwarder->servedViewers(origin);
        const QStringList viewers{bId, readNote(root.filePath("c.txt")).value(0),
                                  readNote(root.filePath("d.txt")).value(0)};
        EXPECT_EQ(QSet<QString>(served.begin(), served.end()), QSet<QString>(viewers.begin(), viewers.end()));
        EXPECT_TRUE(forwarder->hasIngestMedia(origin));
        if (QFile::exists(root.filePath("a-kills-b"))) {
            // A ends this process.
            writeNote(root.filePath("b-serving"), {});
            waitUntil([] { return false; }, 240000);
            return;
        }
        // B leaves the channel, and says so to the sharer and to its viewers.
        writeNote(root.filePath("b-left"), {QString::number(QDateTime::currentMSecsSinceEpoch())});
        awaitTask(vc.leaveChannel());
        ASSERT_TRUE(noteAppears(root, "a-done", {}, 120000));
        return;
    }

    // Once B has gone, a new leg brings A's picture again, within the watch's no-show timer.
    const quint64 forwarded = watchedLeg(shell, aId);
    const bool killed = QFile::exists(root.filePath("a-kills-b"));
    ASSERT_TRUE(noteAppears(root, "b-left", {}, 120000));
    const qint64 left = readNote(root.filePath("b-left")).value(0).toLongLong();
    ASSERT_TRUE(waitUntil([&] { return watchedLeg(shell, aId) > forwarded; }, kWatchMs))
        << name.toStdString() << ": no new leg from A";
    const qint64 handed = QDateTime::currentMSecsSinceEpoch() - left;
    EXPECT_TRUE(paintsChangingFrames(shell, kWatchMs)) << name.toStdString() << " does not paint again";
    const qint64 back = QDateTime::currentMSecsSinceEpoch() - left;
    EXPECT_LT(back, kWatchMs) << name.toStdString();
    if (killed)
        EXPECT_NE(share.forwardedWatch(aId).value_or(QString()), bId) << name.toStdString();
    else
        EXPECT_FALSE(share.forwardedWatch(aId)) << name.toStdString() << " still watches through a forwarder";
    std::printf("%s is offered a new leg %lld ms and paints A's share again %lld ms after B left\n",
                qPrintable(name), static_cast<long long>(handed), static_cast<long long>(back));
    writeNote(root.filePath(name + "-back"), {QString::number(back), QString::number(handed)});
    ASSERT_TRUE(noteAppears(root, "a-done", {}, 120000));
    awaitTask(vc.leaveChannel());
}

TEST(ForwardedShareEndToEnd, TheViewerB) {
    runViewer(QStringLiteral("b"));
}
TEST(ForwardedShareEndToEnd, TheViewerC) {
    runViewer(QStringLiteral("c"));
}
TEST(ForwardedShareEndToEnd, TheViewerD) {
    runViewer(QStringLiteral("d"));
}

TEST(ForwardedShareEndToEnd, ARelayedViewerWatchesThroughTheForwarderNamedInSettings) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "another installation runs here";
    SharerSide a;
    ASSERT_NO_FATAL_FAILURE(startSharerSide(a));
    ASSERT_NO_FATAL_FAILURE(startInstallation(a, QStringLiteral("TheForwarderF")));
    ASSERT_NO_FATAL_FAILURE(startInstallation(a, QStringLiteral("TheRelayedViewerV"), true));

    // Once F serves, A's user names it in Settings > Network, and A sees it online.
    ASSERT_TRUE(noteAppears(a.folder, "f-serves", a.others())) << "F did not name itself the forwarder";
    const QString fId = readNote(a.root.filePath("f.txt")).value(0);
    const QString why = testing::nameMediaForwarderInSettings(*a.shell, fId);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    const ForwarderInfoNotifier& advertised = a.shell->state.forwarderInfoProvider();
    ASSERT_TRUE(waitUntil(
        [&] {
            return advertised.state() == ForwarderInfo{fId, true};
        },
        60000))
        << "A never saw F online: " << advertised.state().peerId.toStdString();

    ASSERT_NO_FATAL_FAILURE(meetInTheChannel(a, 2));
    ASSERT_NO_FATAL_FAILURE(shareTheWindow(a));
    const VcScreenShare& share = a.share();
    ASSERT_TRUE(noteAppears(a.folder, "v-paints", a.others()))
        << "V does not paint the share; A's " << branchesText(share).toStdString();
    // A sends its one copy to F, as the ingest of F's branch serving V, and no direct leg.
    const QString vId = readNote(a.root.filePath("v.txt")).value(0);
    ASSERT_EQ(share.branches().size(), 1u) << branchesText(share).toStdString();
    const VcScreenShare::Branch& branch = *share.branches().front();
    EXPECT_EQ(branch.forwarder, fId) << branchesText(share).toStdString();
    EXPECT_FALSE(branch.isPeer);
    EXPECT_TRUE(branch.ingest);
    EXPECT_EQ(QStringList(branch.viewers.begin(), branch.viewers.end()), QStringList{vId});
    EXPECT_TRUE(share.outgoingLegs().empty()) << branchesText(share).toStdString();
    writeNote(a.root.filePath("a-tree"), {});
    for (const char* other : {"f", "v"})
        ASSERT_TRUE(noteAppears(a.folder, QStringLiteral("%1-checked").arg(other), a.others()))
            << other << " failed its checks";
    endTheCase(a);
}

// The infrastructure forwarder of the case above, in a child process: a member of A's server (the
// forwarder serves only the people its installation serves) in none of its channels, it names
// itself the media forwarder in its Settings > Network ("Use this installation"). Once V watches,
// its forwarder serves V from an ingest that carries media.
TEST(ForwardedShareEndToEnd, TheForwarderF) {
    if (!qEnvironmentVariableIsSet(kRootVariable))
        GTEST_SKIP() << "run by ARelayedViewerWatchesThroughTheForwarderNamedInSettings";
    ChildSide f;
    ASSERT_NO_FATAL_FAILURE(startChild(f, QStringLiteral("f"), false));
    awaitTask(api::joinServer(f.serverId.toStdString(), std::nullopt, false));
    ASSERT_TRUE(waitUntil(
        [&] { return f.shell->state.serverListProvider().state().find(f.serverId) != nullptr; }, 90000));
    const QString why = testing::nameMediaForwarderInSettings(*f.shell, QString());
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] {
        return f.shell->state.forwarderInfoProvider().state() == ForwarderInfo{f.own, true};
    }));
    const QDir& root = f.root;
    writeNote(root.filePath("f-serves"), {});

    ASSERT_TRUE(noteAppears(root, "a-tree", {}, 180000));
    const SignalOrigin origin = sharedOrigin(root);
    auto* forwarder = f.vc().findChild<ShareForwarder*>();
    ASSERT_TRUE(forwarder);
    EXPECT_EQ(forwarder->servedViewers(origin), QStringList{readNote(root.filePath("v.txt")).value(0)});
    EXPECT_TRUE(forwarder->hasIngestMedia(origin));
    writeNote(root.filePath("f-checked"), {});
    ASSERT_TRUE(noteAppears(root, "a-done", {}, 120000));
}

// The relayed viewer of the case above, in a child process: joins A's server and voice channel,
// watches A's share from the stage's banner and gets it through F.
TEST(ForwardedShareEndToEnd, TheRelayedViewerV) {
    if (!qEnvironmentVariableIsSet(kRootVariable))
        GTEST_SKIP() << "run by ARelayedViewerWatchesThroughTheForwarderNamedInSettings";
    ChildSide v;
    ASSERT_NO_FATAL_FAILURE(startChild(v, QStringLiteral("v"), true));
    const QDir& root = v.root;
    ASSERT_TRUE(noteAppears(root, "a-sharing", {}, 180000));
    ASSERT_NO_FATAL_FAILURE(watchFromTheBanner(*v.shell, QStringLiteral("v"), v.aId));
    writeNote(root.filePath("v-paints"), {});

    ASSERT_TRUE(noteAppears(root, "a-tree", {}, 180000));
    EXPECT_EQ(v.vc().screenShare().forwardedWatch(v.aId).value_or(QString()),
              readNote(root.filePath("f.txt")).value(0));
    EXPECT_TRUE(paintsChangingFrames(*v.shell, 10000)) << "V stopped painting";
    writeNote(root.filePath("v-checked"), {});
    ASSERT_TRUE(noteAppears(root, "a-done", {}, 120000));
    awaitTask(v.vc().leaveChannel());
}

}  // namespace forwarded_share_end_to_end_test
}  // namespace tarvex
