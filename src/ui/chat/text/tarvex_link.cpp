/*
 * Turns text into classified links. The decision lies with classifyTarvexLink, which parses one
 * whole text as a URL and hands it to the application-scheme or the web-invite branch; extraction
 * finds candidates with two loose patterns and lets the classifier decide. A web invite is
 * rewritten to the application scheme, so both forms of one invitation can be compared by url. The
 * join-field functions rely on the same classifier, and the two builders at the end write the
 * fragment keys that the web branch reads back.
 */
#include "tarvex_link.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

namespace tarvex {

namespace {

QString webInviteHost() {
    return QString::fromLatin1(kWebInviteHost.data(), qsizetype(kWebInviteHost.size()));
}

const QString kLinkChars = QStringLiteral(R"([^\s<>"')\]}])");

// An empty string fails this pattern, which is how the recovery branch refuses a link without a
// server.
const QRegularExpression& inviteIdRegex() {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return re;
}

const QRegularExpression& tarvexLinkRegex() {
    static const QRegularExpression re(QStringLiteral("tarvex://") + kLinkChars + QStringLiteral("+"));
    return re;
}

// The tail is optional and loose: "/joined" matches here too, and classifyTarvexLink drops it by
// comparing the whole path.
const QRegularExpression& webJoinRegex() {
    static const QRegularExpression re(QStringLiteral("https://") +
                                       QRegularExpression::escape(webInviteHost()) + QStringLiteral("/join") +
                                       kLinkChars + QStringLiteral("*"));
    return re;
}

bool isInviteId(const QString& id) {
    return inviteIdRegex().match(id).hasMatch();
}

QString queryValue(const QUrlQuery& query, const QString& key) {
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

std::optional<TarvexLink> classifyAppScheme(const QUrl& uri, const QString& text) {
    const QString host = uri.host();
    const QString path = uri.path(QUrl::FullyDecoded);
    const QUrlQuery query(uri);
    if (host == QLatin1String("share")) {
        if (path.size() < 2) return std::nullopt;
        return TarvexLink{TarvexLinkType::share, text, path.mid(1)};
    }
    // The ids are shown in the join question: only the invite id's shape is taken, so a link cannot
    // bring line breaks, direction marks or text of its own into it.
    if (host == QLatin1String("join")) {
        // A server parameter that is present settles the result: with a malformed one the link is
        // refused, even if a good room follows.
        if (const auto server = queryValue(query, QStringLiteral("server")); !server.isEmpty())
            return isInviteId(server) ? std::optional(TarvexLink{TarvexLinkType::serverInvite, text, server})
                                      : std::nullopt;
        if (const auto room = queryValue(query, QStringLiteral("room")); !room.isEmpty())
            return isInviteId(room) ? std::optional(TarvexLink{TarvexLinkType::roomInvite, text, room})
                                    : std::nullopt;
        return std::nullopt;
    }
    if (host == QLatin1String("conference")) {
        if (path.size() < 2 || !isInviteId(path.mid(1))) return std::nullopt;
        return TarvexLink{TarvexLinkType::conference, text, path.mid(1)};
    }
    if (host == QLatin1String("recovery")) {
        const auto server = queryValue(query, QStringLiteral("server"));
        const auto token = queryValue(query, QStringLiteral("token"));
        // The token must be there but is not returned on its own; it stays in the link's url,
        // while id holds the server.
        if (!isInviteId(server) || token.isEmpty()) return std::nullopt;
        return TarvexLink{TarvexLinkType::recovery, text, server};
    }
    return std::nullopt;
}

// key=value pairs joined by "&", decoded; parsing stops at the first malformed pair.
void addFragmentPairs(const QString& fragment, QHash<QString, QString>& params) {
    for (const auto& pair : fragment.split(u'&')) {
        const qsizetype eq = pair.indexOf(u'=');
        // Covers a missing "=" (-1) and an empty key (0). Pairs read before it stay:
        // "server=a&x&room=b" leaves just the server.
        if (eq <= 0) return;
        // Decoding comes after the split, so an encoded "&" or "=" inside a value does not cut it.
        // A repeated key keeps its last value.
        const QString key = QUrl::fromPercentEncoding(pair.left(eq).toUtf8());
        const QString value = QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
        params.insert(key, value);
    }
}

std::optional<TarvexLink> linkFromParams(const QHash<QString, QString>& params) {
    struct Kind {
        const char* key;
        TarvexLinkType type;
        const char* prefix;
    };
    static const Kind kKinds[] = {
        {"server", TarvexLinkType::serverInvite, "tarvex://join?server="},
        {"room", TarvexLinkType::roomInvite, "tarvex://join?room="},
        {"conf", TarvexLinkType::conference, "tarvex://conference/"},
    };
    for (const auto& kind : kKinds) {
        const auto it = params.constFind(QString::fromLatin1(kind.key));
        if (it == params.constEnd() || !isInviteId(*it)) continue;
        return TarvexLink{kind.type, QString::fromLatin1(kind.prefix) + *it, *it};
    }
    return std::nullopt;
}

// The page's own links carry the invite in the fragment, which never reaches the web server; the
// query is read only when the fragment carries no invite.
std::optional<TarvexLink> classifyWebInvite(const QUrl& uri) {
    // Taken still encoded, because addFragmentPairs splits first and decodes afterwards.
    if (const QString fragment = uri.fragment(QUrl::FullyEncoded); !fragment.isEmpty()) {
        QHash<QString, QString> params;
        addFragmentPairs(fragment, params);
        if (auto link = linkFromParams(params)) return link;
    }
    QHash<QString, QString> params;
    for (const auto& [key, value] : QUrlQuery(uri).queryItems(QUrl::FullyDecoded)) params.insert(key, value);
    return linkFromParams(params);
}

}  // namespace

std::optional<TarvexLink> classifyTarvexLink(const QString& text) {
    // Strict mode reports malformed text as invalid, where the default mode would try to repair
    // it.
    const QUrl uri(text, QUrl::StrictMode);
    if (!uri.isValid() || uri.scheme().isEmpty()) return std::nullopt;
    const QString scheme = uri.scheme().toLower();
    if (scheme == QLatin1String("tarvex")) return classifyAppScheme(uri, text);
    if (scheme == QLatin1String("https") && uri.host() == webInviteHost() &&
        uri.path(QUrl::FullyDecoded) == QLatin1String("/join"))
        return classifyWebInvite(uri);
    return std::nullopt;
}

bool mightContainTarvexLinks(const QString& text) {
    return text.contains(QLatin1String("tarvex://")) ||
           text.contains(webInviteHost() + QStringLiteral("/join"));
}

QList<TarvexLink> extractTarvexLinks(const QString& text) {
    QList<TarvexLink> out;
    QSet<QString> seen;
    for (const auto* re : {&tarvexLinkRegex(), &webJoinRegex()}) {
        auto it = re->globalMatch(text);
        while (it.hasNext()) {
            const auto link = classifyTarvexLink(it.next().captured(0));
            if (!link || seen.contains(link->url)) continue;
            seen.insert(link->url);
            out.append(*link);
        }
    }
    return out;
}

QString inviteIdFromInput(const QString& input, TarvexLinkType type) {
    const QString text = input.trimmed();
    const std::optional<TarvexLink> link = classifyTarvexLink(text);
    return link && link->type == type ? link->id : text;
}

ServerJoinInput serverIdFromJoinInput(const QString& input) {
    const QString text = input.trimmed();
    if (text.isEmpty()) return {};
    // A link the classifier knows is settled here. What goes on is a bare id or an address it
    // refused, and for such an address the checks below choose the wording of the refusal.
    if (const auto link = classifyTarvexLink(text)) {
        if (link->type == TarvexLinkType::serverInvite) return {link->id, {}};
        return {{}, QStringLiteral("This link is not a server invite")};
    }
    if (!text.contains(QLatin1String("://"))) return {text, {}};
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("tarvex"))
        return {{}, QStringLiteral("Invite links start with https:// or tarvex://")};
    if (scheme == QLatin1String("https") && url.host() != webInviteHost())
        return {{}, QStringLiteral("Invite links come from ") + webInviteHost()};
    return {{}, QStringLiteral("This invite link carries no server ID")};
}

// The id goes in unencoded. The key must match the "server" entry in linkFromParams, as "conf"
// must in the conference builder, or links made here would no longer classify.
QString webServerInviteLink(const QString& serverId) {
    return QStringLiteral("https://") + webInviteHost() + QStringLiteral("/join#server=") + serverId;
}

QString webConferenceInviteLink(const QString& conferenceId) {
    return QStringLiteral("https://") + webInviteHost() + QStringLiteral("/join#conf=") + conferenceId;
}

}  // namespace tarvex
