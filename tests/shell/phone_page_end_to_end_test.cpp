// The phone's conversation page against a second installation (this one at 420 x 800 in the phone
// layout, the other a child process on the desktop, both with media engines on loopback and the
// test build of the core, which may read pages from a server on loopback):
// - a web link typed in the phone's composer stages the page's preview card above the field, on
//   screen and inside the window; the message goes out with it and the other installation holds
//   the preview;
// - scrolled up, two messages from the other show as "2 new messages" on the jump pill, in the
//   conversation as it is and once it is muted (a muted conversation keeps no unread count);
// - a screen share in the call (started from the phone's call page) leaves the conversation page
//   as it is, its messages and composer on screen and no share layout of the desktop's in it or
//   anywhere in the window; the other side sees the share and writes, and the phone's list shows
//   the message.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/api/crdt.h"
#include "bridge/core_bridge.h"
#include "free_udp_port.h"
#include "loopback_web_server.h"
#include "note_file.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "share_test_env.h"
#include "shell/shell_binding.h"
#include "test_engine.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/composer/link_staging.h"
#include "ui/chat/composer/staged_link_area.h"
#include "ui/chat/panes/chat_pane.h"
#include "ui/chat/panes/dm_share_layout.h"
#include "ui/chat/panes/history_list_view.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/chat/panes/header_button.h"
#include "ui/phone/calls/mobile_call_screen.h"
#include "ui/phone/calls/mobile_call_visuals.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/phone/mobile_chat_page.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/mobile_shell.h"
#include "ui/screen_share/dm_screen_share_view.h"
#include "voice_steps.h"

namespace tarvex {
namespace phone_page_end_to_end_test {

using testing::awaitTask;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kRootVariable[] = "TARVEX_PHONE_PAGE_E2E_ROOT";
constexpr char kTitle[] = "Tide tables for the harbour";
constexpr int kOlder = 30;

std::string pngBytes() {
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

MobileShell* phoneOf(RunningShell& shell) {
    return qobject_cast<MobileShell*>(shell.app->shell()->phoneShell());
}

bool waitForFile(const QDir& root, const char* name, QProcess& other, int ms = 120000) {
    return waitUntil(
               [&] { return QFile::exists(root.filePath(name)) || other.state() == QProcess::NotRunning; },
               ms) &&
           QFile::exists(root.filePath(name));
}

bool waitForNote(const QDir& root, const char* name, int ms = 180000) {
    return waitUntil([&] { return QFile::exists(root.filePath(name)); }, ms);
}

int rowOfText(ChatPane* pane, const QString& text) {
    for (int row = 0; row < pane->model().rowCount(); ++row)
        if (pane->model().messageAt(row).text == text) return row;
    return -1;
}

// The pill's text while it shows on screen, else empty.
QString pillShown(ChatPane* pane) {
    QWidget* pill = pane->unreadPill();
    return pill && shownOnScreen(pill) ? pill->accessibleName() : QString();
}

// Reads further up: the list at its top, away from the newest message.
void scrollUp(ChatPane* pane) {
    pane->listView()->verticalScrollBar()->setValue(pane->listView()->verticalScrollBar()->minimum());
    QCoreApplication::processEvents();
}

TEST(PhonePageEndToEnd, ALinkPreviewTheJumpPillAndACallsShareOnThePhonesPage) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    testing::ShareDisplay x(640, 480);
    ASSERT_TRUE(x.ready()) << "no private X server";
    testing::EngineEndsFirst engineEnd;
    CoreBridge::setInstanceLibraryFileName("libtarvex_core_testing.so");
    testing::WebServer pages;
    pages.serve("/tides", {200, "Content-Type: text/html; charset=utf-8\r\n",
                           std::string("<html><head><meta property=\"og:title\" content=\"") + kTitle +
                               "\"><meta property=\"og:description\" content=\"High water at six.\">"
                               "<meta property=\"og:image\" content=\"/tides.png\"></head></html>"});
    pages.serve("/tides.png", {200, "Content-Type: image/png\r\n", pngBytes()});
    const QString page = QString::fromStdString(pages.url("/tides"));

    QTemporaryDir rootDir;
    const QDir root(rootDir.path());
    const quint16 port = testing::freeUdpPort();
    const QString ownId = testing::prepareVoiceInstallation(root.filePath("a"), port, {});
    RunningShell shell(testing::loopbackHost());
    const testing::LinksClosedAtEnd links{shell};
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    writeNote(root.filePath("a.txt"), {ownId, QString::number(port)});
    QProcess other;
    testing::startOtherInstallation(other, kRootVariable, root.path(),
                                    "PhonePageEndToEnd.TheOtherInstallation");
    ASSERT_TRUE(other.waitForStarted());
    ASSERT_TRUE(waitForFile(root, "b.txt", other)) << "the other installation gave up";
    const QString bId = readNote(root.filePath("b.txt")).value(0);
    ASSERT_TRUE(testing::befriend(shell, bId));

    shell.window.setMinimumSize(360, 500);
    shell.window.resize(420, 800);
    MobileShell* phone = phoneOf(shell);
    ASSERT_TRUE(waitUntil([&] { return shell.app->shell()->showsPhoneShell(); }));
    shell.app->binding()->openDmConversation(bId);
    ChatPane* pane = nullptr;
    ChatComposer* composer = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* open = qobject_cast<MobileChatPage*>(phone->conversationPage());
            pane = open ? open->findChild<ChatPane*>() : nullptr;
            composer = open ? open->findChild<ChatComposer*>() : nullptr;
            return pane && composer && open->geometry() == phone->rect() && pane->historyLoaded() &&
                   shownOnScreen(composer->editor());
        },
        30000));

    // ---- the link's preview, fetched from the page on loopback ----
    composer->editor()->setFocus();
    QTest::keyClicks(composer->editor(), "the tides " + page);
    ASSERT_TRUE(waitUntil([&] { return composer->linkStager().stagedPreview().has_value(); }, 30000))
        << "no preview was staged";
    StagedLinkArea* area = composer->linkArea();
    ASSERT_TRUE(area && area->card());
    EXPECT_EQ(area->card()->content().title, kTitle);
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(area->card())); }))
        << shownOnScreen(area->card()).message();
    const QRect card(area->card()->mapTo(&shell.window, QPoint(0, 0)), area->card()->size());
    EXPECT_TRUE(QRect(QPoint(0, 0), shell.window.size()).contains(card)) << "the card leaves the window";
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return composer->text().isEmpty(); }, 20000));
    EXPECT_FALSE(area->isVisible());
    ASSERT_TRUE(waitUntil([&] {
        const int row = rowOfText(pane, "the tides " + page);
        return row >= 0 && pane->rowContent(row).linkPreview.has_value();
    }));
    EXPECT_EQ(pane->rowContent(rowOfText(pane, "the tides " + page)).linkPreview->title, kTitle);
    writeNote(root.filePath("a-linked"), {});

    // ---- the jump pill, unmuted and muted ----
    ASSERT_TRUE(waitForFile(root, "b-older", other));
    ASSERT_TRUE(
        waitUntil([&] { return rowOfText(pane, QStringLiteral("older %1").arg(kOlder)) >= 0; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return pane->listView()->verticalScrollBar()->maximum() > 0; }));
    scrollUp(pane);
    writeNote(root.filePath("a-up"), {});
    EXPECT_TRUE(waitUntil([&] { return pillShown(pane) == "2 new messages"; }, 60000))
        << pillShown(pane).toStdString();
    QTest::mouseClick(pane->unreadPill(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rowOfText(pane, "unmuted 2") >= 0 && pillShown(pane).isEmpty(); }));
    awaitTask(shell.state.notificationSettingsProvider().setDmEnabled(bId, false));
    scrollUp(pane);
    writeNote(root.filePath("a-muted"), {});
    EXPECT_TRUE(waitUntil([&] { return pillShown(pane) == "2 new messages"; }, 60000))
        << pillShown(pane).toStdString();
    QTest::mouseClick(pane->unreadPill(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return rowOfText(pane, "muted 2") >= 0 && pillShown(pane).isEmpty(); }));
    awaitTask(shell.state.notificationSettingsProvider().setDmEnabled(bId, true));

    // ---- the call's share, from the phone's call page ----
    auto* header = pane->dmHeader();
    ASSERT_TRUE(waitUntil([&] { return header->videoButton()->isActive(); }));
    QTest::mouseClick(header->voiceButton(), Qt::LeftButton);
    MobileCallScreen* callPage = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (callPage = qobject_cast<MobileCallScreen*>(phone->navigator()->top())); }));
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.callProvider().state().status == CallStatus::active; }, 90000))
        << "the other side did not answer";
    ASSERT_TRUE(
        waitUntil([&] { return phone->navigator()->settled(callPage) && callPage->control("share"); }));
    QTest::mouseClick(callPage->control("share"), Qt::LeftButton);
    // The screen alone, without the device's sound.
    TarvexButton* start = nullptr;
    TarvexToggle* sound = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        start = shell.window.findChild<TarvexButton*>("mobileShareStart");
        sound = shell.window.findChild<TarvexToggle*>("mobileShareAudioToggle");
        return start && sound && shownOnScreen(start) && shownOnScreen(sound);
    }));
    QTest::mouseClick(sound, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sound->value(); }));
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell.state.callProvider().state().isScreenSharing; }, 30000));
    // The call page stays the call's, with its controls.
    EXPECT_TRUE(waitUntil([&] { return phone->navigator()->top() == callPage; }));
    EXPECT_TRUE(shownOnScreen(callPage->control("hangUp")))
        << shownOnScreen(callPage->control("hangUp")).message();
    QTest::mouseClick(callPage->minimiseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return phone->navigator()->top() == phone->conversationPage(); }));

    // The conversation keeps its page: its header, messages and composer, and no share layout.
    const auto wholePage = [&]() -> QString {
        if (pane->shareLayout()) return QStringLiteral("the page holds the desktop's share layout");
        for (auto* view : shell.window.findChildren<DmScreenShareView*>())
            if (shownOnScreen(view)) return QStringLiteral("a share view of the desktop's shows");
        for (QWidget* w : {static_cast<QWidget*>(header), static_cast<QWidget*>(pane->listView()),
                           static_cast<QWidget*>(composer->editor())})
            if (const auto on = shownOnScreen(w); !on) return QString::fromUtf8(on.message());
        if (pane->listView()->height() < 300) return QStringLiteral("the messages have lost their room");
        return {};
    };
    QString wrong;
    EXPECT_TRUE(waitUntil([&] { return (wrong = wholePage()).isEmpty(); })) << wrong.toStdString();
    writeNote(root.filePath("a-sharing"), {});
    EXPECT_TRUE(waitUntil([&] { return rowOfText(pane, "I see your screen") >= 0; }, 90000));
    EXPECT_TRUE((wrong = wholePage()).isEmpty()) << wrong.toStdString();
    if (const QByteArray shots = qgetenv("TARVEX_SCREENSHOT_DIR"); !shots.isEmpty())
        shell.window.grab().save(QDir(QString::fromLocal8Bit(shots)).filePath("phone-page-sharing.png"));
    awaitTask(shell.state.callProvider().endCall());
    writeNote(root.filePath("a-done"), {});
    ASSERT_TRUE(waitUntil([&] { return other.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(other.exitCode(), 0) << "the other installation failed a step";
}

TEST(PhonePageEndToEnd, TheOtherInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by ALinkPreviewTheJumpPillAndACallsShareOnThePhonesPage";
    CoreBridge::setInstanceLibraryFileName("libtarvex_core_testing.so");
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 2);
    const QString phoneId = a[0];
    const QString ownId =
        testing::prepareVoiceInstallation(root.filePath("b"), testing::freeUdpPort(), "127.0.0.1:" + a[1]);
    RunningShell shell(testing::loopbackHost());
    const testing::LinksClosedAtEnd links{shell};
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    writeNote(root.filePath("b.txt"), {ownId});
    ASSERT_TRUE(testing::acceptRequestFrom(shell, phoneId));
    shell.app->binding()->openDmConversation(phoneId);
    const auto send = [&](const QString& text) {
        awaitTask(api::sendMessage(phoneId.toStdString(), text.toStdString(), "b-" + text.toStdString(),
                                   std::nullopt, std::nullopt));
    };

    // The phone's link came with its preview.
    ASSERT_TRUE(waitForNote(root, "a-linked"));
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const ChatMessage& m : shell.state.chatProvider().state().messages(phoneId))
                if (m.text.startsWith("the tides ") && m.linkPreview) return m.linkPreview->title == kTitle;
            return false;
        },
        60000));

    for (int i = 1; i <= kOlder; ++i) send(QStringLiteral("older %1").arg(i));
    writeNote(root.filePath("b-older"), {});
    ASSERT_TRUE(waitForNote(root, "a-up"));
    send("unmuted 1");
    send("unmuted 2");
    ASSERT_TRUE(waitForNote(root, "a-muted"));
    send("muted 1");
    send("muted 2");

    // The phone's call, answered here; its share arrives, and this side writes meanwhile.
    ASSERT_TRUE(waitUntil([&] { return shell.state.callProvider().state().isIncomingRing(); }, 120000));
    awaitTask(shell.state.callProvider().acceptCall());
    ASSERT_TRUE(waitUntil([&] { return shell.state.callProvider().state().remoteScreenSharing; }, 90000));
    ASSERT_TRUE(waitForNote(root, "a-sharing"));
    send("I see your screen");
    ASSERT_TRUE(waitForNote(root, "a-done"));
}

}  // namespace phone_page_end_to_end_test
}  // namespace tarvex
