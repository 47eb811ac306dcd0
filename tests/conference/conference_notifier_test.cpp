// The conference holder over a fake core: rooms, starting and joining with the lobby, the wrong
// access code, the host's lobby, trusting ended and kicked events only from the host, and the
// meeting chat lines of others filed into the meeting's conversation.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "await_task.h"
#include "core/providers/chat/channel_chat_notifier.h"
#include "core/providers/conference/conference_notifier.h"
#include "core/providers/people/identity_notifier.h"
#include "core/providers/voice/voice_channel_notifier.h"
#include "fake_core_api.h"
#include "qstring_printer.h"
#include "tarvex/wire/network_event.h"

namespace tarvex {
namespace {

using testing::awaitTask;
namespace ops = wire::ops;

const QString kMe = QStringLiteral("12D3KooWme");
const QString kHost = QStringLiteral("12D3KooWhost");
const QString kHostPhone = QStringLiteral("12D3KooWhostphone");
const QString kGuest = QStringLiteral("12D3KooWguest");
const QString kConf = QStringLiteral("12D3KooWhost-00ff");

template <typename Op>
ApiResult<Op> unit() {
    return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
}

template <typename Op>
ApiResult<Op> failing(std::string text) {
    return [](std::string t) -> QCoro::Task<typename Op::Result> {
        throw CoreError(t);
        co_return typename Op::Result{};
    }(std::move(text));
}

class ConfCore : public testing::FakeCoreApi {
  public:
    QStringList calls;
    std::vector<wire::ConferenceInfo> rooms;
    bool failAdmit = false, failDeny = false, failJoin = false;

    ApiResult<ops::ConferenceList> coreApiConferenceConferenceList(ops::ConferenceList::Args) override {
        calls << QStringLiteral("list");
        return [](std::vector<wire::ConferenceInfo> r) -> QCoro::Task<wire::List<wire::ConferenceInfo>> {
            co_return wire::List<wire::ConferenceInfo>(std::move(r));
        }(rooms);
    }
    ApiResult<ops::ConferenceUpsert> coreApiConferenceConferenceUpsert(
        ops::ConferenceUpsert::Args a) override {
        calls << QStringLiteral("upsert %1 code=%2")
                     .arg(QString::fromStdString(a.conferenceId.value_or("new")),
                          a.accessCode ? QString::fromStdString(*a.accessCode) : QStringLiteral("none"));
        wire::ConferenceInfo info{a.conferenceId.value_or(kMe.toStdString() + "-01"),
                                  a.name,
                                  a.waitingRoom,
                                  a.accessCode && !a.accessCode->empty(),
                                  a.extraFlag,
                                  5};
        return [](wire::ConferenceInfo i) -> QCoro::Task<wire::ConferenceInfo> { co_return i; }(info);
    }
    ApiResult<ops::ConferenceStart> coreApiConferenceConferenceStart(ops::ConferenceStart::Args a) override {
        calls << QStringLiteral("start ") + QString::fromStdString(a.conferenceId);
        return unit<ops::ConferenceStart>();
    }
    ApiResult<ops::ConferenceRequestJoin> coreApiConferenceConferenceRequestJoin(
        ops::ConferenceRequestJoin::Args a) override {
        calls << QStringLiteral("ask %1 code=%2")
                     .arg(QString::fromStdString(a.conferenceId),
                          a.accessCode ? QString::fromStdString(*a.accessCode) : QStringLiteral("none"));
        if (failJoin) return failing<ops::ConferenceRequestJoin>("unreachable");
        return unit<ops::ConferenceRequestJoin>();
    }
    ApiResult<ops::ConferenceLeave> coreApiConferenceConferenceLeave(ops::ConferenceLeave::Args a) override {
        calls << QStringLiteral("leave ") + QString::fromStdString(a.conferenceId);
        return unit<ops::ConferenceLeave>();
    }
    ApiResult<ops::ConferenceEnd> coreApiConferenceConferenceEnd(ops::ConferenceEnd::Args a) override {
        calls << QStringLiteral("end ") + QString::fromStdString(a.conferenceId);
        return unit<ops::ConferenceEnd>();
    }
    ApiResult<ops::ConferenceAdmit> coreApiConferenceConferenceAdmit(ops::ConferenceAdmit::Args a) override {
        calls << QStringLiteral("admit ") + QString::fromStdString(a.peerId);
        if (failAdmit) return failing<ops::ConferenceAdmit>("gone");
        return unit<ops::ConferenceAdmit>();
    }
    ApiResult<ops::ConferenceDeny> coreApiConferenceConferenceDeny(ops::ConferenceDeny::Args a) override {
        calls << QStringLiteral("deny %1 %2")
                     .arg(QString::fromStdString(a.peerId), QString::fromStdString(a.reason));
        if (failDeny) return failing<ops::ConferenceDeny>("gone");
        return unit<ops::ConferenceDeny>();
    }
    ApiResult<ops::ConferenceKick> coreApiConferenceConferenceKick(ops::ConferenceKick::Args a) override {
        calls << QStringLiteral("kick ") + QString::fromStdString(a.peerId);
        return unit<ops::ConferenceKick>();
    }
    ApiResult<ops::VoiceChannelJoin> coreApiNetworkVoiceChannelJoin(ops::VoiceChannelJoin::Args a) override {
        calls << QStringLiteral("vc join ") + QString::fromStdString(a.serverId);
        return unit<ops::VoiceChannelJoin>();
    }
    ApiResult<ops::VoiceChannelLeave> coreApiNetworkVoiceChannelLeave(
        ops::VoiceChannelLeave::Args a) override {
        calls << QStringLiteral("vc leave ") + QString::fromStdString(a.serverId);
        return unit<ops::VoiceChannelLeave>();
    }
    ApiResult<ops::LogFromApp> coreApiNetworkLogFromApp(ops::LogFromApp::Args) override {
        return unit<ops::LogFromApp>();
    }
};

class ConferenceNotifierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        identity.setPeerId(kMe);
        vc.ownPeerId = [] { return kMe; };
        conf.ownPeerId = [] { return kMe; };
        conf.ownDisplayName = [] { return QStringLiteral("Me"); };
        conf.identityOf = [](const QString& id) { return id == kHostPhone ? kHost : id; };
        conf.isAcceptedFriend = [](const QString& id) { return id == kGuest; };
        conf.callBusy = [this] { return callBusy; };
        conf.toast = [this](const QString& text, ConferenceToast) { toasts << text; };
    }

    // Joins a foreign meeting and has the host let this user in.
    void joinAsGuest() {
        awaitTask(conf.requestJoin(kConf));
        conf.onLobbyInfo(kConf, kHost, QStringLiteral("Hana"), QString());
        awaitTask(conf.onAdmitted(kConf));
    }
    void hostOwnRoom() {
        core.rooms = {{kMe.toStdString() + "-01", "Standup", true, false, false, 5}};
        awaitTask(conf.loadRooms());
        awaitTask(conf.startMeeting(conf.state().rooms.front()));
    }

    ConfCore& core = testing::FakeCoreApi::install<ConfCore>();
    IdentityNotifier identity;
    VoiceChannelNotifier vc;
    ChannelChatNotifier chat{identity};
    ConferenceNotifier conf{vc, chat};
    bool callBusy = false;
    QStringList toasts;
};

TEST_F(ConferenceNotifierTest, AGuestWaitsIsAdmittedAndJoinsTheMeetingVoiceChannel) {
    awaitTask(conf.requestJoin(kConf));
    EXPECT_EQ(conf.state().lobbyStatus, ConferenceLobbyStatus::waiting);
    EXPECT_FALSE(conf.state().hostName);
    conf.onLobbyInfo(kConf, kHost, QStringLiteral("Hana"), QString());
    awaitTask(conf.onAdmitted(kConf));
    EXPECT_EQ(conf.state().lobbyStatus, ConferenceLobbyStatus::inCall);
    EXPECT_EQ(conf.state().hostName, QStringLiteral("Hana"));
    EXPECT_EQ(core.calls, (QStringList{"list", "ask " + kConf + " code=none", "vc join conf:" + kConf}));
}

TEST_F(ConferenceNotifierTest, AWrongCodeIsRefusedAndARetryWithACodeKeepsTheHostAndChat) {
    awaitTask(conf.requestJoin(kConf));
    conf.onLobbyInfo(kConf, kHost, QStringLiteral("Hana"), QString());
    chat.receiveMessage(conferenceServerId(kConf), kConferenceChannelId, kHost, "hi", 10, "m1", {}, {}, {},
                        {});
    conf.onDenied(kConf, QStringLiteral("wrong_code"));
    EXPECT_EQ(conf.state().lobbyStatus, ConferenceLobbyStatus::denied);
    EXPECT_EQ(conf.state().denyReason, QStringLiteral("wrong_code"));
    awaitTask(conf.requestJoin(kConf, QStringLiteral("4711")));
    EXPECT_EQ(conf.state().lobbyStatus, ConferenceLobbyStatus::waiting);
    EXPECT_EQ(conf.state().hostName, QStringLiteral("Hana"));
    EXPECT_EQ(chat.state().messages(ChannelChatNotifier::key(conferenceServerId(kConf), "main")).size(), 1u);
    EXPECT_EQ(core.calls.last(), "ask " + kConf + " code=4711");
}

TEST_F(ConferenceNotifierTest, AFailedRequestOrABusyCallNeverLeavesTheUserWaiting) {
    core.failJoin = true;
    awaitTask(conf.requestJoin(kConf));
    EXPECT_EQ(conf.state().denyReason, QStringLiteral("request_failed"));
    callBusy = true;
    core.calls.clear();
    awaitTask(conf.requestJoin(QStringLiteral("other")));
    EXPECT_EQ(toasts.last(), QStringLiteral("Leave your call first"));
    EXPECT_TRUE(core.calls.isEmpty());
    EXPECT_EQ(conf.state().activeConfId, kConf);
}

TEST_F(ConferenceNotifierTest, EndedAndKickedAreTrustedOnlyFromTheHostsIdentity) {
    struct Case {
        const char* what;
        bool kicked;
        QString sender;
        bool accepted;
    };
    const Case kCases[] = {
        {"end from another guest", false, kGuest, false},
        {"removal from another guest", true, kGuest, false},
        {"end from the host's other device", false, kHostPhone, true},
        {"removal from the host", true, kHost, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        joinAsGuest();
        toasts.clear();
        awaitTask(c.kicked ? conf.onKicked(kConf, c.sender) : conf.onEnded(kConf, c.sender));
        EXPECT_EQ(conf.state().activeConfId.has_value(), !c.accepted);
        if (c.accepted) {
            EXPECT_EQ(toasts, QStringList{c.kicked ? QStringLiteral("You were removed from the meeting")
                                                   : QStringLiteral("Meeting ended")});
            EXPECT_EQ(core.calls.last(), "leave " + kConf);
        } else {
            EXPECT_EQ(conf.state().lobbyStatus, ConferenceLobbyStatus::inCall);
            awaitTask(conf.leaveMeeting());
        }
    }
}

TEST_F(ConferenceNotifierTest, TheHostSeesEachJoinerOnceAndAdmitsOrDenies) {
    hostOwnRoom();
    ASSERT_TRUE(conf.state().isHost);
    EXPECT_EQ(conf.state().lobbyStatus, ConferenceLobbyStatus::inCall);
    const QString confId = *conf.state().activeConfId;
    conf.onJoinRequest(confId, kGuest, QStringLiteral("Gus"));
    conf.onJoinRequest(confId, kGuest, QStringLiteral("Gus"));
    conf.onJoinRequest(QStringLiteral("someone-else"), kHost, QStringLiteral("Hana"));
    conf.onJoinRequest(confId, kHost, QStringLiteral("Hana"));
    ASSERT_EQ(conf.state().waiting.size(), 2u);
    EXPECT_TRUE(conf.state().waiting[0].isFriend);
    EXPECT_FALSE(conf.state().waiting[1].isFriend);

    core.failAdmit = true;
    awaitTask(conf.admit(kGuest));
    EXPECT_EQ(conf.state().waiting.size(), 2u);
    EXPECT_EQ(toasts.last(), QStringLiteral("Failed to admit: gone"));
    core.failAdmit = false;
    awaitTask(conf.admit(kGuest));
    core.failDeny = true;
    awaitTask(conf.deny(kHost));
    EXPECT_TRUE(conf.state().waiting.empty());
    EXPECT_TRUE(core.calls.contains("deny " + kHost + " declined"));

    // A removal the host is sent is not the host's to accept.
    awaitTask(conf.onKicked(confId, kGuest));
    EXPECT_TRUE(conf.state().isActive(confId));
    awaitTask(conf.endMeeting());
    EXPECT_FALSE(conf.state().activeConfId);
    EXPECT_TRUE(core.calls.contains("end " + confId));
}

TEST_F(ConferenceNotifierTest, JoiningTheOwnRoomStartsItAndJoiningAnotherEndsTheHostedOne) {
    hostOwnRoom();
    const QString own = *conf.state().activeConfId;
    core.calls.clear();
    awaitTask(conf.requestJoin(own));
    EXPECT_TRUE(core.calls.isEmpty());
    awaitTask(conf.requestJoin(kConf));
    EXPECT_EQ(core.calls.indexOf("end " + own) >= 0, true);
    EXPECT_LT(core.calls.indexOf("end " + own), core.calls.indexOf("ask " + kConf + " code=none"));
    EXPECT_FALSE(conf.state().isHost);
}

TEST_F(ConferenceNotifierTest, OthersChatLinesReachTheMeetingConversation) {
    joinAsGuest();
    conf.route(
        *wire::network_event::conferenceChatMessage(kConf.toStdString(), kGuest.toStdString(), "hello", 42));
    const auto& lines = chat.state().messages(ChannelChatNotifier::key(conferenceServerId(kConf), "main"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].peerId, kGuest);
    EXPECT_EQ(lines[0].text, QStringLiteral("hello"));
    EXPECT_EQ(lines[0].messageId, "conf-" + kGuest + "-42");
    // Leaving drops the meeting chat: it lives only in memory.
    awaitTask(conf.leaveMeeting());
    EXPECT_TRUE(chat.state().messages(ChannelChatNotifier::key(conferenceServerId(kConf), "main")).empty());
}

TEST_F(ConferenceNotifierTest, ANewRoomComesFirstAndAnEditPassesTheCodeChoice) {
    core.rooms = {{"r1", "Old", false, true, true, 1}};
    awaitTask(conf.loadRooms());
    const auto made = awaitTask(conf.createRoom(QString(), QStringLiteral("New"), true));
    ASSERT_TRUE(made);
    EXPECT_EQ(conf.state().rooms.front().name, QStringLiteral("New"));
    EXPECT_EQ(core.calls.last(), QStringLiteral("upsert new code=none"));
    awaitTask(conf.updateRoom(std::nullopt, true, "r1", QStringLiteral("Renamed"), false));
    EXPECT_EQ(core.calls.last(), QStringLiteral("upsert r1 code=none"));
    EXPECT_EQ(conf.state().roomById("r1")->name, QStringLiteral("Renamed"));
    EXPECT_TRUE(conf.state().roomById("r1")->passThroughFlag);
}

}  // namespace
}  // namespace tarvex
