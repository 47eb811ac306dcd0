#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include "await_task.h"
#include "app/services/deep_link_service.h"
#include "app/services/link_forwarder.h"
#include "app/services/link_scheme_registration.h"
#include "qstring_printer.h"
#include "wait_for.h"

namespace tarvex {
namespace deep_link_test {

using tarvex::testing::awaitTask;
using tarvex::testing::waitUntil;

QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct XdgFixture : ::testing::Test {
    QTemporaryDir home;
    void SetUp() override {
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        QDir().mkpath(home.path() + "/bin");
        qputenv("PATH", (home.path() + "/bin").toUtf8());
    }
};

TEST_F(XdgFixture, WritesTheHandlerEntryAndTheDefaultWithoutXdgUtils) {
    {
        QDir().mkpath(home.path() + "/config");
        QFile list(home.path() + "/config/mimeapps.list");
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(
            "[Default Applications]\nx-scheme-handler/tarvex=old.desktop;\ntext/plain=editor.desktop;\n");
    }
    LinkSchemeRegistration registration("/opt/My Apps/50%$off\\tarvex");
    awaitTask(registration.registerScheme());
    EXPECT_EQ(registration.desktopFilePath(), home.path() + "/data/applications/tarvex-url-handler.desktop");
    const QString entry = readAll(registration.desktopFilePath());
    EXPECT_TRUE(entry.contains("Exec=\"/opt/My Apps/50%%\\\\$off\\\\\\\\tarvex\" %u\n"))
        << entry.toStdString();
    EXPECT_TRUE(entry.contains("MimeType=x-scheme-handler/tarvex;\n"));
    EXPECT_EQ(readAll(home.path() + "/config/mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/tarvex=tarvex-url-handler.desktop;\n"
              "text/plain=editor.desktop;\n");
}

TEST_F(XdgFixture, AsksXdgMimeForTheDefaultWhenItIsThere) {
    const QString stub = home.path() + "/bin/xdg-mime";
    {
        QFile file(stub);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\necho \"$@\" > '" + home.path() + "/xdg-mime.args'\n").toUtf8());
    }
    QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    awaitTask(LinkSchemeRegistration("/usr/bin/tarvex").registerScheme());
    EXPECT_EQ(readAll(home.path() + "/xdg-mime.args"),
              "default tarvex-url-handler.desktop x-scheme-handler/tarvex\n");
    EXPECT_FALSE(QFile::exists(home.path() + "/config/mimeapps.list"));
}

TEST_F(XdgFixture, RefusesAnExecutablePathThatWouldBreakTheEntry) {
    awaitTask(LinkSchemeRegistration("/tmp/x\nExec=/bin/evil").registerScheme());
    EXPECT_FALSE(QFile::exists(home.path() + "/data/applications/tarvex-url-handler.desktop"));
}

TEST(LinkForwarder, ASecondProcessHandsItsLinkToTheRunningInstance) {
    QTemporaryDir folder;
    LinkForwarder first;
    ASSERT_TRUE(first.listen(folder.path()));
    QStringList received;
    QObject::connect(&first, &LinkForwarder::linkReceived, [&](const QString& link) { received << link; });

    QProcess second;
    second.start(QStringLiteral(TARVEX_LINK_FORWARD_PROBE),
                 {folder.path(), "--flag", "tarvex://join/abc123", "tarvex://bad link\u0001"});
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning && received.size() == 1; }));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(received, QStringList{"tarvex://join/abc123"});
}

TEST(LinkForwarder, NoRunningInstanceMeansNotForwarded) {
    QTemporaryDir folder;
    EXPECT_FALSE(LinkForwarder::forwardToRunningInstance(folder.path(), {"tarvex://join/x"}, 500));
}

struct DeepLinkFixture : ::testing::Test {
    DeepLinkService service;
    QStringList calls;
    bool view = true;
    bool confirmAnswer = true;

    DeepLinkHooks hooks() {
        DeepLinkHooks h;
        h.classify = [](const QString& link) -> std::optional<DeepLinkTarget> {
            const QString rest = link.mid(QString("tarvex://").size());
            const QString host = rest.section('/', 0, 0), id = rest.section('/', 1);
            if (host == "join") return DeepLinkTarget{DeepLinkKind::serverInvite, link, id};
            if (host == "recovery") return DeepLinkTarget{DeepLinkKind::recovery, link, id};
            if (host == "conference") return DeepLinkTarget{DeepLinkKind::conference, link, id};
            if (host == "share") return DeepLinkTarget{DeepLinkKind::share, link, id};
            return std::nullopt;
        };
        h.bringToFront = [this]() -> QCoro::Task<void> {
            calls << "front";
            co_return;
        };
        h.hasViewContext = [this] { return view; };
        h.confirm = [this](const QString& title, const QString&, const QString& detail) -> QCoro::Task<bool> {
            calls << "confirm " + title + " " + detail;
            co_return confirmAnswer;
        };
        h.toast = [this](const QString& message, DeepLinkToastType) { calls << "toast " + message; };
        h.openRecoveryJoin = [this](const QString& url) { calls << "recovery " + url; };
        h.isJoinedServer = [](const QString& id) { return id == "member"; };
        h.openServer = [this](const QString& id) { calls << "open " + id; };
        h.notYetAvailable = [this](const DeepLinkTarget& t) { calls << "later " + t.id; };
        h.joinServer = [this](const QString& id) -> QCoro::Task<void> {
            calls << "join " + id;
            if (id == "full") throw std::runtime_error("server full");
            co_return;
        };
        h.joinConference = [this](const QString& id) { calls << "conference " + id; };
        return h;
    }
};

TEST_F(DeepLinkFixture, StartLinksWaitForTheShellAndRunInArrivalOrder) {
    service.init(hooks(), {"tarvex://recovery/r1"});
    service.onUri("tarvex://join/member");
    EXPECT_TRUE(calls.isEmpty());
    service.notifyShellReady();
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 5; }));
    EXPECT_EQ(calls, (QStringList{"front", "recovery tarvex://recovery/r1", "front",
                                  "toast Already a member of this server", "open member"}));
    EXPECT_TRUE(service.pendingLinks().isEmpty());
}

TEST_F(DeepLinkFixture, InvitesJoinOnlyWhenConfirmed) {
    service.init(hooks());
    service.notifyShellReady();
    confirmAnswer = false;
    service.onUri("tarvex://conference/c9");
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }));
    confirmAnswer = true;
    service.onUri("tarvex://join/full");
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 6; }));
    EXPECT_EQ(calls,
              (QStringList{"front", "confirm Join Conference? c9", "front", "confirm Join Server? full",
                           "join full", "toast Failed to join server: server full"}));
}

// The question is answered on a later turn of the event loop, as a dialog is; the next link waits
// for the answer, and a repeat of a waiting link is dropped.
TEST_F(DeepLinkFixture, AnInviteAnsweredLaterStillJoinsAndTheNextWaitsForTheAnswer) {
    DeepLinkHooks h = hooks();
    h.confirm = [this](const QString& title, const QString&, const QString& detail) -> QCoro::Task<bool> {
        calls << "confirm " + title + " " + detail;
        QTimer later;
        later.setSingleShot(true);
        later.start(20);
        co_await qCoro(&later, &QTimer::timeout);
        co_return true;
    };
    service.init(std::move(h));
    service.notifyShellReady();
    service.onUri("tarvex://conference/c9");
    service.onUri("tarvex://join/open");
    service.onUri("tarvex://conference/c9");
    service.onUri("tarvex://join/open");
    EXPECT_TRUE(service.busy());
    EXPECT_EQ(service.pendingLinks(), QStringList{"tarvex://join/open"});
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 7 && !service.busy(); }));
    EXPECT_EQ(calls, (QStringList{"front", "confirm Join Conference? c9", "conference c9", "front",
                                  "confirm Join Server? open", "join open", "toast Joining server..."}));
}

TEST_F(DeepLinkFixture, UnknownLinksToastAfterComingToTheFrontAndLinksWithoutAViewWait) {
    service.init(hooks());
    service.notifyShellReady();
    service.onUri("tarvex://nowhere/1");
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (QStringList{"front", "toast This is not a valid Tarvex link"}));
    view = false;
    service.onUri("tarvex://join/x");
    EXPECT_EQ(service.pendingLinks(), QStringList{"tarvex://join/x"});
}

TEST_F(DeepLinkFixture, KindsWithoutTheirScreenSayWhatTheLinkIs) {
    service.init(hooks());
    service.notifyShellReady();
    service.onUri("tarvex://share/k1");
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (QStringList{"front", "later k1"}));
}

TEST_F(DeepLinkFixture, TheQueueKeepsTheNewestLinksAndSaysSoOnce) {
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& line) {
            if (type == QtWarningMsg) warnings << line;
        });
    service.init(hooks());
    const int extra = 5;
    for (int i = 0; i < DeepLinkService::kMaxPendingLinks + extra; ++i) {
        service.onUri("tarvex://recovery/" + QString::number(i));
    }
    qInstallMessageHandler(previous);
    ASSERT_EQ(service.pendingLinks().size(), DeepLinkService::kMaxPendingLinks);
    EXPECT_EQ(service.pendingLinks().first(), "tarvex://recovery/" + QString::number(extra));
    EXPECT_EQ(service.pendingLinks().last(),
              "tarvex://recovery/" + QString::number(DeepLinkService::kMaxPendingLinks + extra - 1));
    EXPECT_EQ(warnings, QStringList{"[TARVEX] deep link queue full: the oldest links are dropped"});
    service.notifyShellReady();
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 2 * DeepLinkService::kMaxPendingLinks; }));
    EXPECT_EQ(calls[1], "recovery tarvex://recovery/" + QString::number(extra));
}

}  // namespace deep_link_test
}  // namespace tarvex
