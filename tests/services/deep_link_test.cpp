#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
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

// A file that cannot be opened reads as empty text, so a comparison with expected content fails
// for a missing file too.
QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A desktop of the test's own: the user's and the system's data and configuration folders.
struct XdgFixture : ::testing::Test {
    QTemporaryDir home;
    // Runs before each test of the fixture, so a test may change XDG_DATA_DIRS or the desktop's
    // name without affecting the next one. The desktop's name is unset because it brings a further
    // list, such as gnome-mimeapps.list, into the search.
    void SetUp() override {
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("XDG_DATA_DIRS", path("system-data").toUtf8());
        qputenv("XDG_CONFIG_DIRS", path("system-config").toUtf8());
        qunsetenv("XDG_CURRENT_DESKTOP");
    }
    QString path(const QString& relative) const { return home.path() + "/" + relative; }
    // Creates missing parent folders first. ASSERT_TRUE compiles only in a function that returns
    // void, and on failure it leaves this helper, not the calling test.
    void write(const QString& relative, const QByteArray& text) const {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A program that writes its arguments into `opened`.
    QString handlerProgram(const QString& relative) const {
        // echo joins the arguments with spaces and ends with a newline, which is why the tests
        // expect the link followed by "\n".
        write(relative, ("#!/bin/sh\necho \"$@\" > '" + path("opened") + "'\n").toUtf8());
        QFile::setPermissions(path(relative), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path(relative);
    }
    // xdg-open as a session without a desktop of its own runs it: through the mimeapps list and
    // the entry's Exec line.
    int xdgOpen(const QString& link) const {
        QProcess open;
        // The environment starts empty and gets only what is inserted here, so nothing of the
        // session running the tests can steer xdg-open to a real desktop's handler. The XDG
        // folders are copied from this process, which takes in changes a test made after SetUp.
        QProcessEnvironment environment;
        environment.insert("PATH", "/usr/bin:/bin");
        environment.insert("HOME", home.path());
        environment.insert("DISPLAY", ":99");
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
            environment.insert(name, qEnvironmentVariable(name));
        open.setProcessEnvironment(environment);
        open.start("xdg-open", {link});
        // A program that does not start or finish in time gives -1, which the tests' expected exit
        // code of 0 cannot match.
        if (!open.waitForFinished(20000)) return -1;
        return open.exitCode();
    }
};

// Serves twice: as the list a build-folder registration must produce, and as the starting state
// that an installed launcher has to replace.
const QString kOldBuildDefault =
    "[Default Applications]\nx-scheme-handler/tarvex=tarvex-url-handler.desktop;\n";

TEST_F(XdgFixture, TheBuildFolderEntryOpensLinksThroughXdgOpenAndIsWrittenOnce) {
    const QString program = handlerProgram("build/bin/tarvex");
    const LinkSchemeRegistration registration(program);
    EXPECT_EQ(registration.registerScheme(), LinkSchemeRegistration::Outcome::madeDefault);
    EXPECT_EQ(registration.desktopFilePath(), path("data/applications/tarvex-url-handler.desktop"));
    const QString entry = readAll(registration.desktopFilePath());
    EXPECT_TRUE(entry.contains("\nExec=" + program + " %u\n")) << entry.toStdString();  // not quoted
    EXPECT_TRUE(entry.contains("\nNoDisplay=true\n"));
    EXPECT_EQ(readAll(path("config/mimeapps.list")), kOldBuildDefault);

    ASSERT_FALSE(QStandardPaths::findExecutable("xdg-open").isEmpty()) << "xdg-utils (scripts/install-deps)";
    EXPECT_EQ(xdgOpen("tarvex://join/abc123"), 0);
    // xdg-open may return before the handler has written its file, so the exit code alone does not
    // show that the file exists.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path("opened")); }));
    EXPECT_EQ(readAll(path("opened")), "tarvex://join/abc123\n");

    // The next start finds everything in place and writes nothing.
    const QDateTime written = QFileInfo(registration.desktopFilePath()).lastModified();
    EXPECT_EQ(registration.registerScheme(), LinkSchemeRegistration::Outcome::keptOwnDefault);
    // Comparing the text would miss a rewrite with the same content; the modification time does
    // not.
    EXPECT_EQ(QFileInfo(registration.desktopFilePath()).lastModified(), written);
}

// An existing default is kept only if its handler's entry can be found. The last row names
// other.desktop but writes no entry for it, so the registration takes over; the other rows vary
// which list names the handler and which folder holds its entry.
TEST_F(XdgFixture, AHandlerTheUserChoseStaysTheDefault) {
    struct Case {
        const char* name;
        const char* listPath;   // the mimeapps list that names the default
        const char* entryPath;  // where that handler's entry is (none: it was uninstalled)
        const char* desktop;    // XDG_CURRENT_DESKTOP
        LinkSchemeRegistration::Outcome outcome;
    };
    const Case kCases[] = {
        {"the user's list", "config/mimeapps.list", "data/applications/other.desktop", nullptr,
         LinkSchemeRegistration::Outcome::keptUsersChoice},
        {"the system's list", "system-config/mimeapps.list", "system-data/applications/other.desktop",
         nullptr, LinkSchemeRegistration::Outcome::keptUsersChoice},
        {"the desktop's own list", "config/gnome-mimeapps.list", "system-data/applications/other.desktop",
         "ubuntu:GNOME", LinkSchemeRegistration::Outcome::keptUsersChoice},
        {"an entry in a subfolder", "config/mimeapps.list", "system-data/applications/kde4/other.desktop",
         nullptr, LinkSchemeRegistration::Outcome::keptUsersChoice},
        {"an uninstalled handler", "config/mimeapps.list", nullptr, nullptr,
         LinkSchemeRegistration::Outcome::madeDefault},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty home. removeRecursively deletes the folder itself as well,
        // so it is made again; the XDG variables hold paths and stay valid.
        QDir(home.path()).removeRecursively();
        QDir().mkpath(home.path());
        if (c.desktop)
            qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        else
            qunsetenv("XDG_CURRENT_DESKTOP");
        // An entry in a subfolder of applications has the subfolder in its id, joined by a hyphen:
        // kde4/other.desktop becomes kde4-other.desktop. A null entryPath gives an empty QString,
        // which contains nothing, so that row uses the plain id.
        const QString id = QString(c.entryPath).contains("kde4/") ? "kde4-other.desktop" : "other.desktop";
        // The extra section and the text/plain lines are there to be preserved: when the
        // registration takes over, only the value of the scheme's line may change.
        const QByteArray list =
            "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
            "x-scheme-handler/tarvex=" +
            id.toUtf8() + ";\ntext/plain=editor.desktop;\n";
        write(c.listPath, list);
        if (c.entryPath) write(c.entryPath, "[Desktop Entry]\nType=Application\nName=Other\nExec=other %u\n");

        EXPECT_EQ(LinkSchemeRegistration(handlerProgram("bin/tarvex")).registerScheme(), c.outcome);
        if (c.outcome == LinkSchemeRegistration::Outcome::keptUsersChoice) {
            // A kept choice means the list is left exactly as it was, wherever it lies, and
            // currentDefault has to find the handler through that same list.
            EXPECT_EQ(readAll(path(c.listPath)), QString::fromUtf8(list));
            EXPECT_EQ(LinkSchemeRegistration::currentDefault(), id);
        } else {
            EXPECT_EQ(readAll(path("config/mimeapps.list")),
                      "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
                      "x-scheme-handler/tarvex=tarvex-url-handler.desktop;\ntext/plain=editor.desktop;\n");
        }
    }
}

TEST_F(XdgFixture, AnInstalledProgramRegistersThroughItsLauncher) {
    const QString program = handlerProgram("prefix/bin/tarvex");
    write("prefix/share/applications/chat.tarvex.Tarvex.desktop",
          ("[Desktop Entry]\nType=Application\nName=Tarvex\nExec=" + program +
           " %u\nMimeType=x-scheme-handler/tarvex;\n")
              .toUtf8());
    // A build-folder run left its entry as the default; the installed launcher takes over from it.
    write("data/applications/tarvex-url-handler.desktop",
          "[Desktop Entry]\nType=Application\nName=T\nExec=x\n");
    write("config/mimeapps.list", kOldBuildDefault.toUtf8());

    // Outside the data folders the desktop searches, the launcher is not there for it.
    const LinkSchemeRegistration registration(program);
    EXPECT_EQ(registration.visibleInstalledEntry(), std::nullopt);

    // The registration object was made before this change and still finds the launcher afterwards,
    // so the search folders have to be read at the call and not stored by the constructor.
    qputenv("XDG_DATA_DIRS", (path("system-data") + ":" + path("prefix/share")).toUtf8());
    // The expected path is resolved with canonicalFilePath because the temporary folder may itself
    // be reached through a symbolic link.
    EXPECT_EQ(registration.visibleInstalledEntry(),
              QFileInfo(path("prefix/share/applications/chat.tarvex.Tarvex.desktop")).canonicalFilePath());
    EXPECT_EQ(registration.registerScheme(), LinkSchemeRegistration::Outcome::madeDefault);
    EXPECT_EQ(readAll(path("config/mimeapps.list")),
              "[Default Applications]\nx-scheme-handler/tarvex=chat.tarvex.Tarvex.desktop;\n");
    // The old build-folder entry keeps its placeholder content: registering through the launcher
    // changes the default and writes no entry of its own.
    EXPECT_EQ(readAll(registration.desktopFilePath()), "[Desktop Entry]\nType=Application\nName=T\nExec=x\n");
    EXPECT_EQ(registration.registerScheme(), LinkSchemeRegistration::Outcome::keptOwnDefault);

    EXPECT_EQ(xdgOpen("tarvex://join/installed"), 0);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path("opened")); }));
    EXPECT_EQ(readAll(path("opened")), "tarvex://join/installed\n");
}

TEST_F(XdgFixture, APathWithReservedCharactersIsQuotedAndAControlCharacterRefused) {
    EXPECT_TRUE(LinkSchemeRegistration("/opt/My Apps/50%$off\\tarvex")
                    .desktopEntry()
                    .contains("Exec=\"/opt/My Apps/50%%\\\\$off\\\\\\\\tarvex\" %u\n"));
    // A line break in the path would start a second Exec line in the entry. The registration fails
    // before it writes anything, so neither the entry nor the list exists afterwards.
    EXPECT_EQ(LinkSchemeRegistration("/tmp/x\nExec=/bin/evil").registerScheme(),
              LinkSchemeRegistration::Outcome::failed);
    EXPECT_FALSE(QFile::exists(path("data/applications/tarvex-url-handler.desktop")));
    EXPECT_FALSE(QFile::exists(path("config/mimeapps.list")));
}

TEST(LinkForwarder, ASecondProcessHandsItsLinkToTheRunningInstance) {
    QTemporaryDir folder;
    LinkForwarder first;
    ASSERT_TRUE(first.listen(folder.path()));
    QStringList received;
    QObject::connect(&first, &LinkForwarder::linkReceived, [&](const QString& link) { received << link; });

    QProcess second;
    // Three arguments follow the folder, but one link arrives: the flag is no link, and the last
    // one holds a space and a control character.
    second.start(QStringLiteral(TARVEX_LINK_FORWARD_PROBE),
                 {folder.path(), "--flag", "tarvex://join/abc123", "tarvex://bad link\u0001"});
    // The listener lives in this process, so the test waits for the probe's exit and the delivered
    // link together and does not rely on which comes first.
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning && received.size() == 1; }));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(received, QStringList{"tarvex://join/abc123"});
}

TEST(LinkForwarder, ASecondStartAsksForTheWindowWithItsActivationToken) {
    QTemporaryDir folder;
    LinkForwarder first;
    ASSERT_TRUE(first.listen(folder.path()));
    QStringList asked;
    QObject::connect(&first, &LinkForwarder::activationRequested,
                     [&](const QString& token) { asked << (token.isEmpty() ? "(none)" : token); });
    const auto secondStart = [&](const QString& token) {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_ACTIVATION_TOKEN", token);
        second.setProcessEnvironment(env);
        // Remembering the count lets the wait ask for exactly one more request, so the helper can
        // be called repeatedly on the same list.
        const qsizetype before = asked.size();
        second.start(QStringLiteral(TARVEX_LINK_FORWARD_PROBE), {folder.path()});
        EXPECT_TRUE(
            waitUntil([&] { return second.state() == QProcess::NotRunning && asked.size() == before + 1; }));
        EXPECT_EQ(second.exitCode(), 0);
    };
    secondStart("kwin-123_ab.cd");
    secondStart("");
    secondStart("two words");  // not a token: the window is still asked for
    EXPECT_EQ(asked, (QStringList{"kwin-123_ab.cd", "(none)", "(none)"}));
    // The length limit is inclusive of kMaxTokenLength at most; one character more is refused even
    // though each character is an ordinary letter.
    EXPECT_FALSE(LinkForwarder::isAcceptableToken(QString(LinkForwarder::kMaxTokenLength + 1, 'a')));
}

TEST(LinkForwarder, NoRunningInstanceMeansNotForwarded) {
    QTemporaryDir folder;
    EXPECT_FALSE(LinkForwarder::forwardToRunningInstance(folder.path(), {"tarvex://join/x"}, {}, 500));
}

struct DeepLinkFixture : ::testing::Test {
    DeepLinkService service;
    QStringList calls;
    bool view = true;
    bool confirmAnswer = true;

    // The lambdas capture the fixture and read view and confirmAnswer when they are called, so a
    // test can change the answers after init has taken the hooks.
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
            // Logged before the throw, so a join that fails still shows up as attempted, followed
            // by the toast that carries the exception's message.
            calls << "join " + id;
            if (id == "full") throw std::runtime_error("server full");
            co_return;
        };
        h.joinConference = [this](const QString& id) { calls << "conference " + id; };
        return h;
    }
};

TEST_F(DeepLinkFixture, StartLinksWaitForTheShellAndRunInArrivalOrder) {
    // One link comes with init and one through onUri, and both wait in the same queue. The first
    // makes two calls and the second three; being a member already, the user gets a toast and the
    // server opened, with no question asked.
    service.init(hooks(), {"tarvex://recovery/r1"});
    service.onUri("tarvex://join/member");
    EXPECT_TRUE(calls.isEmpty());
    service.notifyShellReady();
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 5; }));
    EXPECT_EQ(calls, (QStringList{"front", "recovery tarvex://recovery/r1", "front",
                                  "toast Already a member of this server", "open member"}));
    EXPECT_TRUE(service.pendingLinks().isEmpty());
}

// The declined conference leaves two entries and the accepted join adds four. The comparison of
// the whole list at the end also shows that no "conference c9" slipped in after the refusal.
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
        // The timer is a local of the coroutine, so it lives in the coroutine's frame and is still
        // there when the co_await resumes.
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
    // The conference link is being handled and no longer counts as pending, yet its repeat is
    // dropped like that of the waiting join. Four calls to onUri thus leave one link in the queue.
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
    // The shell is already ready at this point, so the missing view alone is what keeps the link
    // in the queue.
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
    // Static because a message handler is a plain function pointer: the lambda can capture
    // nothing, and so can only reach a variable that is not a local of the test's frame. It is
    // cleared for repeated runs in one process.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& line) {
            if (type == QtWarningMsg) warnings << line;
        });
    service.init(hooks());
    const int extra = 5;
    // The shell is not ready, so nothing drains the queue meanwhile. With 5 links too many, 0 to 4
    // are dropped and link 5 becomes the first; the five drops together give a single warning.
    for (int i = 0; i < DeepLinkService::kMaxPendingLinks + extra; ++i) {
        service.onUri("tarvex://recovery/" + QString::number(i));
    }
    // Restored before the first ASSERT, which may leave the test early and would otherwise keep
    // the handler installed for the tests that follow.
    qInstallMessageHandler(previous);
    ASSERT_EQ(service.pendingLinks().size(), DeepLinkService::kMaxPendingLinks);
    EXPECT_EQ(service.pendingLinks().first(), "tarvex://recovery/" + QString::number(extra));
    EXPECT_EQ(service.pendingLinks().last(),
              "tarvex://recovery/" + QString::number(DeepLinkService::kMaxPendingLinks + extra - 1));
    EXPECT_EQ(warnings, QStringList{"[TARVEX] deep link queue full: the oldest links are dropped"});
    service.notifyShellReady();
    // Each recovery link makes two calls, coming to the front and opening, hence twice the limit;
    // the second entry therefore belongs to the oldest link kept.
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 2 * DeepLinkService::kMaxPendingLinks; }));
    EXPECT_EQ(calls[1], "recovery tarvex://recovery/" + QString::number(extra));
}

}  // namespace deep_link_test
}  // namespace tarvex
