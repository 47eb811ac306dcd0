// The hub's arm for guest mode: a server's public channel list, a page of a public channel's
// messages with their senders, and a channel that became public or stopped being public.

#include <QDebug>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/providers/events/event_stream_notifier.h"
#include "tarvex/log_area.h"
#include "tarvex/wire/network_event.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

// Takes milliseconds since the epoch and gives local time: 1000 is one second after the start of
// 1970 in UTC, shown in the user's zone.
QDateTime fromMs(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms);
}

// Turns a synced message into the type the channel chat uses, so guest pages can be shown like
// other conversations. isOwn is fixed to false, and a missing message id becomes an empty string.
ChannelChatMessage guestMessageOf(const wire::GuestSyncMessageFfi& m) {
    ChannelChatMessage message;
    message.peerId = q(m.senderId);
    message.text = q(m.text);
    message.isOwn = false;
    message.timestamp = fromMs(m.timestamp);
    message.messageId = m.messageId ? q(*m.messageId) : QString();
    message.signature = q(m.signature);
    message.publicKey = q(m.publicKey);
    if (m.editedAt) message.editedAt = fromMs(*m.editedAt);
    if (m.hiddenAt) message.hiddenAt = fromMs(*m.hiddenAt);
    message.replyToMid = q(m.replyToMid);
    QList<ReactionMap::Entry> reactions;
    // The core sends one entry per person and emoji; the chat wants one entry per emoji with its
    // people. Emojis keep the order of their first appearance: (heart, a), (star, b), (heart, c)
    // becomes heart with a and c, then star with b. `it` is looked up anew in each round because
    // append may move the list's elements.
    for (const wire::GuestReactionFfi& r : m.reactions.items()) {
        const QString emoji = q(r.emoji);
        auto it = std::find_if(reactions.begin(), reactions.end(),
                               [&](const ReactionMap::Entry& e) { return e.first == emoji; });
        if (it == reactions.end()) {
            reactions.append({emoji, {q(r.peerId)}});
        } else {
            it->second << q(r.peerId);
        }
    }
    message.reactions = ReactionMap(reactions);
    if (m.fileMeta) {
        const wire::GuestFileMetaFfi& f = *m.fileMeta;
        FileAttachment file;
        file.fileId = q(f.fileId);
        file.fileName = q(f.fileName);
        file.extension = q(f.extension);
        file.size = f.sizeBytes;
        file.isImage = f.isImage;
        // Width and height are set only when the sender gave them, so a missing size stays
        // distinct from a size of 0.
        if (f.width) file.width = static_cast<int>(*f.width);
        if (f.height) file.height = static_cast<int>(*f.height);
        file.diskPath = q(f.diskPath);
        // A file counts as complete when the core names a path for it on this disk, so diskPath
        // has to be set first.
        file.isComplete = file.diskPath.has_value();
        message.fileAttachment = file;
    }
    message.linkPreview = m.linkPreview;
    return message;
}

}  // namespace

// Handles the three guest events and returns true for them; false lets route go on to its
// remaining tests.
bool EventStreamNotifier::routeGuest(const wire::NetworkEvent& event) {
    GuestModeNotifier& guest = _app.guestModeProvider();
    if (const auto* e = event.as<wire::NetworkEvent_PublicChannelListReceived>()) {
        const QString serverId = q(e->serverId);
        logs::app.debug() << "Guest: received " + QString::number(e->channels.items().size()) +
                                 " public channels for " + q(e->serverName) + " (" + serverId + ")";
        startDetached(_app.savedGuestServersProvider().updateServerName(serverId, q(e->serverName)),
                      logs::app(u"Guest: saving the server's name failed: "));
        // A missing image and an empty one both become an empty QByteArray. The constructor copies
        // the bytes, so the result doesn't depend on the event staying alive.
        const auto bytes = [](const std::optional<wire::Bytes>& b) {
            return b ? QByteArray(reinterpret_cast<const char*>(b->items().data()),
                                  qsizetype(b->items().size()))
                     : QByteArray();
        };
        guest.setImages(serverId, bytes(e->serverAvatar), bytes(e->serverBannerThumb));
        QList<GuestChannelEntry> channels;
        for (const wire::PublicChannelEntryFfi& c : e->channels.items())
            channels << GuestChannelEntry{q(c.channelId), q(c.channelName)};
        guest.setChannels(serverId, std::move(channels));
        // Loading ends last, so whoever reacts to it already finds the images and channels in
        // place. It ends for an empty channel list too.
        guest.setLoading(serverId, false);
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_PublicChannelSyncReceived>()) {
        const QString serverId = q(e->serverId);
        const QString channelId = q(e->channelId);
        logs::app.debug() << "Guest: received " + QString::number(e->messages.items().size()) +
                                 " messages for " + channelId + " in " + serverId;
        std::vector<ChannelChatMessage> page;
        for (const wire::GuestSyncMessageFfi& m : e->messages.items()) page.push_back(guestMessageOf(m));
        // The page is merged, not set, so pages fetched earlier stay; hasMore tells whether
        // another page can be asked for.
        guest.mergeMessages(serverId, channelId, page, e->hasMore);
        if (!e->senderProfiles.items().empty()) {
            // Works on a copy of the known senders and puts it back whole. Senders of earlier
            // pages stay and those on this page are replaced: {a, b} plus a page with b and c
            // gives {a, b, c} with the new b. A page without profiles leaves the state alone.
            std::map<QString, GuestSenderProfile> senders = guest.state().senders;
            for (const wire::SyncSenderProfileFfi& p : e->senderProfiles.items()) {
                senders[q(p.peerId)] = GuestSenderProfile{p.displayName ? q(*p.displayName) : QString()};
                // Empty avatar bytes are skipped, so a profile without a picture doesn't overwrite
                // one that is already held.
                if (p.avatarBytes && !p.avatarBytes->items().empty())
                    _app.avatarProvider().setAvatar(p.peerId, *p.avatarBytes);
            }
            guest.setSenders(std::move(senders));
        }
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_PublicChannelConfigChanged>()) {
        const QString serverId = q(e->serverId);
        const QString channelId = q(e->channelId);
        logs::app.debug() << "Guest: channel config changed: " + channelId + " in " + serverId +
                                 " is_public=" + (e->isPublic ? "true" : "false");
        if (e->isPublic) {
            guest.addChannel(serverId, GuestChannelEntry{channelId, q(e->channelName)});
        } else {
            guest.removeChannel(serverId, channelId);
        }
        return true;
    }
    return false;
}

}  // namespace tarvex
