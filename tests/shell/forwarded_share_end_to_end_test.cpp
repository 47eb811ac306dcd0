// A screen share in a voice channel watched by three installations through a peer forwarder, with
// four installations on loopback: this process runs A, the sharer, on a private X server; B, C and
// D are child processes started from this binary, each with its own core and media engine. A
// shares a window whose pixels change ten times a second; B watches first (a direct leg); C's
// watch makes B a peer forwarder (the sharer's fan-out spreads a second direct watcher onto a
// promotable one) and D, whose route to A is relayed, is placed on B's branch. A then sends one
// copy, B's forwarder serves B, C and D, and each of their share views paints frames that change.
// B leaves the channel: its viewers return to direct legs from A and their pictures change again
// within the watch's 20 s no-show timer (a leaving forwarder says so, so it takes about a second).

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

#include "app/media/voice_channels/share_forwarder.h"
#include "app/providers/voice/vc_screen_share.h"
#include "binding/video/rtc_video_view.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "share_steps.h"
#include "share_test_env.h"
#include "shell/shell_binding.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/frame/shell_glyph.h"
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

TEST(ForwardedShareEndToEnd, ThreeViewersWatchThroughOnePeerForwarderAndComeBackWhenItQuits) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "a viewer installation runs here";
    testing::ShareDisplay x(640, 480);
    ASSERT_TRUE(x.ready()) << "no private X server";
    QTemporaryDir root;
    const QDir folder(root.path());
    const quint16 port = freeUdpPort();
    const QString aId = testing::prepareVoiceInstallation(root.filePath("a"), port, QString());
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    const auto [serverId, channelId] = testing::createVoiceChannel();
    // A window of this process whose picture changes ten times a second.
    const unsigned long xid =
        x.window(static_cast<unsigned long>(QCoreApplication::applicationPid()), 320, 240);
    unsigned frame = 0;
    QTimer painter;
    QObject::connect(&painter, &QTimer::timeout, [&] { x.paintBits(xid, ++frame, 320, 240); });
    painter.start(100);
    writeNote(root.filePath("a.txt"), {serverId, channelId, QString::number(port), aId});

    QProcess b, c, d;
    const QList<QProcess*> children{&b, &c, &d};
    for (const auto& [child, name] : {std::pair{&b, "B"}, {&c, "C"}, {&d, "D"}}) {
        // D reaches A only through a relay (as its watch reports), so it goes onto B's branch.
        if (child == &d) qputenv("TARVEX_FORCE_RELAY_ROUTE", "1");
        testing::startOtherInstallation(*child, kRootVariable, root.path(),
                                        QStringLiteral("ForwardedShareEndToEnd.TheViewer%1").arg(name));
        qunsetenv("TARVEX_FORCE_RELAY_ROUTE");
        ASSERT_TRUE(child->waitForStarted());
    }
    ASSERT_TRUE(testing::joinFromTheSidebar(shell, serverId, channelId));
    ASSERT_TRUE(waitUntil(
        [&] {
            return shell.sidebar().participants.value(channelId).size() == 4 ||
                   std::ranges::any_of(children, [](QProcess* p) { return p->state() != QProcess::Running; });
        },
        180000))
        << "the four installations did not meet in the channel";
    ASSERT_EQ(shell.sidebar().participants.value(channelId).size(), 4) << "a viewer installation gave up";
    ASSERT_TRUE(testing::holdsChannelKey(shell)) << "A never got the channel key";

    // A shares the window from the voice panel's button and the picker.
    VoiceChannelNotifier& vc = shell.state.voiceChannelProvider();
    GlyphButton* shareButton = shell.app->shell()->channelSidebar()->voicePanel()->shareButton();
    ASSERT_TRUE(waitUntil([&] { return shareButton->isVisible(); }));
    QTest::mouseClick(shareButton, Qt::LeftButton);
    QString why;
    ASSERT_TRUE(testing::shareFromThePicker(shell, QStringLiteral("window:%1").arg(xid), false, &why))
        << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return vc.state().isScreenSharing; }, 30000));
    const VcScreenShare& share = vc.screenShare();
    const auto origin = share.myShareOrigin();
    ASSERT_TRUE(origin);
    writeNote(root.filePath("a-sharing"), {origin->peer, origin->kind, origin->stream});

    // B, C and D watch one after the other; once all three paint it, A sends one copy: the ingest
    // of B's branch, which serves C and D, and no direct leg.
    for (const char* viewer : {"b", "c", "d"})
        ASSERT_TRUE(noteAppears(folder, QStringLiteral("%1-paints").arg(viewer), children))
            << viewer << " does not paint the share; A's " << branchesText(share).toStdString();
    ASSERT_EQ(share.branches().size(), 1u) << branchesText(share).toStdString();
    const VcScreenShare::Branch& branch = *share.branches().front();
    EXPECT_EQ(branch.forwarder, readNote(root.filePath("b.txt")).value(0))
        << branchesText(share).toStdString();
    EXPECT_TRUE(branch.isPeer);
    EXPECT_TRUE(branch.ingest);
    EXPECT_EQ(branch.viewers.size(), 2) << branchesText(share).toStdString();
    EXPECT_TRUE(share.outgoingLegs().empty()) << branchesText(share).toStdString();
    writeNote(root.filePath("a-tree"), {});

    // B quits; C's and D's pictures come back, and no branch leads through B any more.
    ASSERT_TRUE(noteAppears(folder, "b-left", children)) << "B did not leave";
    for (const char* viewer : {"c", "d"})
        ASSERT_TRUE(noteAppears(folder, QStringLiteral("%1-back").arg(viewer), children))
            << viewer << "'s picture did not return; A's " << branchesText(share).toStdString();
    EXPECT_TRUE(share.branches().empty()) << branchesText(share).toStdString();
    EXPECT_EQ(share.outgoingLegs().size(), 2u) << branchesText(share).toStdString();

    writeNote(root.filePath("a-done"), {});
    for (QProcess* child : children) {
        ASSERT_TRUE(waitUntil([&] { return child->state() == QProcess::NotRunning; }, 90000));
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->exitCode(), 0) << "a viewer failed a step";
    }
    awaitTask(vc.leaveChannel());
}

// A viewer of the case above, run in a child process: joins A's server and its voice channel,
// watches A's share from the stage's banner in its turn (B first, then C, then D) and checks where
// its picture comes from.
void runViewer(const QString& name) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty())
        GTEST_SKIP() << "run by ThreeViewersWatchThroughOnePeerForwarderAndComeBackWhenItQuits";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 4);
    const QString serverId = a[0], channelId = a[1], aId = a[3];
    const QString own =
        testing::prepareVoiceInstallation(root.filePath(name), freeUdpPort(), "127.0.0.1:" + a[2]);
    writeNote(root.filePath(name + ".txt"), {own});
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    ASSERT_TRUE(testing::joinServerAndVoiceChannel(shell, serverId, channelId));
    ASSERT_TRUE(testing::holdsChannelKey(shell)) << name.toStdString() << " never got the channel key";
    VoiceChannelNotifier& vc = shell.state.voiceChannelProvider();
    VcScreenShare& share = vc.screenShare();

    // In turn, "Watch" on the stage's banner.
    const QString before = name == "c"   ? QStringLiteral("b-paints")
                           : name == "d" ? QStringLiteral("c-paints")
                                         : QStringLiteral("a-sharing");
    ASSERT_TRUE(noteAppears(root, before, {}, 180000))
        << name.toStdString() << " waited for " << before.toStdString();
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
    writeNote(root.filePath(name + "-paints"), {});

    // With all three watching, the picture comes through B's forwarder; B's serves all three.
    ASSERT_TRUE(noteAppears(root, "a-tree", {}, 180000));
    const QString bId = readNote(root.filePath("b.txt")).value(0);
    EXPECT_EQ(share.forwardedWatch(aId).value_or(QString()), bId) << name.toStdString();
    EXPECT_TRUE(paintsChangingFrames(shell, 10000)) << name.toStdString() << " stopped painting";
    if (name == "b") {
        const QStringList o = readNote(root.filePath("a-sharing"));
        ASSERT_EQ(o.size(), 3);
        auto* forwarder = vc.findChild<ShareForwarder*>();
        ASSERT_TRUE(forwarder);
        const QStringList served = forwarder->servedViewers(SignalOrigin{o[0], o[1], o[2]});
        const QStringList viewers{bId, readNote(root.filePath("c.txt")).value(0),
                                  readNote(root.filePath("d.txt")).value(0)};
        EXPECT_EQ(QSet<QString>(served.begin(), served.end()), QSet<QString>(viewers.begin(), viewers.end()));
        EXPECT_TRUE(forwarder->hasIngestMedia(SignalOrigin{o[0], o[1], o[2]}));
        // B leaves the channel, and says so to the sharer and to its viewers.
        writeNote(root.filePath("b-left"), {QString::number(QDateTime::currentMSecsSinceEpoch())});
        awaitTask(vc.leaveChannel());
        ASSERT_TRUE(noteAppears(root, "a-done", {}, 120000));
        return;
    }

    // Once B has gone, a new leg brings A's picture again, within the watch's no-show timer.
    const quint64 forwarded = watchedLeg(shell, aId);
    ASSERT_TRUE(noteAppears(root, "b-left", {}, 120000));
    const qint64 left = readNote(root.filePath("b-left")).value(0).toLongLong();
    ASSERT_TRUE(waitUntil([&] { return watchedLeg(shell, aId) > forwarded; }, kWatchMs))
        << name.toStdString() << ": no new leg from A";
    EXPECT_TRUE(paintsChangingFrames(shell, kWatchMs)) << name.toStdString() << " does not paint again";
    const qint64 back = QDateTime::currentMSecsSinceEpoch() - left;
    EXPECT_LT(back, kWatchMs) << name.toStdString();
    EXPECT_FALSE(share.forwardedWatch(aId)) << name.toStdString() << " still watches through a forwarder";
    std::printf("%s paints A's share again %lld ms after B left\n", qPrintable(name),
                static_cast<long long>(back));
    writeNote(root.filePath(name + "-back"), {QString::number(back)});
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

}  // namespace forwarded_share_end_to_end_test
}  // namespace tarvex
