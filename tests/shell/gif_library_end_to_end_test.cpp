// A GIF from the user's library between two installations on loopback: this process runs A (the
// whole application offscreen) and starts B as a child (the bridge is one per process). A has
// its own catalogue key and a starred GIF whose media a web server on loopback serves (the core's
// test build reads http on loopback, the product only https); A picks it in the GIF picker's
// Favourites, the core fetches and re-encodes it and the message goes out. B receives the
// message, fetches the picture from A the way its message body asks for it and draws it animated.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>

#include "bridge/api/storage.h"
#include "bridge/core_bridge.h"
#include "app/providers/media/gif_library_provider.h"
#include "free_udp_port.h"
#include "loopback_web_server.h"
#include "note_file.h"
#include "picker_steps.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/frame/main_pane.h"
#include "ui/chat/chat_media_frames.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/pickers/gif_picker.h"
#include "ui/chat/text/message_tokens.h"

namespace tarvex {
namespace gif_library_end_to_end_test {

using testing::animatedGif;
using testing::awaitTask;
using testing::openPicker;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;

constexpr char kRootVariable[] = "TARVEX_GIFS_E2E_ROOT";

class TestingCoreLibrary : public ::testing::Environment {
  public:
    void SetUp() override { CoreBridge::setInstanceLibraryFileName("libtarvex_core_testing.so"); }
};
const auto* const kTestingCore = ::testing::AddGlobalTestEnvironment(new TestingCoreLibrary);

std::optional<QString> messageFrom(AppState& app, const QString& peerId, const QString& prefix) {
    for (const ChatMessage& m : app.chatProvider().state().messages(peerId))
        if (m.text.startsWith(prefix)) return m.text;
    return std::nullopt;
}

ChatComposer* openConversation(RunningShell& shell, const QString& peerId) {
    shell.state.selectedPeerProvider().set(peerId);
    MainPane* pane = shell.app->shell()->mainPane();
    ChatComposer* composer = nullptr;
    waitUntil([&] { return pane->content() && (composer = pane->content()->findChild<ChatComposer*>()); });
    return composer;
}

TEST(GifLibraryEndToEnd, AStarredGifPickedInThePickerReachesTheOtherSideAnimated) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    testing::WebServer web;
    web.serve("/media/party.gif", {200, "Content-Type: image/gif\r\n", animatedGif().toStdString()});
    // The catalogue itself is asked on loopback too, so nothing leaves the machine.
    setenv("TARVEX_GIF_API_BASE", web.url("/api/").c_str(), 1);

    QTemporaryDir root;
    const quint16 port = testing::freeUdpPort();
    const QString aId = testing::prepareLoopbackInstallation(root.filePath("a"), port, QString());
    // Direct mode with the user's own key, media allowed from the loopback host.
    awaitTask(api::saveSetting("gif_api_key", "tarvex-test-key"));
    awaitTask(api::saveSetting("gif_media_hosts", "127.0.0.1"));
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return shell.state.gifSettings().directMode(); }, 20000));

    allowLoopbackGifAddressesForTests();
    const std::string media = web.url("/media/party.gif");
    ASSERT_TRUE(
        shell.state.gifLibraryProvider().toggleFavorite({"party", 1, 1, "Party", media, media, media}));

    writeNote(root.filePath("a.txt"), {aId, QString::number(port)});
    QProcess peer;
    testing::startOtherInstallation(peer, kRootVariable, root.path(),
                                    "GifLibraryEndToEnd.ThePeerInstallation");
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("b.txt")) || peer.state() == QProcess::NotRunning; },
        90000));
    ASSERT_EQ(peer.state(), QProcess::Running);
    const QString bId = readNote(root.filePath("b.txt")).value(0);

    ChatComposer* composer = openConversation(shell, bId);
    ASSERT_TRUE(composer);
    auto* gifs = openPicker<GifPickerBody>(composer->gifButton());
    ASSERT_TRUE(gifs);
    gifs->selectTab(GifPickerBody::Tab::favorites);
    ASSERT_TRUE(testing::tapCell(gifs->grid(), 0, 0));
    ASSERT_TRUE(waitUntil([&] { return messageFrom(shell.state, bId, "[a:g:").has_value(); }, 30000));
    const auto asked = web.requests();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "/media/party.gif"), asked.end());
    // The pick is remembered in the library's recents.
    ASSERT_FALSE(shell.state.gifLibraryProvider().state().recents.empty());
    EXPECT_EQ(shell.state.gifLibraryProvider().state().recents.front().id, "party");

    ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 120000));
    EXPECT_EQ(peer.exitCode(), 0) << "B failed a step";
}

// Installation B, run by the case above in a child process.
TEST(GifLibraryEndToEnd, ThePeerInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by AStarredGifPickedInThePickerReachesTheOtherSideAnimated";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 2);
    const QString aId = a[0];
    const QString bId =
        testing::prepareLoopbackInstallation(root.filePath("b"), testing::freeUdpPort(), "127.0.0.1:" + a[1]);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    writeNote(root.filePath("b.txt"), {bId});

    ASSERT_TRUE(openConversation(shell, aId));
    ASSERT_TRUE(waitUntil([&] { return messageFrom(shell.state, aId, "[a:g:").has_value(); }, 90000));
    const auto token = parseAssetToken(*messageFrom(shell.state, aId, "[a:g:"));
    ASSERT_TRUE(token);

    // The message body's picture source asks A for the bytes and runs the frames.
    const ChatMediaRequest request{token->hash, "g", QSize(96, 96), EmoteScope{.peerHint = aId}};
    QImage first;
    ASSERT_TRUE(
        waitUntil([&] { return !(first = ChatMediaFrames::instance().frame(request)).isNull(); }, 60000));
    EXPECT_TRUE(waitUntil([&] { return ChatMediaFrames::instance().frame(request) != first; }, 5000))
        << "the GIF is drawn still";
}

}  // namespace gif_library_end_to_end_test
}  // namespace tarvex
