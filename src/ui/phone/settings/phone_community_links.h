#pragma once
// The About page's community row: "Follow" and "Support" over the maker's pages as small brand
// squares, four to follow at the left and two to support at the right, between glinting lines.
// A square opens its page in the browser; only https addresses are opened.

#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

namespace tarvex {

enum class CommunityMark { video, social, twitch, live, cup, heart };

struct CommunityLink {
    QString site;  // the square's spoken label
    QString url;
    QColor colour;  // invalid: the primary text colour
    CommunityMark mark;
    bool support;  // the right-hand group
};

// The maker's pages, to follow then to support, in the order shown.
const std::vector<CommunityLink>& communityLinks();
// Opens `url` in the browser when it is an https address with a host; anything else is refused
// (logged) and false.
bool openCommunityLink(const QString& url);

// The labels' row and the squares' row ("communityLinks"); each square is named
// "community:" and its site.
QWidget* communityLinksBlock();

}  // namespace tarvex
