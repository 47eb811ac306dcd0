/*
 * Stands in for the core by overriding its API entry points; apart from logging, an override
 * writes a line to the record and then returns a coroutine that awaits nothing. Tests steer it
 * through public fields: the room list is the answer to a list call, and the fail flags turn a
 * join, admit or deny into a CoreError. The record keeps the order in which the code under test
 * made its calls, so tests can compare it whole or by position.
 */
#pragma once
// A core that answers the conference operations at once and records each call ("ask <id>
// code=<code>", "admit <peer>", "vc join <server>", ...), for the holder and the screens.

#include <QStringList>

#include "fake_core_api.h"

namespace tarvex::testing {

namespace conference_fake {

// Fits operations whose result is wire::Unit. The lambda captures nothing, so the coroutine
// doesn't depend on the closure, which is gone once the return statement ends.
template <typename Op>
ApiResult<Op> unit() {
    return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
}

// The text travels as a parameter instead of a capture: the coroutine frame keeps its own copy,
// while captures would die with the temporary lambda.
template <typename Op>
ApiResult<Op> failing(std::string text) {
    return [](std::string t) -> QCoro::Task<typename Op::Result> {
        // The co_return below is never reached, but it makes the lambda a coroutine. The error is
        // therefore stored in the task and surfaces when that is awaited; without it the throw
        // would leave the call itself.
        throw CoreError(t);
        co_return typename Op::Result{};
    }(std::move(text));
}

}  // namespace conference_fake

class ConfCore : public FakeCoreApi {
  public:
    // Rooms made here take this identity as their host.
    std::string self = "12D3KooWme";
    // A line is added before the fail flags are looked at, so a refused request appears here too.
    QStringList calls;
    // Copied into the answer of each list call. An upsert doesn't add its room here, so a reload
    // after a creation returns the earlier set.
    std::vector<wire::ConferenceInfo> rooms;
    // Read at the moment of the call, so a test can fail one admit and let the next one through.
    bool failAdmit = false, failDeny = false, failJoin = false;
    bool lastUpsertFlag = false;  // the further room flag the last upsert passed

    ApiResult<wire::ops::ConferenceList> coreApiConferenceConferenceList(
        wire::ops::ConferenceList::Args) override {
        calls << QStringLiteral("list");
        return [](std::vector<wire::ConferenceInfo> r) -> QCoro::Task<wire::List<wire::ConferenceInfo>> {
            co_return wire::List<wire::ConferenceInfo>(std::move(r));
        }(rooms);
    }
    ApiResult<wire::ops::ConferenceUpsert> coreApiConferenceConferenceUpsert(
        wire::ops::ConferenceUpsert::Args a) override {
        // An absent code is logged as none and an empty one as nothing after the equals sign,
        // which keeps the two apart in the record.
        calls << QStringLiteral("upsert %1 code=%2")
                     .arg(QString::fromStdString(a.conferenceId.value_or("new")),
                          a.accessCode ? QString::fromStdString(*a.accessCode) : QStringLiteral("none"));
        lastUpsertFlag = a.extraFlag;
        // Without an id the room gets self plus -01, such as 12D3KooWme-01, so two new rooms under
        // one self share an id. An absent code and an empty one both make a room without a code,
        // whatever the room had before.
        wire::ConferenceInfo info{a.conferenceId.value_or(self + "-01"),  a.name,      a.waitingRoom,
                                  a.accessCode && !a.accessCode->empty(), a.extraFlag, 5};
        return [](wire::ConferenceInfo i) -> QCoro::Task<wire::ConferenceInfo> { co_return i; }(info);
    }
    ApiResult<wire::ops::ConferenceDelete> coreApiConferenceConferenceDelete(
        wire::ops::ConferenceDelete::Args a) override {
        calls << QStringLiteral("delete ") + QString::fromStdString(a.conferenceId);
        // An unknown id removes nothing and the call still succeeds.
        std::erase_if(rooms, [&](const wire::ConferenceInfo& r) { return r.confId == a.conferenceId; });
        return conference_fake::unit<wire::ops::ConferenceDelete>();
    }
    ApiResult<wire::ops::ConferenceStart> coreApiConferenceConferenceStart(
        wire::ops::ConferenceStart::Args a) override {
        calls << QStringLiteral("start ") + QString::fromStdString(a.conferenceId);
        // Succeeds for an id that isn't in the room list as well.
        return conference_fake::unit<wire::ops::ConferenceStart>();
    }
    ApiResult<wire::ops::ConferenceRequestJoin> coreApiConferenceConferenceRequestJoin(
        wire::ops::ConferenceRequestJoin::Args a) override {
        calls << QStringLiteral("ask %1 code=%2")
                     .arg(QString::fromStdString(a.conferenceId),
                          a.accessCode ? QString::fromStdString(*a.accessCode) : QStringLiteral("none"));
        if (failJoin) return conference_fake::failing<wire::ops::ConferenceRequestJoin>("unreachable");
        return conference_fake::unit<wire::ops::ConferenceRequestJoin>();
    }
    ApiResult<wire::ops::ConferenceLeave> coreApiConferenceConferenceLeave(
        wire::ops::ConferenceLeave::Args a) override {
        calls << QStringLiteral("leave ") + QString::fromStdString(a.conferenceId);
        return conference_fake::unit<wire::ops::ConferenceLeave>();
    }
    ApiResult<wire::ops::ConferenceEnd> coreApiConferenceConferenceEnd(
        wire::ops::ConferenceEnd::Args a) override {
        calls << QStringLiteral("end ") + QString::fromStdString(a.conferenceId);
        return conference_fake::unit<wire::ops::ConferenceEnd>();
    }
    ApiResult<wire::ops::ConferenceAdmit> coreApiConferenceConferenceAdmit(
        wire::ops::ConferenceAdmit::Args a) override {
        calls << QStringLiteral("admit ") + QString::fromStdString(a.peerId);
        if (failAdmit) return conference_fake::failing<wire::ops::ConferenceAdmit>("gone");
        return conference_fake::unit<wire::ops::ConferenceAdmit>();
    }
    ApiResult<wire::ops::ConferenceDeny> coreApiConferenceConferenceDeny(
        wire::ops::ConferenceDeny::Args a) override {
        // The reason is part of the line, so tests can check the word sent along with a refusal.
        calls << QStringLiteral("deny %1 %2")
                     .arg(QString::fromStdString(a.peerId), QString::fromStdString(a.reason));
        if (failDeny) return conference_fake::failing<wire::ops::ConferenceDeny>("gone");
        return conference_fake::unit<wire::ops::ConferenceDeny>();
    }
    ApiResult<wire::ops::ConferenceKick> coreApiConferenceConferenceKick(
        wire::ops::ConferenceKick::Args a) override {
        calls << QStringLiteral("kick ") + QString::fromStdString(a.peerId);
        return conference_fake::unit<wire::ops::ConferenceKick>();
    }
    ApiResult<wire::ops::VoiceChannelJoin> coreApiNetworkVoiceChannelJoin(
        wire::ops::VoiceChannelJoin::Args a) override {
        calls << QStringLiteral("vc join ") + QString::fromStdString(a.serverId);
        return conference_fake::unit<wire::ops::VoiceChannelJoin>();
    }
    ApiResult<wire::ops::VoiceChannelLeave> coreApiNetworkVoiceChannelLeave(
        wire::ops::VoiceChannelLeave::Args a) override {
        calls << QStringLiteral("vc leave ") + QString::fromStdString(a.serverId);
        return conference_fake::unit<wire::ops::VoiceChannelLeave>();
    }
    // Leaves no record, so log lines from the code under test can't disturb exact comparisons or a
    // look at the last call.
    ApiResult<wire::ops::LogFromApp> coreApiNetworkLogFromApp(wire::ops::LogFromApp::Args) override {
        return conference_fake::unit<wire::ops::LogFromApp>();
    }
};

}  // namespace tarvex::testing
