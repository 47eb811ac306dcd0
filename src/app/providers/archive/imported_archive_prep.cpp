/*
 * Builds everything the viewer of an imported archive shows in one pass, without waiting or
 * keeping state. The banner texts come first, then the channel choice, which narrows the converted
 * messages; the sender filter narrows them further for display only. Titles and the context id
 * come last because they depend on the chosen channel. An archive that is neither of kind "dm" nor
 * "server" is treated as a single channel.
 */
#include "imported_archive_prep.h"

#include <QDateTime>
#include <set>

#include "archive_loaders.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

// Uses the viewer's time zone, so 23:30 UTC shows as the next day at UTC+2.
QString bannerDate(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

}  // namespace

// With exporter A and peer B, viewer B gets A, while A or a third person gets B. An empty own id
// counts as no match and also gives the peer.
QString archiveDmOtherPerson(const QString& exporterPeerId, const QString& dmPeerId,
                             const QString& ownPeerId) {
    return !ownPeerId.isEmpty() && ownPeerId == dmPeerId ? exporterPeerId : dmPeerId;
}

ImportedArchivePrep prepareImportedArchive(const wire::ArchiveData& data,
                                           const std::function<QString(const QString&)>& nameOf,
                                           const std::optional<QString>& senderFilter,
                                           const QString& ownPeerId, bool compact,
                                           const std::optional<QString>& selectedChannelId) {
    ImportedArchivePrep prep;
    const auto& v = data.verification;
    prep.isDm = data.kind == "dm";
    prep.isServer = data.kind == "server";
    prep.contextType = prep.isDm ? QStringLiteral("dm") : QStringLiteral("ch");

    prep.signatureValid = v.signatureValid;
    const QString signer = nameOf(q(v.signerPeerId));
    const QString date = bannerDate(v.signedAt);
    if (v.signatureValid)
        prep.signatureLine = (compact ? QStringLiteral("Signed by ") : QStringLiteral("Archive signed by ")) +
                             signer + QStringLiteral(" on ") + date;
    else
        prep.signatureLine = compact
                                 ? QStringLiteral("Signature invalid: may be tampered")
                                 : QStringLiteral("Archive signature invalid: may have been tampered with");
    prep.hasFailures = v.failedCount > 0;
    const QString total = QString::number(v.messageCount);
    // Failures take precedence over the other texts: 2 failed of 10 reads "2/10 messages failed
    // verification" when compact. With no failures and 7 verified of 10 it reads "7 messages
    // verified", leaving the other 3 unmentioned.
    if (prep.hasFailures)
        prep.messagesLine = compact ? QString::number(v.failedCount) + '/' + total +
                                          QStringLiteral(" messages failed verification")
                                    : QString::number(v.failedCount) + QStringLiteral(" of ") + total +
                                          QStringLiteral(" messages failed signature verification");
    else if (v.verifiedCount == 0)
        prep.messagesLine = total + QStringLiteral(" messages (no signatures)");
    else
        prep.messagesLine = QString::number(v.verifiedCount) +
                            (compact ? QStringLiteral(" messages verified")
                                     : QStringLiteral(" messages verified from original senders"));

    std::optional<QString> channelName;
    if (prep.isServer && data.channels.size() > 0) {
        // Without a choice the first channel is taken. A chosen id that the archive does not list
        // is kept: it becomes the title itself.
        prep.selectedChannelId = selectedChannelId.value_or(q(data.channels[0].channelId));
        for (const auto& c : data.channels) {
            if (q(c.channelId) == *prep.selectedChannelId) {
                channelName = q(c.channelName);
                break;
            }
        }
        if (!channelName) channelName = prep.selectedChannelId;
    }

    ArchiveMessages all = convertArchiveMessages(data, ownPeerId);
    if (prep.isServer && prep.selectedChannelId) {
        // The converted records have no channel field, so membership is read from the raw messages
        // and carried over by message id.
        std::set<QString> inChannel;
        for (const auto& m : data.messages)
            if (m.channelId && q(*m.channelId) == *prep.selectedChannelId) inChannel.insert(q(m.messageId));
        ArchiveMessages kept;
        for (auto& m : all)
            if (m.messageId && inChannel.count(*m.messageId)) kept.push_back(std::move(m));
        all = std::move(kept);
    }
    // Copied before the sender filter, so the sender list below still offers everyone in the
    // channel while one sender is selected.
    prep.allMessages = all;
    // A filter passed for a direct conversation is ignored.
    if (!prep.isDm && senderFilter) {
        ArchiveMessages shown;
        for (const auto& m : all)
            if (m.senderPeerId == *senderFilter) shown.push_back(m);
        prep.messages = std::move(shown);
    } else {
        prep.messages = all;
    }
    if (!prep.isDm) {
        // The set removes repeats and sorts by peer id, not by shown name.
        std::set<QString> senders;
        for (const auto& m : prep.allMessages) senders.insert(m.senderPeerId);
        for (const auto& id : senders) {
            prep.senders << id;
            prep.senderNames[id] = nameOf(id);
        }
    }
    prep.messageEdits = convertArchiveEdits(data.edits);

    const QString dmPeer = data.dmPeerId ? q(*data.dmPeerId) : QString();
    const QString serverId = data.serverId ? q(*data.serverId) : QString();
    if (prep.isDm) {
        // The context stays the archive's own peer id even when the viewer is that peer; only the
        // other person and the title switch to the exporter.
        prep.contextId = dmPeer;
        prep.otherPeerId = archiveDmOtherPerson(q(data.exporterPeerId), dmPeer, ownPeerId);
        prep.title = nameOf(prep.otherPeerId);
    } else {
        // Has the form "<server id>:<channel id>". The selected channel exists only for server
        // archives; otherwise the archive's own channel id is used, or an empty text if it has
        // none.
        prep.contextId =
            serverId + ':' + prep.selectedChannelId.value_or(data.channelId ? q(*data.channelId) : QString());
        const std::optional<QString> serverName =
            data.serverName ? std::optional(q(*data.serverName)) : std::nullopt;
        // A server archive always gets a subtitle, if need be "in Server"; a single channel gets
        // one only when the server's name is known.
        if (prep.isServer) {
            prep.title = channelName.value_or(QStringLiteral("Channel"));
            prep.subtitle = QStringLiteral("in ") + serverName.value_or(QStringLiteral("Server"));
        } else {
            prep.title = data.channelName ? q(*data.channelName) : QStringLiteral("Channel");
            if (serverName) prep.subtitle = QStringLiteral("in ") + *serverName;
        }
    }
    return prep;
}

}  // namespace tarvex
