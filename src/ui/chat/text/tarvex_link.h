#pragma once
// Links into the system itself: a shared file, a server or room invitation, a conference and a
// recovery request, in the "tarvex://" scheme or as the web invite page for people who do not
// have the program yet. This is the one place that recognises and classifies both forms.

#include <QList>
#include <QString>
#include <optional>
#include <string_view>

#include "tarvex/deployment.h"

namespace tarvex {

// The host of the web invite page; one value for the whole program.
inline constexpr std::string_view kWebInviteHost = deployment::kWebInviteHost;

enum class TarvexLinkType { serverInvite, roomInvite, share, conference, recovery };

struct TarvexLink {
    TarvexLinkType type;
    QString url;  // always in the application scheme
    QString id;
    bool operator==(const TarvexLink&) const = default;
};

std::optional<TarvexLink> classifyTarvexLink(const QString& text);
// The distinct links in the text: application-scheme matches first, then web invite links.
QList<TarvexLink> extractTarvexLinks(const QString& text);
// A cheap look before the extraction: "tarvex://" or the web invite host followed by "/join".
// It may say true for a text that holds no valid link.
bool mightContainTarvexLinks(const QString& text);
// The id a field that takes an invite id or link stands for: trimmed, the link's id when it is a
// link of exactly `type`, else the trimmed text as it is.
QString inviteIdFromInput(const QString& input, TarvexLinkType type);
// What a server join field's text asks for: the id of a server invite link, or the trimmed text
// when it is no link at all (a bare server id). Any other link is refused with the reason: another
// scheme than https and "tarvex", another host than the web invite page's, or a link that is not a
// server invite. An empty text gives neither an id nor an error.
struct ServerJoinInput {
    QString id;
    QString error;
    bool operator==(const ServerJoinInput&) const = default;
};
ServerJoinInput serverIdFromJoinInput(const QString& input);
QString webServerInviteLink(const QString& serverId);
QString webConferenceInviteLink(const QString& conferenceId);

}  // namespace tarvex
