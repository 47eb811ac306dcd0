/*
 * Turns the reason text of a refused join into a kind with the messages and data for it. The text
 * before the first colon picks the branch, and the fields after it are read by position; text with
 * no known prefix is shown as it is.
 */
#include "app/providers/servers/join_rejection.h"

#include <QStringList>

namespace tarvex {

namespace {

// The fallback stands in only for a field that is absent; one that is present but empty is
// returned empty.
QString part(const QStringList& parts, int index, const QString& fallback = {}) {
    return index < parts.size() ? parts[index] : fallback;
}

// “name”, or "This server" without one.
QString quotedOrThisServer(const QString& name) {
    return name.isEmpty() ? QStringLiteral("This server") : QString(u'\u201C') + name + QString(u'\u201D');
}

}  // namespace

JoinRejection parseJoinRejection(const QString& serverId, const QString& reason) {
    // Index 0 is the prefix, and empty fields keep their place, so later indexes do not shift.
    const QStringList parts = reason.split(u':');
    const QString thisServer = QStringLiteral("this server");
    JoinRejection r;
    if (reason.startsWith(QLatin1String("twitch_required:"))) {
        r.kind = JoinRejection::Kind::twitchRequired;
        r.dialogError = QStringLiteral("Twitch verification required");
        bool ok = false;
        const int days = part(parts, 4).toInt(&ok, 10);
        // The values follow the struct's order, not the text's. "twitch_required:a:b:Cats:30:true"
        // gives a, b, 30, true, the server id and "Cats"; days that are not a number become 0.
        r.twitch = {part(parts, 1), part(parts, 2),
                    ok ? days : 0,  part(parts, 5) == QLatin1String("true"),
                    serverId,       part(parts, 3, thisServer),
                    std::nullopt};
    } else if (reason.startsWith(QLatin1String("twitch_failed:"))) {
        r.kind = JoinRejection::Kind::twitchFailed;
        // The message is the last field and may hold colons itself, so its pieces are joined
        // again: "twitch_failed:a:Cats:Error: timeout" gives "Error: timeout". With no message
        // field the whole reason is used.
        r.dialogError = parts.size() > 3 ? parts.mid(3).join(u':') : reason;
        r.twitch = {QString(), part(parts, 1), 0, false, serverId, part(parts, 2, thisServer), r.dialogError};
    } else if (reason.startsWith(QLatin1String("twitch_owner_offline:"))) {
        r.kind = JoinRejection::Kind::ownerOffline;
        // 21 is the length of "twitch_owner_offline:". Cutting by length, as with 15 and 13 below,
        // keeps colons inside the name.
        r.message =
            "Server owner of " + reason.mid(21) +
            " is offline. Owner-verified servers require the owner to be online to accept joins. Try again "
            "later.";
        r.dialogError = r.message;
    } else if (reason.startsWith(QLatin1String("server_private:"))) {
        r.kind = JoinRejection::Kind::serverPrivate;
        r.dialogError = QStringLiteral("This server is private.");
        r.message = quotedOrThisServer(reason.mid(15)) + " is private and doesn't accept new members.";
        r.title = QStringLiteral("Server is private");
    } else if (reason.startsWith(QLatin1String("server_full:"))) {
        r.kind = JoinRejection::Kind::serverFull;
        r.dialogError = QStringLiteral("This server is full.");
        const QString count = part(parts, 2);
        // "server_full:Cats:50" ends in "(50 members)."; without a count the parentheses are left
        // out.
        r.message = quotedOrThisServer(part(parts, 1)) + " has reached its member limit" +
                    (count.isEmpty() ? QString() : " (" + count + " members)") + ".";
        r.title = QStringLiteral("Server is full");
    } else if (reason.startsWith(QLatin1String("nsfw_confirm:"))) {
        // Only the kind and the name are set here, with no error text or message.
        r.kind = JoinRejection::Kind::nsfwConfirm;
        const QString name = reason.mid(13);
        r.serverName = name.isEmpty() ? QStringLiteral("This server") : name;
    } else {
        r.kind = JoinRejection::Kind::other;
        r.dialogError = reason;
        r.message = reason;
    }
    return r;
}

}  // namespace tarvex
