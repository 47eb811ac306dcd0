/*
 * Checks the notification service at three depths: onResponse alone, the service over a fake
 * backend, and the service with the D-Bus backend talking to a notification server that the test
 * plays on a private bus. Outgoing toasts are checked by what the fake backend or server recorded.
 * Responses go the other way: the test emits server signals, the backend matches their ids to
 * payloads, and the static handlers receive the result. Those handlers are shared by the whole
 * process, so whoever installs them must clear them again. Signals and withdrawals finish later,
 * hence the waits before comparing.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>

#include "await_task.h"
#include "app/services/dbus_notification_backend.h"
#include "app/services/desktop_notification_service.h"
#include "private_session_bus.h"
#include "qstring_printer.h"
#include "wait_for.h"

namespace tarvex {
namespace desktop_notification_test {

using tarvex::testing::awaitTask;
using tarvex::testing::waitUntil;

// Records what the shell's two handlers receive.
struct ShellHandlers {
    QStringList taps;
    QStringList replies;
    // The handlers capture this and are static, so only one ShellHandlers may be alive at a time.
    ShellHandlers() {
        DesktopNotificationService::onNotificationTap = [this](const QString& p) { taps << p; };
        DesktopNotificationService::onNotificationReply = [this](const QString& peer, const QString& text) {
            replies << peer + "|" + text;
        };
    }
    // Without this reset the static handlers would keep pointing at a destroyed object and the
    // next response would write through it.
    ~ShellHandlers() {
        DesktopNotificationService::onNotificationTap = nullptr;
        DesktopNotificationService::onNotificationReply = nullptr;
    }
};

TEST(DesktopNotificationService, ResponsesReachTheirTargetOrNothing) {
    struct Case {
        const char* payload;
        const char* replyText;
        // Null in tap or reply means that handler must not be called at all.
        const char* tap;
        const char* reply;
    };
    // A plain payload is a tap and is passed on unchanged. With the "reply:" prefix the rest is
    // the peer, and the text is trimmed: "  hi there " arrives as "hi there". Blank text, a
    // missing peer or an empty payload reaches no handler.
    const Case kCases[] = {
        {"channel:s1:c1", nullptr, "channel:s1:c1", nullptr},
        {"12D3KooWpeer", nullptr, "12D3KooWpeer", nullptr},
        {"reply:12D3KooWpeer", "  hi there ", nullptr, "12D3KooWpeer|hi there"},
        {"reply:12D3KooWpeer", "   ", nullptr, nullptr},
        {"reply:", "text", nullptr, nullptr},
        {"", nullptr, nullptr, nullptr},
    };
    for (const Case& c : kCases) {
        ShellHandlers shell;
        QMap<QString, QString> inputs;
        // A null replyText leaves the key out of the map, which differs from the case whose text
        // is only spaces.
        if (c.replyText) inputs.insert("replyText", c.replyText);
        DesktopNotificationService::onResponse(c.payload, inputs);
        EXPECT_EQ(shell.taps, c.tap ? QStringList{c.tap} : QStringList{}) << c.payload;
        EXPECT_EQ(shell.replies, c.reply ? QStringList{c.reply} : QStringList{}) << c.payload;
    }
    DesktopNotificationService::onResponse("12D3KooWpeer", {});  // no handlers installed: ignored
}

// A notification backend the test controls.
struct FakeBackend : NotificationBackend {
    int initialisations = 0;
    bool failInit = false;
    std::vector<NotificationRequest> shown;
    QString name() const override { return "fake"; }
    QCoro::Task<void> initialise(const std::optional<QString>&, NotificationActivation) override {
        // Counted before the throw, so failed attempts are included.
        ++initialisations;
        // Thrown inside a coroutine, so the error is kept in the task and surfaces where the
        // caller awaits it.
        if (failInit) throw std::runtime_error("no server");
        co_return;
    }
    QCoro::Task<void> show(NotificationRequest request) override {
        shown.push_back(std::move(request));
        co_return;
    }
    QStringList withdrawn;
    QCoro::Task<void> withdraw(QString key) override {
        withdrawn << key;
        co_return;
    }
};

struct ServiceFixture : ::testing::Test {
    QTemporaryDir temp;
    // The service below takes ownership; this pointer is only for looking inside. The member order
    // matters: backend, logLines and temp must be built before service, which uses them, and are
    // destroyed after it.
    FakeBackend* backend = new FakeBackend;
    QStringList logLines;
    DesktopNotificationService service{std::unique_ptr<NotificationBackend>(backend),
                                       [this](const QString& l) { logLines << l; }, temp.path(),
                                       temp.path() + "/missing.png"};
};

TEST_F(ServiceFixture, BuildsPayloadsIdsAndAvatarsAndRetriesAFailedInit) {
    // Each of the two messages tries to initialise and fails, and both tasks still complete
    // without throwing to the caller.
    backend->failInit = true;
    awaitTask(service.showDm({}, "hello", "12D3KooWpeer", "Ann"));
    awaitTask(service.showChannel({}, "Bob: yo", "c1", "s1", "Home • #general"));
    // Said once, though each message tried again.
    EXPECT_EQ(backend->initialisations, 2);
    EXPECT_EQ(
        logLines,
        QStringList{"no notification service, messages raise no desktop notification until one appears: "
                    "no server"});
    backend->failInit = false;
    // Both tasks are started before either is awaited, yet they share one initialisation: the
    // count goes from 2 to 3, not 4.
    auto first = service.showDm("PNGDATA", "hello", "12D3KooWpeer", "Ann");
    auto second = service.showChannel({}, "Bob: yo", "c1", "s1", "Home • #general");
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    EXPECT_EQ(backend->initialisations, 3);
    ASSERT_EQ(backend->shown.size(), 2u);
    const auto& dm = backend->shown[0];
    EXPECT_EQ(dm.payload, "12D3KooWpeer");
    EXPECT_EQ(dm.replyPeer, QString("12D3KooWpeer"));
    // The avatar's path follows from the conversation key, so it can be computed again here. The
    // channel message came with no image and therefore has no path.
    EXPECT_EQ(dm.avatarPath, service.avatarPathFor(DesktopNotificationService::conversationKeyNumber(
                                 DesktopNotificationService::dmKey("12D3KooWpeer"))));
    const auto& channel = backend->shown[1];
    EXPECT_EQ(channel.payload, "channel:s1:c1");
    EXPECT_EQ(channel.replyPeer, std::nullopt);
    EXPECT_EQ(channel.avatarPath, std::nullopt);
    EXPECT_EQ(channel.id, dm.id + 1);
    EXPECT_TRUE(logLines.contains("toast posted id=1 avatar=false"));
}

// A private session bus and a notification server on it, played by the test.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    QStringList capabilities{"actions", "body", "body-markup", "inline-reply"};
    QStringList titles;
    QStringList bodies;
    QList<QStringList> actions;
    QList<QVariantMap> hints;
    // The id each call asked to replace; 0 asks for a new notification.
    QList<uint> replaced;
    QList<int> timeouts;
    QList<uint> closed;
    // Incremented before use, so the first new notification gets 41, the next 42.
    uint nextId = 40;

  public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString&, uint replaces, const QString&, const QString& title, const QString& body,
                const QStringList& acts, const QVariantMap& hint, int timeout) {
        titles << title;
        bodies << body;
        actions << acts;
        hints << hint;
        replaced << replaces;
        timeouts << timeout;
        // A replacement keeps its id and uses up no new one.
        return replaces != 0 ? replaces : ++nextId;
    }
    void CloseNotification(uint id) { closed << id; }
};

using PrivateBus = tarvex::testing::PrivateSessionBus;

TEST_F(PrivateBus, ClicksAndInlineRepliesComeBackAsPayloads) {
    FakeNotificationServer server;
    // Server and client use separate named connections to the same bus, so every message really
    // crosses it.
    QDBusConnection serverBus = QDBusConnection::connectToBus(address, "server");
    ASSERT_TRUE(serverBus.registerService("org.freedesktop.Notifications"));
    ASSERT_TRUE(
        serverBus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));

    ShellHandlers shell;
    QTemporaryDir temp;
    auto* backend = new DBusNotificationBackend(QDBusConnection::connectToBus(address, "client"));
    DesktopNotificationService service(std::unique_ptr<NotificationBackend>(backend), nullptr, temp.path(),
                                       temp.path() + "/missing.png");
    awaitTask(service.showDm({}, "<b>hi</b>", "12D3KooWpeer", "Ann"));
    awaitTask(service.showChannel({}, "Bob: yo", "c1", "s1", "Home • #general"));
    // The server lists body-markup, so the text must arrive escaped to be displayed as it was
    // typed.
    ASSERT_EQ(server.bodies, (QStringList{"&lt;b&gt;hi&lt;/b&gt;", "Bob: yo"}));
    // The list alternates action keys and their labels. Only the direct message offers an inline
    // reply.
    EXPECT_EQ(server.actions[0], (QStringList{"default", "Open", "inline-reply", "Send"}));
    EXPECT_EQ(server.actions[1], (QStringList{"default", "Open"}));

    auto emitSignal = [&](const char* name, const QVariantList& args) {
        auto signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                 "org.freedesktop.Notifications", name);
        signal.setArguments(args);
        serverBus.send(signal);
    };
    // The direct message was shown first and has id 41, the channel 42.
    emitSignal("ActionInvoked", {uint(42), QString("default")});
    emitSignal("NotificationReplied", {uint(41), QString("on my way")});
    emitSignal("ActionInvoked", {uint(99), QString("default")});  // not ours
    ASSERT_TRUE(waitUntil([&] { return shell.taps.size() == 1 && shell.replies.size() == 1; }));
    EXPECT_EQ(shell.taps, QStringList{"channel:s1:c1"});
    EXPECT_EQ(shell.replies, QStringList{"12D3KooWpeer|on my way"});
}

// A notification server on a private bus, and the service talking to it.
struct ServedBus : PrivateBus {
    FakeNotificationServer server;
    QDBusConnection serverBus{QString()};
    QTemporaryDir temp;
    std::unique_ptr<DesktopNotificationService> service;
    // Owned by service, so it is valid only until TearDown resets that.
    DBusNotificationBackend* backend = nullptr;
    void SetUp() override {
        PrivateBus::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // before the bus is used.
        if (IsSkipped()) return;
        serverBus = QDBusConnection::connectToBus(address, "server");
        ASSERT_TRUE(serverBus.registerService("org.freedesktop.Notifications"));
        ASSERT_TRUE(serverBus.registerObject("/org/freedesktop/Notifications", &server,
                                             QDBusConnection::ExportAllSlots));
        backend = new DBusNotificationBackend(QDBusConnection::connectToBus(address, "client"));
        service =
            std::make_unique<DesktopNotificationService>(std::unique_ptr<NotificationBackend>(backend),
                                                         nullptr, temp.path(), temp.path() + "/missing.png");
    }
    void TearDown() override {
        // The service and its client go first, while the bus they talk to still exists.
        service.reset();
        PrivateBus::TearDown();
    }
    void emitSignal(const char* name, const QVariantList& args) {
        auto signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                 "org.freedesktop.Notifications", name);
        signal.setArguments(args);
        serverBus.send(signal);
    }
};

TEST_F(ServedBus, AConversationHasOneNotificationReplacedAsMessagesComeAndWithdrawnWhenRead) {
    awaitTask(service->showDm({}, "hello", "12D3KooWpeer", "Ann"));
    awaitTask(service->showDm({}, "are you <there>?", "12D3KooWpeer", "Ann"));
    awaitTask(service->showChannel({}, "Bob: yo", "c1", "s1", "Home • #general"));
    // The second direct message replaces 41, the first one's id. The channel is another
    // conversation and starts at 0, receiving 42.
    ASSERT_EQ(server.replaced, (QList<uint>{0, 41, 0}));
    EXPECT_EQ(server.titles, (QStringList{"Ann", "Ann (2 new)", "Home • #general"}));
    // Earlier lines are kept and joined by a newline, and each is escaped.
    EXPECT_EQ(server.bodies[1], "hello\nare you &lt;there&gt;?");
    EXPECT_EQ(server.hints[0].value("desktop-entry").toString(), "chat.tarvex.Tarvex");
    EXPECT_EQ(server.hints[0].value("category").toString(), "im.received");
    EXPECT_EQ(service->shownConversations().size(), 2);

    service->withdrawConversation(DesktopNotificationService::dmKey("12D3KooWpeer"));
    ASSERT_TRUE(waitUntil([&] { return server.closed == QList<uint>{41}; }));
    // The next message starts a new notification with one line.
    awaitTask(service->showDm({}, "again", "12D3KooWpeer", "Ann"));
    // Withdrawing forgot both the old id and the earlier lines, so this one starts afresh as 43.
    EXPECT_EQ(server.replaced.last(), 0u);
    EXPECT_EQ(server.bodies.last(), "again");
    // A conversation the server closed itself (dismissed) is not replaced: a new one shows.
    emitSignal("NotificationClosed", {uint(43), uint(2)});
    emitSignal("NotificationClosed", {uint(42), uint(2)});
    // The closing must have reached the client before the next message, or that message would
    // still ask to replace 42.
    ASSERT_TRUE(
        waitUntil([&] { return !backend->shows(DesktopNotificationService::channelKey("s1", "c1")); }));
    awaitTask(service->showChannel({}, "Bob: more", "c1", "s1", "Home • #general"));
    EXPECT_EQ(server.replaced.last(), 0u);
}

TEST_F(ServedBus, ARingingCallIsCriticalWithAnswerAndDeclineAndIsWithdrawn) {
    QStringList pressed;
    // Captures a local list, so the handler is cleared at the end of the test.
    DesktopNotificationService::onNotificationAction = [&](const QString& payload, const QString& action) {
        pressed << payload + "|" + action;
    };
    awaitTask(service->showIncomingCall({}, "c4ll", "12D3KooWpeer", "Ann", "Incoming voice call"));
    ASSERT_EQ(server.actions.size(), 1);
    EXPECT_EQ(server.actions[0], (QStringList{"default", "Open", "answer", "Answer", "decline", "Decline"}));
    // Urgency is sent as a byte: 2 is critical, 1 is normal.
    EXPECT_EQ(server.hints[0].value("urgency").value<uchar>(), 2);
    EXPECT_EQ(server.hints[0].value("category").toString(), "call.incoming");
    EXPECT_EQ(server.timeouts[0], 0);  // stays while it rings
    emitSignal("ActionInvoked", {uint(41), QString("answer")});
    // Sent between two valid presses: as order is kept, it has already been handled once the
    // second valid one arrives, and the list shows it was dropped.
    emitSignal("ActionInvoked", {uint(41), QString("mute")});  // not one of its buttons
    emitSignal("ActionInvoked", {uint(41), QString("decline")});
    ASSERT_TRUE(waitUntil([&] { return pressed.size() == 2; }));
    EXPECT_EQ(pressed, (QStringList{"call:c4ll|answer", "call:c4ll|decline"}));
    service->withdrawCall("c4ll");
    ASSERT_TRUE(waitUntil([&] { return server.closed == QList<uint>{41}; }));

    // Withdrawn while its request was on its way: closed as soon as the server answers.
    auto showing = service->showIncomingCall({}, "c5ll", "12D3KooWpeer", "Ann", "Incoming voice call");
    // The task has started but the server's id is not known yet, so the withdrawal has to be
    // remembered until the reply brings 42.
    service->withdrawCall("c5ll");
    awaitTask(std::move(showing));
    ASSERT_TRUE(waitUntil([&] { return server.closed.size() == 2; }));
    EXPECT_EQ(server.closed[1], 42u);

    awaitTask(service->showMissedCall({}, "12D3KooWpeer", "Missed call", "Ann called you"));
    awaitTask(service->showFriendRequest({}, "12D3KooWother", "Friend request", "Bo wants to be friends"));
    // Index 2 is the missed call, after the two ringing ones; the friend request is 3.
    EXPECT_EQ(server.hints[2].value("category").toString(), "call.unanswered");
    EXPECT_EQ(server.hints[2].value("urgency").value<uchar>(), 1);
    EXPECT_EQ(server.actions[3], (QStringList{"default", "Open"}));
    emitSignal("ActionInvoked", {uint(44), QString("default")});
    DesktopNotificationService::onNotificationAction = nullptr;
}

TEST_F(PrivateBus, WithoutANotificationServerToastsAreDropped) {
    QTemporaryDir temp;
    QStringList logLines;
    // Declared after logLines, which its log callback refers to, so it is destroyed first.
    DesktopNotificationService service(
        std::make_unique<DBusNotificationBackend>(QDBusConnection::connectToBus(address, "client")),
        [&](const QString& l) { logLines << l; }, temp.path(), temp.path() + "/missing.png");
    // Nobody owns the service name on this bus. Both awaits still finish normally, and the second
    // failure adds no log line.
    awaitTask(service.showChannel({}, "x", "c", "s", "t"));
    awaitTask(service.showDm({}, "y", "12D3KooWpeer", "Ann"));
    ASSERT_EQ(logLines.size(), 1);
    // Only the start is compared, since the rest is the error's own text.
    EXPECT_TRUE(
        logLines[0].startsWith("no notification service, messages raise no desktop notification until one "
                               "appears: "));
}

}  // namespace desktop_notification_test
}  // namespace tarvex

#include "desktop_notification_test.moc"
