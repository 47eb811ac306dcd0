/*
 * Drives PushWakeHandler with a scripted core and a transport that records instead of displaying,
 * then checks the notifications, the stored inbox and the debug log. A test fills ScriptedCore,
 * passes a payload to run(), which waits for the handler's task, and then reads transport.shown,
 * inboxFile() and log(). The core's data folder and the inbox share one temporary folder per test,
 * so lines stored by one push are there for the next push of that test. The hooks look at the
 * script when they are called, so fields may be changed between two pushes. The table tests build
 * a folder, core, transport and handler of their own for each case.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <stdexcept>

#include "await_task.h"
#include "app/services/push_notifications.h"
#include "app/services/push_wake_handler.h"
#include "qstring_printer.h"

namespace tarvex {
namespace push_wake_handler_test {

using tarvex::testing::awaitTask;

class RecordingTransport final : public PushTransport {
  public:
    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    void initPlatform() override { throw std::runtime_error("no platform app"); }  // ignored by the handler
    void initNotifications() override {}
    void show(const PushNotification& notification) override { shown.push_back(notification); }
    void cancel(std::int32_t id) override { cancelled.push_back(id); }

    // Grows in call order and is not cleared between pushes, so after two run() calls that each
    // notify, shown[0] belongs to the first push and shown[1] to the second.
    std::vector<PushNotification> shown;
    std::vector<std::int32_t> cancelled;
};

// The core as the background handler sees it; each field scripts one answer.
struct ScriptedCore {
    QString initError;  // empty: the core starts
    int initCalls = 0;
    // Handed out in full whatever target or room is asked for, so leaving out messages of other
    // servers or quiet channels is up to the handler under test.
    std::vector<PushFetchedMessage> fetched;
    bool fetchFails = false;
    QList<std::pair<QString, std::optional<QString>>> fetchCalls;
    // A sender missing here is an unknown one (the hook gives nullopt), which is a different path
    // from profileFails, where the hook throws.
    QHash<QString, PushSenderProfile> profiles;
    bool profileFails = false;
    // Given for any id asked about. Left empty, the tests expect the conversation to be keyed by
    // the push's sender instead.
    QString identity;
    QHash<QString, PushChannelInfo> channels;  // "server:channel"

    // The hooks hold a bare pointer to this object, so it must outlive the handler built from them
    // and must not be moved meanwhile. The data folder path is captured by value.
    PushCoreHooks hooks(const QString& dataDir) {
        PushCoreHooks h;
        h.initDataDir = [dataDir] { return dataDir; };
        h.initCore = [this]() -> QCoro::Task<void> {
            // Counted before the possible throw, so initCalls is the number of attempts, not of
            // successful starts.
            ++initCalls;
            if (!initError.isEmpty()) throw std::runtime_error(initError.toStdString());
            co_return;
        };
        h.startFetchNode =
            [this](const QString& target,
                   const std::optional<QString>& room) -> QCoro::Task<std::vector<PushFetchedMessage>> {
            // Recorded ahead of the throw, so a failed fetch still appears in fetchCalls.
            fetchCalls.append({target, room});
            if (fetchFails) throw std::runtime_error("relay unreachable");
            co_return std::vector<PushFetchedMessage>(fetched);  // a copy: co_return would move a member out
        };
        h.getPushProfile = [this](const QString& id) -> QCoro::Task<std::optional<PushSenderProfile>> {
            if (profileFails) throw std::runtime_error("no profile store");
            if (!profiles.contains(id)) co_return std::nullopt;
            co_return profiles.value(id);
        };
        h.identityFor = [this](const QString&) -> QCoro::Task<QString> { co_return QString(identity); };
        h.getPushChannelMeta = [this](const QString& server,
                                      const QString& channel) -> QCoro::Task<std::optional<PushChannelInfo>> {
            // Same "server:channel" form as the keys the tests insert: "s1" and "c1" give "s1:c1".
            const QString key = server + ":" + channel;
            if (!channels.contains(key)) co_return std::nullopt;
            co_return channels.value(key);
        };
        // Knows a single token, enough to show that message text passes through the hook: "hi
        // <e:wave> 7" becomes "hi :wave: 7". QString(text) makes a copy because replace() edits in
        // place and the argument is const.
        h.emoteTokensToShortcodes = [](const QString& text) {
            return QString(text).replace("<e:wave>", ":wave:");
        };
        return h;
    }
};

// A message without server or channel. The sender literal has to match kSender, which the direct
// message tests put in the push payload.
PushFetchedMessage dm(const QString& id, const QString& text) {
    return {"12D3KooWsenderdevice", text, 0, id, {}, {}, {}};
}

// The last two fields, server and channel, are what set this apart from dm().
PushFetchedMessage inChannel(const QString& id, const QString& sender, const QString& server,
                             const QString& channel, const QString& text) {
    return {sender, text, 0, id, {}, server, channel};
}

// Longer than 12 characters on purpose of the title checks: with no profile the expected title is
// the first 12 followed by dots, "12D3KooWsend...".
const QString kSender = "12D3KooWsenderdevice";

// Member order matters: handler is declared last and so destroyed first, while the core its hooks
// point into, the transport and the folder still exist.
struct WakeFixture : ::testing::Test {
    QTemporaryDir dir;
    ScriptedCore core;
    RecordingTransport transport;
    std::unique_ptr<PushWakeHandler> handler;

    void run(const PushData& message) {
        // Built on the first push and kept, so a second run() reaches the same handler. A test
        // that uses handler directly has to call run() first, as it is null until then.
        if (!handler)
            handler =
                std::make_unique<PushWakeHandler>(core.hooks(dir.path()), transport, PushInbox(dir.path()));
        awaitTask(handler->firebaseBackgroundHandler(message));
    }
    // Cuts each line after its first space so that tests compare the message alone. A line without
    // a space stays whole, since indexOf() gives -1 and mid(0) is the full line. A log that cannot
    // be opened reads as an empty list.
    QStringList log() {
        QFile file(dir.path() + "/push_debug.log");
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList lines;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty()) lines << QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
        }
        return lines;
    }
    // Read from disk on each call, so it shows what was really stored. A file that is absent or
    // does not parse gives an empty object.
    QJsonObject inboxFile() {
        QFile file(dir.path() + "/push_lines.json");
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject{};
    }
};

TEST_F(WakeFixture, APushWithoutTypeOrSenderShowsTheGenericNotification) {
    run({});
    ASSERT_EQ(transport.shown.size(), 1u);
    EXPECT_EQ(transport.shown[0].id, 0);
    EXPECT_EQ(transport.shown[0].title, "Tarvex");
    EXPECT_EQ(transport.shown[0].body, "You have a new message");
    EXPECT_TRUE(transport.shown[0].wholeGroupAlerts);
    // The whole log is compared, so these two entries must be all there is; absent payload keys
    // are written as "null".
    EXPECT_EQ(log(), (QStringList{"Handler started, type=null sender=null server=null channel=null",
                                  "No sender in payload, showing generic"}));
    // Without a sender there is nothing to fetch, so the generic notification goes out before the
    // core is started.
    EXPECT_EQ(core.initCalls, 0);
}

TEST_F(WakeFixture, FetchedDirectMessagesBecomeOneInboxNotificationUnderTheIdentity) {
    core.identity = "12D3KooWidentity";
    core.profiles.insert(kSender, {"Alice", QByteArray("png")});
    for (int i = 1; i <= 7; ++i)
        core.fetched.push_back(dm("m" + QString::number(i), "hi <e:wave> " + QString::number(i)));
    core.fetched.push_back(
        dm("m3", "[file:cat.png]"));  // an id already stored: its line is replaced in place
    run({{"sender", kSender}});

    ASSERT_EQ(transport.shown.size(), 1u);
    const PushNotification& shown = transport.shown[0];
    // Id, payload and stored lines all follow the identity rather than the sending device, so
    // messages from several devices of one person can share a notification.
    EXPECT_EQ(shown.id, peerNotifId("12D3KooWidentity"));
    EXPECT_EQ(shown.payload, "12D3KooWidentity");
    EXPECT_EQ(shown.title, "Alice");
    EXPECT_EQ(shown.body, "hi :wave: 7");
    // Seven distinct ids come in and six are kept, m2 to m7. The last three are listed, and 6 - 3
    // gives the "+3 more" of the summary.
    EXPECT_EQ(shown.inboxLines, (QStringList{"hi :wave: 5", "hi :wave: 6", "hi :wave: 7"}));
    EXPECT_EQ(shown.inboxSummary, "+3 more · 6 new messages");
    EXPECT_EQ(shown.number, 6);
    EXPECT_EQ(shown.largeIcon, QByteArray("png"));
    EXPECT_EQ(shown.groupKey, "tarvex_dm_group");
    EXPECT_FALSE(shown.silent);
    const QJsonObject stored = inboxFile().value("12D3KooWidentity").toObject();
    // With m1 dropped, index 1 is m3. Its text is the replacement, yet it kept its place: had the
    // repeat been appended, the image would be the last line and the body above.
    EXPECT_EQ(stored.value("items").toArray().at(1).toObject().value("text").toString(), "📷 Image");
    // The fetch still goes to the sending device from the payload, not to the identity.
    EXPECT_EQ(core.fetchCalls.first().first, kSender);
    EXPECT_TRUE(log().contains("getPushProfile: name=Alice, hasAvatar=true"));
    EXPECT_TRUE(log().contains("Populated notification shown with 6 line(s)"));
    EXPECT_EQ(log().last(), "Handler complete");
}

// One step goes wrong or yields nothing in each case, and a single notification with the fixed
// text must still appear, without inbox lines. What differs is how much of the title and key could
// be learnt before that point.
TEST_F(WakeFixture, DirectMessageFallbacks) {
    struct Case {
        const char* name;
        // Runs before the handler is built and gets the inbox path, so a case can also put a
        // prepared file there.
        std::function<void(ScriptedCore&, const QString& inboxPath)> setUp;
        QString title;
        // The conversation key whose peerNotifId the notification must carry: the identity if it
        // was resolved, otherwise the sender.
        QString key;
        QString logLine;
    };
    const Case kCases[] = {
        {"core cannot start", [](ScriptedCore& c, const QString&) { c.initError = "library missing"; },
         "12D3KooWsend...", kSender, "Core init FAILED: library missing"},
        {"fetch gives nothing",
         [](ScriptedCore& c, const QString&) {
             // The profile is found although no message is, so the title is the real name while
             // the body stays generic.
             c.profiles.insert(kSender, {"Alice", {}});
         },
         "Alice", kSender, "Fetch returned 0 messages"},
        {"fetch fails",
         [](ScriptedCore& c, const QString&) {
             // The identity is resolved apart from the fetch, so the failed fetch does not change
             // the key.
             c.identity = "12D3KooWidentity";
             c.fetchFails = true;
         },
         "12D3KooWsend...", "12D3KooWidentity", "Fetch FAILED: relay unreachable"},
        {"profile fails",
         [](ScriptedCore& c, const QString&) {
             c.profileFails = true;
             // Set to show that it goes unused here: once the profile read throws, the expected
             // key is the plain sender.
             c.identity = "12D3KooWidentity";
         },
         "12D3KooWsend...", kSender, "getPushProfile FAILED: no profile store"},
        {"stored lines malformed",
         [](ScriptedCore& c, const QString& inboxPath) {
             // The fetch itself succeeds; it is storing the message beside a string where an
             // object belongs that throws. The handler logs this under "Fetch FAILED" too.
             c.fetched = {dm("m1", "hello")};
             QFile file(inboxPath);
             file.open(QIODevice::WriteOnly);
             file.write(R"({"12D3KooWsenderdevice":"not a conversation"})");
         },
         "12D3KooWsend...", kSender, "Fetch FAILED: stored conversation is not an object"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case keeps the log and inbox of one case from satisfying or
        // disturbing the next.
        QTemporaryDir caseDir;
        ScriptedCore caseCore;
        c.setUp(caseCore, caseDir.path() + "/push_lines.json");
        RecordingTransport caseTransport;
        PushWakeHandler caseHandler(caseCore.hooks(caseDir.path()), caseTransport, PushInbox(caseDir.path()));
        awaitTask(caseHandler.firebaseBackgroundHandler({{"sender", kSender}}));
        // Must hold before shown[0] is read. A failure ends the whole test, so later cases do not
        // run.
        ASSERT_EQ(caseTransport.shown.size(), 1u);
        EXPECT_EQ(caseTransport.shown[0].title, c.title);
        EXPECT_EQ(caseTransport.shown[0].body, "Sent you a message");
        EXPECT_EQ(caseTransport.shown[0].id, peerNotifId(c.key));
        EXPECT_TRUE(caseTransport.shown[0].inboxLines.isEmpty());
        QFile logFile(caseDir.path() + "/push_debug.log");
        ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(logFile.readAll());
        EXPECT_TRUE(written.contains(c.logLine)) << written.toStdString();
        EXPECT_TRUE(written.contains("Fallback notification shown: " + c.title));
    }
}

TEST_F(WakeFixture, ACoreAlreadyInitialisedCountsAsReadyAndIsReusedByTheNextPush) {
    // The hook throws this just like any other init error, but the handler goes on to fetch.
    // Compare "library missing" in the fallback table, which ends in the generic text.
    core.initError = "Should not initialize the core bridge twice: it has already been initialised.";
    core.fetched = {dm("m1", "hello")};
    run({{"sender", kSender}});
    run({{"sender", kSender}});
    // Two pushes but one attempt: the ready state is remembered after the first, even though that
    // attempt threw.
    EXPECT_EQ(core.initCalls, 1);
    ASSERT_EQ(transport.shown.size(), 2u);
    // The second fetch returns the same m1 again, and its text is still shown rather than the
    // fallback.
    EXPECT_EQ(transport.shown[1].body, "hello");
    EXPECT_TRUE(log().contains("Core bridge reused (already initialized in this context)"));
}

TEST_F(WakeFixture, AMentionWakesTheMentioningChannelAndOnlyOtherChannelsThatWantEverything) {
    // The last field is the notification level. Only c2 wants everything; c1 and c3 want mentions.
    core.channels.insert("s1:c1", {"Guild", "general", "mentions"});
    core.channels.insert("s1:c2", {"Guild", "random", "all"});
    core.channels.insert("s1:c3", {"Guild", "quiet", "mentions"});
    core.profiles.insert("12D3KooWbob", {"Bob", {}});
    // Of the five messages, a and e belong to the mentioned channel c1 and b to c2 with level
    // "all". c is dropped because the mention counts for c1 alone, and d because its server is s2,
    // though its channel is also called c1. That leaves two notifications.
    core.fetched = {inChannel("a", "12D3KooWbob", "s1", "c1", "@me look"),
                    inChannel("b", "12D3KooWcarol-device", "s1", "c2", "lunch?"),
                    inChannel("c", "12D3KooWbob", "s1", "c3", "psst"),
                    inChannel("d", "12D3KooWbob", "s2", "c1", "other server"),
                    inChannel("e", "12D3KooWbob", "s1", "c1", "[file:x]")};

    run({{"type", "channel_wake"}, {"sender", "12D3KooWbob"}, {"server", "s1"}, {"channel", "c1"}});
    EXPECT_TRUE(transport.shown.empty());  // no mention: the level "mentions" drops it
    // The level is checked before the fetch, so a dropped wake never asks for messages.
    EXPECT_TRUE(core.fetchCalls.isEmpty());
    EXPECT_TRUE(log().contains("channel_wake: muted locally (level=mentions mention=false) — dropped"));

    run({{"type", "channel_wake"},
         {"sender", "12D3KooWbob"},
         {"server", "s1"},
         {"channel", "c1"},
         {"mention", "1"}});
    ASSERT_EQ(core.fetchCalls.size(), 1);
    // For a channel wake the room passed to the fetch is the server id, which is why messages of
    // several channels can come back at once.
    EXPECT_EQ(core.fetchCalls[0], (std::pair<QString, std::optional<QString>>{"12D3KooWbob", QString("s1")}));
    ASSERT_EQ(transport.shown.size(), 2u);
    const PushNotification& general = transport.shown[0];
    EXPECT_EQ(general.id, channelNotifId("s1", "c1"));
    EXPECT_EQ(general.payload, "channel:s1:c1");
    EXPECT_EQ(general.title, "Guild • #general");
    EXPECT_EQ(general.body, "Bob: 📷 Image");
    // Both c1 messages are listed in arrival order, and the body is the last of them.
    EXPECT_EQ(general.inboxLines, (QStringList{"Bob: @me look", "Bob: 📷 Image"}));
    EXPECT_EQ(general.groupKey, "tarvex_channel_group");
    EXPECT_EQ(general.threadId, "s1");
    const PushNotification& random = transport.shown[1];
    EXPECT_EQ(random.title, "Guild • #random");
    // Carol has no profile, so the first 12 characters of her id stand in for the name.
    EXPECT_EQ(random.body, "12D3KooWcaro...: lunch?");
    EXPECT_EQ(random.number, 0);
    EXPECT_TRUE(inboxFile().contains("ch:s1:c2"));
    // A message dropped by its channel's level is not stored either, so it cannot turn up later in
    // that channel's inbox lines.
    EXPECT_FALSE(inboxFile().contains("ch:s1:c3"));
}

// No messages are scripted, so the text must come from the payload. With a known sender it names
// them, "Bob mentioned you" or "Bob sent a message"; without one it is "You were mentioned" or
// "New messages", depending on the mention flag.
TEST_F(WakeFixture, ChannelWakeFallbacks) {
    struct Case {
        const char* name;
        PushData message;
        // Also decides the expected number of fetches: one when the core starts, none when it does
        // not.
        bool coreStarts;
        QString title;
        QString body;
    };
    const Case kCases[] = {
        {"mention by a known sender",
         {{"sender", "12D3KooWbob"}, {"channel", "c1"}, {"mention", "1"}},
         true,
         "Guild • #general",
         "Bob mentioned you"},
        {"message without sender", {{"channel", "c1"}}, true, "Guild • #general", "New messages"},
        {"unknown channel",
         {{"sender", "12D3KooWbob"}, {"channel", "c9"}},
         true,
         "Tarvex",
         "Bob sent a message"},
        {"core down", {{"channel", "c1"}, {"mention", "1"}}, false, "Tarvex", "You were mentioned"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseDir;
        ScriptedCore caseCore;
        // c1 is the one known channel. The case with c9 finds no names and falls back to the title
        // "Tarvex", but still notifies.
        caseCore.channels.insert("s1:c1", {"Guild", "general", "all"});
        caseCore.profiles.insert("12D3KooWbob", {"Bob", {}});
        if (!c.coreStarts) caseCore.initError = "library missing";
        RecordingTransport caseTransport;
        PushWakeHandler caseHandler(caseCore.hooks(caseDir.path()), caseTransport, PushInbox(caseDir.path()));
        PushData message = c.message;
        // Type and server are the same in all cases, so they are added here and the table shows
        // just what varies.
        message.insert("type", "channel_wake");
        message.insert("server", "s1");
        awaitTask(caseHandler.firebaseBackgroundHandler(message));
        ASSERT_EQ(caseTransport.shown.size(), 1u);
        EXPECT_EQ(caseTransport.shown[0].title, c.title);
        EXPECT_EQ(caseTransport.shown[0].body, c.body);
        EXPECT_EQ(caseTransport.shown[0].id, channelNotifId("s1", message.value("channel")));
        EXPECT_EQ(caseCore.fetchCalls.size(), c.coreStarts ? 1 : 0);
    }
}

TEST_F(WakeFixture, AWakeWithoutServerIsIgnoredAndADamagedInboxStillNotifies) {
    run({{"type", "channel_wake"}, {"channel", "c1"}});
    EXPECT_TRUE(transport.shown.empty());
    EXPECT_TRUE(log().contains("channel_wake: no server in payload — ignored"));

    QFile file(dir.path() + "/push_lines.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Written after the first push has already built the handler, so the inbox has to read the
    // file again at the next push to notice it.
    file.write(R"({"ch:s1:c1":"not an object"})");
    // Closing flushes the buffered text to disk before the handler opens the file.
    file.close();
    core.fetched = {inChannel("a", "12D3KooWbob", "s1", "c1", "hi")};
    run({{"type", "channel_wake"}, {"server", "s1"}, {"channel", "c1"}});
    ASSERT_EQ(transport.shown.size(), 1u);
    // The message "hi" was fetched but could not be stored, so the generic text is shown instead
    // of its line.
    EXPECT_EQ(transport.shown[0].body, "New messages");
}

TEST_F(WakeFixture, OpeningAConversationClearsItsLinesAndCancelsItsNotification) {
    core.fetched = {inChannel("a", "12D3KooWbob", "s1", "c1", "hi")};
    run({{"type", "channel_wake"}, {"server", "s1"}, {"channel", "c1"}});
    // Replaces the channel message, so the second push brings in the direct message alone.
    core.fetched = {dm("m1", "hello")};
    run({{"sender", kSender}});
    ASSERT_TRUE(inboxFile().contains("ch:s1:c1"));
    handler->dismissChannelNotification("s1", "c1");
    EXPECT_FALSE(inboxFile().contains("ch:s1:c1"));
    // Dismissing the channel must leave other conversations alone. The direct message is stored
    // under kSender because no identity is scripted.
    EXPECT_TRUE(inboxFile().contains(kSender));
    handler->dismissPeerNotification(kSender);
    // The ids cancelled must be the very ids shown, in the order of the two dismissals; any other
    // id would leave the notification standing.
    EXPECT_EQ(transport.cancelled, (std::vector<std::int32_t>{transport.shown[0].id, transport.shown[1].id}));
}

}  // namespace push_wake_handler_test
}  // namespace tarvex
