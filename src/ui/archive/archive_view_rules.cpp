/*
 * Holds the decisions behind the archive and vault views, apart from their widgets: which
 * conversations a query keeps, who sent a message, what an export covers, and which titles,
 * colours and fractions to show. storedConversationView and importedProofOf do the most: they
 * return closures that a view calls per message, and those closures keep a pointer to the app
 * state, which has to outlive them. The rest compute their result from their arguments and current
 * provider state, and store nothing. Stored conversations and imported files resolve senders
 * differently, so their closures are not interchangeable.
 */
#include "archive_view_rules.h"

#include <QDateTime>
#include <algorithm>
#include <set>

#include "app/providers/app_state.h"
#include "app/providers/archive/archive_loaders.h"
#include "app/providers/archive/imported_archive_prep.h"

namespace tarvex {

// Compares identities and not ids, so a different id that the directory resolves to the user's own
// identity counts too. While the own id is still empty, nobody counts.
bool isSavedMessagesPeer(AppState& state, const QString& peerId) {
    const QString own = state.identityProvider().state().ownId();
    return !own.isEmpty() &&
           state.peerDirectory().identityOf(peerId) == state.peerDirectory().identityOf(own);
}

QString archiveDmName(AppState& state, const QString& peerId) {
    if (isSavedMessagesPeer(state, peerId)) return QStringLiteral("Saved messages");
    return state.peerDirectory().displayNameFor(peerId);
}

// Splits the entries into visible and hidden, each in the given order. The query applies to both
// lists, and an empty one keeps every entry without looking up names.
ArchiveDmLists filterArchiveDms(const std::vector<ArchiveDmEntry>& entries, const QString& query,
                                const std::function<QString(const QString&)>& nameOf,
                                const std::function<bool(const QString&)>& isHidden) {
    const QString q = query.toLower();
    ArchiveDmLists lists;
    for (const auto& entry : entries) {
        if (!q.isEmpty() && !nameOf(entry.peerId).toLower().contains(q)) continue;
        (isHidden(entry.peerId) ? lists.hidden : lists.visible).push_back(entry);
    }
    return lists;
}

std::vector<ArchiveChannelMatch> filterArchiveChannels(const std::vector<ArchiveChannelGroup>& groups,
                                                       const QString& query) {
    const QString q = query.toLower();
    std::vector<ArchiveChannelMatch> matches;
    for (const auto& group : groups) {
        // The match carries the whole group beside the channels kept, so a view can still tell
        // what the query left out. For a server "Tools" with channels "general" and "dev", "dev"
        // keeps one channel and "tool" keeps both, as the server's name counts for each. A group
        // with nothing kept is dropped.
        ArchiveChannelMatch match{group, {}};
        for (const auto& c : group.channels)
            if (q.isEmpty() || c.channelName.toLower().contains(q) || c.serverName.toLower().contains(q))
                match.kept.push_back(c);
        if (!match.kept.empty()) matches.push_back(std::move(match));
    }
    return matches;
}

ArchiveExportRequest dmExportRequest(const QString& peerId, const QString& title, int messageCount) {
    ArchiveExportRequest request;
    request.isDm = true;
    request.messageCount = messageCount;
    request.title = title;
    request.peerId = peerId;
    return request;
}

ArchiveExportRequest channelExportRequest(const ArchiveChannelEntry& entry) {
    ArchiveExportRequest request;
    request.messageCount = entry.messageCount;
    request.title = entry.channelName;
    request.serverId = entry.serverId;
    request.channelId = entry.channelId;
    request.channelName = entry.channelName;
    request.serverName = entry.serverName;
    return request;
}

// Covers every channel of the group, whatever a search has narrowed the view to, and adds their
// message counts together.
ArchiveExportRequest serverExportRequest(const ArchiveChannelGroup& group) {
    ArchiveExportRequest request;
    request.isServer = true;
    request.title = group.serverName;
    request.serverId = group.serverId;
    request.serverName = group.serverName;
    for (const auto& c : group.channels) {
        request.messageCount += c.messageCount;
        request.channels.emplace_back(c.channelId, c.channelName);
    }
    return request;
}

// A set `dmPeer` makes this a direct conversation: `senderFilter` and `channels` are then ignored
// and all messages are shown. Otherwise `channelKey` names the channel, and the filter narrows
// `shown` while `all` and the export count keep the full set.
StoredConversationView storedConversationView(AppState& state, const std::optional<QString>& dmPeer,
                                              const QString& channelKey, ArchiveMessages all,
                                              const std::optional<QString>& senderFilter,
                                              const std::vector<ArchiveChannelGroup>& channels) {
    StoredConversationView view;
    // Kept by the proof closure, which looks the sender's name up on each call and so follows
    // later changes in the directory.
    AppState* s = &state;
    const QString own = state.identityProvider().state().ownId();
    view.isDm = dmPeer.has_value();
    view.peerId = dmPeer.value_or(QString());
    view.channelKey = channelKey;
    const bool isDm = view.isDm;
    const QString peer = view.peerId;
    // In a direct conversation the sender follows from `isOwn`, and the message's own sender id is
    // not consulted; in a channel that id is the answer.
    view.senderOf = [own, isDm, peer](const ArchiveMessage& m) {
        return isDm ? (m.isOwn ? own : peer) : m.senderPeerId;
    };
    // A direct message's proof names its recipient; a channel message's names the channel.
    view.proofOf = [s, senderOf = view.senderOf, isDm, own, peer, channelKey](const ArchiveMessage& m) {
        const QString sender = senderOf(m);
        return proofDataOf(m, sender, s->peerDirectory().displayNameFor(sender),
                           isDm ? (m.isOwn ? peer : own) : channelKey,
                           isDm ? QStringLiteral("dm") : QStringLiteral("ch"));
    };
    if (isDm) {
        view.emoteScope = {QString(), peer};
        view.title = archiveDmName(state, peer);
        // The count is read and `shown` copied while `all` still holds the messages; it is moved
        // from last.
        view.exportRequest = dmExportRequest(peer, view.title, static_cast<int>(all.size()));
        view.shown = all;
        view.all = std::move(all);
        return view;
    }
    const auto parts = splitChannelKey(channelKey);
    // A key that does not split stands in as the channel's name, and the server's name stays empty
    // unless a known channel supplies it.
    QString channelName = parts ? parts->second : channelKey;
    QString serverName = parts ? parts->first : QString();
    std::optional<ArchiveChannelEntry> known;
    for (const auto& group : channels)
        for (const auto& c : group.channels)
            if (c.key() == channelKey) known = c;
    // Names from the known channels replace the ids taken from the key, so the ids are what a
    // channel missing from the list shows.
    if (known) {
        channelName = known->channelName;
        serverName = known->serverName;
    }
    view.title = channelName;
    view.subtitle = QStringLiteral("in ") + serverName;
    ArchiveChannelEntry entry;
    // The ids and emote scope come from the key alone; a key that does not split leaves them at
    // their defaults.
    if (parts) {
        entry.serverId = parts->first;
        entry.channelId = parts->second;
        view.emoteScope = {parts->first, QString()};
    }
    entry.channelName = channelName;
    entry.serverName = serverName;
    entry.messageCount = static_cast<int>(all.size());
    view.exportRequest = channelExportRequest(entry);
    // A set lists each sender once and in order of id, not of first message.
    std::set<QString> senders;
    for (const auto& m : all) {
        // Collected ahead of the filter test, so that choosing one sender does not remove the
        // others from the filter's list.
        senders.insert(m.senderPeerId);
        if (!senderFilter || m.senderPeerId == *senderFilter) view.shown.push_back(m);
    }
    for (const auto& id : senders) {
        view.senders << id;
        view.senderNames[id] = state.peerDirectory().displayNameFor(id);
    }
    view.all = std::move(all);
    return view;
}

std::function<QString(const ArchiveMessage&)> importedSenderOf() {
    // Every record names its sender, whoever exported the file and whoever opens it: the
    // conversation's peer importing it sees the exporter's messages as the exporter's.
    return [](const ArchiveMessage& m) { return m.senderPeerId; };
}

// What is needed of `prep` and `data` is copied into the closure, so both may go once this
// returns. A message that carries no signature result counts as not valid.
std::function<MessageProofData(const ArchiveMessage&)> importedProofOf(AppState& state,
                                                                       const ImportedArchivePrep& prep,
                                                                       const wire::ArchiveData& data) {
    AppState* s = &state;
    const QString exporter = QString::fromStdString(data.exporterPeerId);
    return [s, senderOf = importedSenderOf(), isDm = prep.isDm, contextId = prep.contextId,
            contextType = prep.contextType, exporter](const ArchiveMessage& m) {
        const QString sender = senderOf(m);
        // In a direct conversation the exporter's messages name the context id as their recipient,
        // and the other person's name the exporter. Other archives name the context id for every
        // message.
        MessageProofData d = proofDataOf(
            m, sender, s->peerDirectory().displayNameFor(sender),
            isDm && contextType == QLatin1String("dm") && sender != exporter ? exporter : contextId,
            contextType);
        // The core checked every message's own signature as it read the file; what the file
        // itself claims about its messages is never taken.
        d.precomputedValid = m.signatureValid.value_or(false);
        return d;
    };
}

ArchiveMessageOffers archiveMessageOffers(const ArchiveMessage& message) {
    ArchiveMessageOffers offers;
    // A text that starts with "[file:" is not offered for copying, while one with that mark
    // further in is.
    offers.copy = !message.text.isEmpty() && !message.text.startsWith(QLatin1String("[file:"));
    // Needs an attachment that has a path on disk. The image offer below builds on this, which
    // also keeps it from reading an attachment that is not there.
    offers.save = message.fileAttachment && message.fileAttachment->diskPath;
    offers.copyImage = offers.save && message.fileAttachment->isImage;
    offers.proof = message.messageId.has_value();
    return offers;
}

QString archiveTimeLabel(qint64 timestampMs) {
    return QDateTime::fromMSecsSinceEpoch(timestampMs).toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString importedArchiveTitle(AppState& state, const wire::ArchiveVerifyResult& v) {
    const auto text = [](const std::optional<std::string>& t) {
        // Treats an empty string like a missing one, so the fallback titles apply to both.
        return t && !t->empty() ? std::optional(QString::fromStdString(*t)) : std::nullopt;
    };
    // The title names the other person as seen by whoever opens the file, worked out from signer,
    // recipient and own id; it falls back to "DM" when the file names no recipient.
    if (v.kind == "dm")
        return v.dmPeerId ? state.peerDirectory().displayNameFor(archiveDmOtherPerson(
                                QString::fromStdString(v.signerPeerId), QString::fromStdString(*v.dmPeerId),
                                state.identityProvider().state().ownId()))
                          : QStringLiteral("DM");
    if (v.kind == "server") return text(v.serverName).value_or(QStringLiteral("Server"));
    // Falls back from the channel's name to its id, and then to a fixed word.
    return text(v.channelName).value_or(text(v.channelId).value_or(QStringLiteral("Channel")));
}

// A server archive gives its channel count, such as "3 channels", and a channel archive the
// server's name if that server is in the user's list. Direct conversations and unknown servers
// give none.
std::optional<QString> importedArchivePrefix(AppState& state, const wire::ArchiveVerifyResult& v) {
    if (v.kind == "server") return QString::number(v.channels.size()) + QStringLiteral(" channels");
    if (v.kind != "dm" && v.serverId)
        if (const ServerInfo* server =
                state.serverListProvider().state().find(QString::fromStdString(*v.serverId)))
            return server->name;
    return std::nullopt;
}

ImportedArchiveVerdict importedArchiveVerdict(const wire::ArchiveVerifyResult& v) {
    // Failed messages outrank the signature: a single failure gives `failures` whether or not the
    // signature holds.
    if (v.failedCount > 0) return ImportedArchiveVerdict::failures;
    return v.signatureValid ? ImportedArchiveVerdict::verified : ImportedArchiveVerdict::invalid;
}

QColor importedArchiveVerdictColor(ImportedArchiveVerdict verdict, const QColor& accent,
                                   const QColor& danger) {
    switch (verdict) {
        case ImportedArchiveVerdict::verified:
            return accent;
        case ImportedArchiveVerdict::invalid:
            return danger;
        case ImportedArchiveVerdict::failures:
            break;
    }
    // Amber for failures, and for any verdict the switch does not return on.
    return QColor(0xFF, 0xB3, 0x00);
}

QString importedArchiveDate(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

QString archiveFileNameOf(const QString& path) {
    // Takes the later of the two separators, so mixed paths work: "C:\a/b.zip" cuts at 4 and gives
    // "b.zip". Without a separator both searches give -1, and the whole text is kept.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

int vaultCompleteCount(const std::vector<VaultFileStatus>& files) {
    return static_cast<int>(
        std::count_if(files.begin(), files.end(), [](const auto& f) { return f.reconstructable; }));
}

int vaultHeldShards(const std::vector<VaultFileStatus>& files) {
    int held = 0;
    for (const auto& f : files) held += f.heldShards;
    return held;
}

VaultShardState vaultShardState(const VaultFileStatus& file) {
    // Tested first, so a file that can be rebuilt is complete even when no shards are counted as
    // available.
    if (file.reconstructable) return VaultShardState::complete;
    return file.availableShards == 0 ? VaultShardState::none : VaultShardState::partial;
}

QColor vaultShardColor(VaultShardState state, const QColor& secondary) {
    switch (state) {
        case VaultShardState::complete:
            return QColor(0x4C, 0xAF, 0x50);
        case VaultShardState::none:
            return secondary;
        case VaultShardState::partial:
            break;
    }
    // Orange for partial; a state added later would end up here as well.
    return QColor(0xFF, 0xA7, 0x26);
}

double vaultShardFraction(const VaultFileStatus& file) {
    // Guards the division below against a count of zero. The clamp keeps a bar within its ends: 3
    // of 12 gives 0.25, and 15 of 12 gives 1.0.
    if (file.shardCount < 1) return 0;
    return std::clamp(double(file.availableShards) / double(file.shardCount), 0.0, 1.0);
}

std::vector<VaultFileStatus> vaultFilesNewestFirst(std::vector<VaultFileStatus> files) {
    // Works on its own copy, so the caller's order is untouched. The stable sort keeps files with
    // equal timestamps in their given order, so they do not swap places between refreshes of the
    // same list.
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.timestamp > b.timestamp; });
    return files;
}

}  // namespace tarvex
