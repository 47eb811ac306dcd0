// What strangers can make the running application show, with the real shell and the core: links
// handed over through the link socket (a flood in one write leaves one question open at a time and
// a bounded queue, a link whose id is not an id's shape opens no question, and the next invite
// asks once the last one is answered), and the friend requests the core dropped to make room,
// which the friends manager says once.

#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include "app/providers/app_state.h"
#include "app/services/deep_link_service.h"
#include "await_task.h"
#include "bridge/api/storage.h"
#include "app/services/link_forwarder.h"
#include "free_udp_port.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "root/deep_link_binding.h"
#include "shell/people/friends_bar.h"
#include "ui/common/people/friends_manager.h"
#include "root/tarvex_app.h"
#include "shell/tarvex_shell.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {
namespace {

using testing::RunningShell;
using testing::waitUntil;

int openQuestions(RunningShell& shell) {
    int open = 0;
    for (auto* route : shell.window.findChildren<TarvexDialogRoute*>())
        open += !route->isClosing() && RunningShell::shows(route, QStringLiteral("Join Server?"));
    return open;
}

// Writes `links` to the application's socket in one write and waits until it has let go of it.
void writeAtOnce(const QString& folder, const QStringList& links) {
    QLocalSocket socket;
    socket.connectToServer(LinkForwarder::socketNameFor(folder));
    ASSERT_TRUE(socket.waitForConnected(3000));
    socket.write((links.join('\n') + '\n').toUtf8());
    ASSERT_TRUE(socket.waitForBytesWritten(3000));
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(3000);
}

QString invite(const QString& id) {
    return QStringLiteral("tarvex://join?server=") + id;
}

TEST(DeepLinkSocket, AFloodOfLinksAsksOneQuestionAtATimeFromABoundedQueue) {
    QTemporaryDir home, lockFolder;
    testing::prepareLoopbackInstallation(home.path(), testing::freeUdpPort(), QString());
    DeepLinkService links;
    bool ready = false;
    RunningShell shell(testing::loopbackHost(), [&](RunningShell& s) {
        bindDeepLinks(links, *s.app, s.state, []() -> QCoro::Task<void> { co_return; }, {});
        QObject::connect(s.app, &TarvexApp::startupFinished, [&] { ready = true; });
    });
    ASSERT_TRUE(waitUntil([&] { return shell.settled() && ready; }, 30000));
    LinkForwarder forwarder;
    ASSERT_TRUE(forwarder.listen(lockFolder.path()));
    int received = 0;
    QObject::connect(&forwarder, &LinkForwarder::linkReceived, [&](const QString& link) {
        ++received;
        links.onUri(link);
    });

    // An id with a line break and a direction mark would write its own text into the question.
    writeAtOnce(lockFolder.path(), {invite("0a1b%0AYour%20account%20is%20closed%E2%80%AE")});
    ASSERT_TRUE(waitUntil([&] {
        return TarvexToast::current() &&
               TarvexToast::current()->accessibleName() == QStringLiteral("This is not a valid Tarvex link");
    }));
    EXPECT_EQ(openQuestions(shell), 0);
    EXPECT_FALSE(links.busy());

    const auto flood = [](int first) {
        QStringList links;
        for (int i = first; i < first + 300; ++i)
            links << invite(QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')));
        return links;
    };
    writeAtOnce(lockFolder.path(), flood(0));
    ASSERT_TRUE(waitUntil([&] { return openQuestions(shell) == 1; }));
    // One connection is read for at most its share of links; the rest is not even read.
    ASSERT_TRUE(waitUntil([&] { return received == 1 + LinkForwarder::kMaxLinksPerConnection; }));
    EXPECT_EQ(links.pendingLinks().size(), LinkForwarder::kMaxLinksPerConnection - 1);
    // A second flood fills the queue to its bound; repeats of waiting links add nothing.
    writeAtOnce(lockFolder.path(), flood(1000));
    ASSERT_TRUE(waitUntil([&] { return received == 1 + 2 * LinkForwarder::kMaxLinksPerConnection; }));
    const QStringList waiting = links.pendingLinks();
    EXPECT_EQ(waiting.size(), DeepLinkService::kMaxPendingLinks);
    writeAtOnce(lockFolder.path(), QStringList(LinkForwarder::kMaxLinksPerConnection, waiting.last()));
    ASSERT_TRUE(waitUntil([&] { return received == 1 + 3 * LinkForwarder::kMaxLinksPerConnection; }));
    EXPECT_EQ(links.pendingLinks(), waiting);
    EXPECT_EQ(openQuestions(shell), 1);

    // Answering the question brings the next waiting one, still one at a time.
    shell.openRoute(QStringLiteral("Join Server?"))->close(QVariant(false));
    ASSERT_TRUE(waitUntil(
        [&] { return openQuestions(shell) == 1 && links.pendingLinks().size() == waiting.size() - 1; }));
    EXPECT_TRUE(RunningShell::shows(shell.openRoute(QStringLiteral("Join Server?")),
                                    waiting.first().section('=', 1)));
    EXPECT_EQ(openQuestions(shell), 1);
    shell.closeDialogs();
    testing::stopNodeQuietly();
}

std::string droppedSetting() {
    return testing::awaitTask(api::loadSetting(std::string("friend_requests_dropped"))).value_or("");
}

QLabel* droppedNotice(RunningShell& shell) {
    emit shell.app->shell()->friendsBar()->addFriendClicked();
    if (!waitUntil([&] { return shell.openRoute("Friends") != nullptr; })) return nullptr;
    auto* manager = shell.openRoute("Friends")->findChild<FriendsManager*>();
    if (!manager) return nullptr;
    manager->setTab(FriendsTab::incoming);
    return manager->findChild<QLabel*>("droppedRequestsNotice");
}

// The count the core kept (here from before this start) shows in the incoming tab and is reset
// in the core; drops raised while the manager is open add to it; once told, a new manager says
// nothing.
TEST(FriendsManagerDrops, TheIncomingRequestsSayHowManyWereDroppedOnce) {
    QTemporaryDir home;
    testing::prepareLoopbackInstallation(home.path(), testing::freeUdpPort(), QString());
    testing::awaitTask(api::saveSetting("friend_requests_dropped", "3"));
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return shell.state.friendsProvider().state().droppedRequests == 3; }));

    QLabel* notice = droppedNotice(shell);
    ASSERT_TRUE(notice);
    EXPECT_TRUE(waitUntil([&] { return notice->isVisibleTo(notice->window()); }));
    EXPECT_EQ(notice->text(), QStringLiteral("3 requests were dropped because too many were waiting."));
    ASSERT_TRUE(waitUntil([&] { return droppedSetting() == "0"; }));
    EXPECT_EQ(shell.state.friendsProvider().state().droppedRequests, 0u);

    shell.state.friendsProvider().onRequestsDropped(2);
    EXPECT_TRUE(waitUntil([&] {
        return notice->text() == QStringLiteral("5 requests were dropped because too many were waiting.");
    }));
    ASSERT_TRUE(waitUntil([&] { return shell.state.friendsProvider().state().droppedRequests == 0; }));

    shell.closeDialogs();
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute("Friends") == nullptr; }));
    QLabel* again = droppedNotice(shell);
    ASSERT_TRUE(again);
    QTest::qWait(100);
    EXPECT_FALSE(again->isVisibleTo(again->window()));
    EXPECT_EQ(droppedSetting(), "0");
    testing::stopNodeQuietly();
}

}  // namespace
}  // namespace tarvex
