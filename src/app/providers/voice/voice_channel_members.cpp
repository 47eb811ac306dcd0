// Who is in a voice channel before any event about it: the core follows every voice channel the
// user can see and answers who is announced there. An answer can lag the events: those that
// arrive while the question runs are kept in a short journal and applied on top of it.

#include <QPointer>

#include "app/providers/voice/voice_channel_notifier.h"
#include "bridge/api/network.h"

namespace tarvex {

void VoiceChannelNotifier::noteMembership(MembershipNote::Kind kind, const QString& serverId,
                                          const QString& channelId, const QString& peerId) {
    ++_membershipSeq;
    if (_membersAsking == 0) return;
    if (_membershipJournal.size() >= kMembershipJournalLimit) {
        // Too much happened while the answers were out: they are dropped, and the events alone
        // keep the lists.
        _membershipJournalFull = true;
        return;
    }
    _membershipJournal.push_back({_membershipSeq, kind, serverId, channelId, peerId});
}

QCoro::Task<void> VoiceChannelNotifier::loadChannelMembers(QString serverId, QString channelId) {
    QPointer<VoiceChannelNotifier> self(this);
    const quint64 asked = _membershipSeq;
    ++_membersAsking;
    std::optional<QStringList> answer;
    try {
        if (fetchChannelMembers) {
            auto fetching = fetchChannelMembers(serverId, channelId);
            answer = co_await fetching;
        } else {
            auto fetching = api::voiceChannelMembers(serverId.toStdString(), channelId.toStdString());
            const auto members = co_await fetching;
            answer.emplace();
            for (const auto& id : members) answer->append(QString::fromStdString(id));
        }
    } catch (const std::exception& e) {
        if (self) console(kLog(u"Members of %1 unknown: %2").arg(channelId, QString::fromUtf8(e.what())));
    }
    if (!self) co_return;
    --_membersAsking;
    if (answer && !_membershipJournalFull) {
        PeerSet members;
        for (const QString& id : *answer) members.insert(id);
        using Kind = MembershipNote::Kind;
        for (const MembershipNote& note : _membershipJournal) {
            if (note.seq <= asked) continue;
            const bool here = note.serverId == serverId && note.channelId == channelId;
            if (note.kind == Kind::joined && here) members.insert(note.peerId);
            if ((note.kind == Kind::left && here) || note.kind == Kind::gone) members.remove(note.peerId);
            if (note.kind == Kind::serverCleared && note.serverId == serverId) members = PeerSet();
        }
        VoiceParticipants participants = state().participants;
        OrderedMap<PeerSet> channels = participants.value(serverId);
        if (members.isEmpty())
            channels.remove(channelId);
        else
            channels.set(channelId, members);
        if (channels.isEmpty())
            participants.remove(serverId);
        else
            participants.set(serverId, channels);
        if (!(participants == state().participants))
            setState(state().copyWith({.participants = participants}));
    }
    if (_membersAsking == 0) {
        _membershipJournal.clear();
        _membershipJournalFull = false;
    }
}

}  // namespace tarvex
