/*
 * Turns links, fetched previews and local facts into the strings, tones and actions that the cards
 * show, without drawing or fetching. For web links, the staged subtitle reuses the header line of
 * the message card, and inline play depends on the layout, a thumbnail and the video address
 * together. Application links go through two parallel switches over the link type, one for a sent
 * message and one for the composer. LatePreviewAttacher holds the one piece of changing state; the
 * other functions work from their arguments.
 */
#include "link_card_rules.h"

#include <QUrl>
#include <algorithm>

namespace tarvex {

namespace {

const QString kDot = QStringLiteral(" · ");
const QString kWideDot = QStringLiteral("  ·  ");

// Only 1 takes the singular, so 0 gives "0 members".
QString countWord(int count, const char* one, const char* many) {
    return QString::number(count) + u' ' + QString::fromLatin1(count == 1 ? one : many);
}

QString shareLine(const LinkCardFacts::Share& share) {
    return shareSizeText(share.size) + kWideDot + QString::number(share.chunks) + QStringLiteral(" chunks");
}

}  // namespace

const QRegularExpression& composerLinkPattern() {
    // Compiled on the first call and kept, so the returned reference stays valid. The excluded
    // closing marks keep a link in brackets or quotes from swallowing the mark after it.
    static const QRegularExpression re(QStringLiteral(R"((?:https?|tarvex)://[^\s<>"')\]}]+)"));
    return re;
}

std::optional<QString> firstLinkIn(const QString& text) {
    const auto match = composerLinkPattern().match(text);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(0);
}

std::optional<QString> LatePreviewAttacher::claim(const QString& url) {
    // A different url leaves the pair waiting, so an unrelated preview can't use it up. On a match
    // the id is moved out before the reset destroys it, and a second claim gets none until set
    // runs again.
    if (!_pending || _pending->url != url) return std::nullopt;
    QString id = std::move(_pending->messageId);
    _pending.reset();
    return id;
}

QString stagedPreviewTitle(const QString& url, const std::optional<wire::LinkPreviewRef>& preview,
                           bool loading) {
    // Once a preview is there, the loading flag no longer matters. The first non-empty field of
    // title, site name and domain wins, and the url is the last resort.
    if (!preview) return loading ? QStringLiteral("Loading preview…") : url;
    for (const std::string* field : {&preview->title, &preview->siteName, &preview->domain}) {
        if (!field->empty()) return QString::fromStdString(*field);
    }
    return url;
}

QString stagedPreviewSubtitle(const QString& url, const std::optional<wire::LinkPreviewRef>& preview) {
    if (!preview) return url;
    const QString header = previewHeaderLine(*preview);
    // The header is empty when the site name and the domain both are; the url then fills the line.
    return header.isEmpty() ? url : header;
}

QString previewHeaderLine(const wire::LinkPreviewRef& preview) {
    const QString site = QString::fromStdString(preview.domain);
    const QString byline = QString::fromStdString(preview.siteName);
    // A byline equal to the domain is dropped so that the same text isn't shown twice. "News" with
    // "news.example" gives "News · news.example".
    if (!byline.isEmpty() && byline != site) return site.isEmpty() ? byline : byline + kDot + site;
    return site;
}

bool isLargePreview(const wire::LinkPreviewRef& preview) {
    // A missing style counts as not large, and the comparison is case-sensitive.
    return preview.cardStyle && *preview.cardStyle == "large";
}

bool isDirectPlayableVideo(const std::optional<std::string>& url) {
    if (!url || url->empty()) return false;
    const QUrl address(QString::fromStdString(*url), QUrl::StrictMode);
    if (!address.isValid() ||
        (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")))
        return false;
    // Only the path is tested, so a query neither hides nor fakes the ending: "/clip.MP4?t=5" has
    // the path "/clip.MP4", which passes once lower-cased.
    const QString path = address.path().toLower();
    for (const char* ending : {".mp4", ".webm", ".m4v", ".mov"})
        if (path.endsWith(QLatin1String(ending))) return true;
    return false;
}

bool previewPlaysInline(const wire::LinkPreviewRef& preview, bool hasThumbnail) {
    return isLargePreview(preview) && hasThumbnail && isDirectPlayableVideo(preview.videoUrl);
}

QString previewVideoLabel(const wire::LinkPreviewRef& preview, bool inlinePlay) {
    return (inlinePlay ? QStringLiteral("Play video from ") : QStringLiteral("Open video on ")) +
           QString::fromStdString(preview.siteName);
}

QString previewCardTitle(const wire::LinkPreviewRef& preview) {
    if (isLargePreview(preview) && preview.headline && !preview.headline->empty())
        return QString::fromStdString(*preview.headline);
    return QString::fromStdString(preview.title);
}

double previewImageRatio(std::optional<std::uint32_t> width, std::optional<std::uint32_t> height) {
    // Missing and zero sides leave here, before the division. After that 1200 by 600 gives 2.0,
    // 1000 by 200 is cut from 5.0 to 2.4, and 300 by 900 is raised from 0.33 to 0.6.
    if (!width || !height || *width < 1 || *height < 1) return 16.0 / 9.0;
    return std::clamp(double(*width) / double(*height), 0.6, 2.4);
}

bool opensInBrowser(const QString& url) {
    // Strict parsing refuses a malformed address instead of repairing it. Application links parse
    // too, but fail the scheme test below.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString shareSizeText(qint64 n) {
    // Units are powers of 1024, and the tests must stay in rising order because the first that
    // holds decides: 1536 bytes skips this one and gives "1.5 KB".
    if (n < 1024) return QString::number(n) + QStringLiteral(" B");
    if (n < 1048576) return QString::number(double(n) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    if (n < 1073741824) return QString::number(double(n) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(n) / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
}

// Badge and button exclude each other: a badge marks what the user already has, a button offers
// the next step. The facts' valid flag isn't read here.
LinkCardText messageLinkCardText(const TarvexLink& link, const LinkCardFacts& facts) {
    LinkCardText t;
    switch (link.type) {
        case TarvexLinkType::share:
            if (facts.ownShare) {
                t.title = facts.ownShare->fileName;
                t.subtitle = shareLine(*facts.ownShare);
                t.badge = QStringLiteral("In shares");
            } else {
                t.title = QStringLiteral("Tarvex Share");
                t.subtitle = QStringLiteral("Click to download");
                t.button = QStringLiteral("Open");
            }
            // Set for both branches, so the user's own share also opens on a tap although it shows
            // no button.
            t.action = LinkCardAction::open;
            break;
        case TarvexLinkType::serverInvite:
            // A joined server leaves the action at none, so a tap on its card does nothing.
            if (facts.joinedServer) {
                t.title = facts.joinedServer->name;
                t.subtitle = countWord(facts.joinedServer->members, "member", "members") + kWideDot +
                             countWord(facts.joinedServer->channels, "channel", "channels");
                t.badge = QStringLiteral("Joined");
            } else {
                t.title = QStringLiteral("Server Invite");
                t.subtitle = link.id;
                t.monoSubtitle = true;
                t.button = QStringLiteral("Join");
                t.action = LinkCardAction::join;
            }
            break;
        case TarvexLinkType::roomInvite:
        case TarvexLinkType::conference:
            t.title = link.type == TarvexLinkType::roomInvite ? QStringLiteral("Room Invite")
                                                              : QStringLiteral("Conference Invite");
            t.subtitle = link.id;
            t.monoSubtitle = true;
            t.button = QStringLiteral("Join");
            t.action = LinkCardAction::join;
            break;
        case TarvexLinkType::recovery:
            t.title = QStringLiteral("Recovery Pool Invite");
            t.subtitle = link.id;
            t.monoSubtitle = true;
            t.button = QStringLiteral("Open");
            t.action = LinkCardAction::open;
            break;
    }
    return t;
}

// Badge, button and action keep their defaults on this card; the tone carries the state instead.
LinkCardText stagedLinkCardText(const TarvexLink& link, const LinkCardFacts& facts) {
    LinkCardText t;
    switch (link.type) {
        case TarvexLinkType::share:
            // Validity is tested before ownership, so a link that couldn't be decoded shows as
            // invalid even if ownShare is set.
            if (!facts.valid) {
                t.title = QStringLiteral("Invalid Share Link");
                t.subtitle = QStringLiteral("This link could not be decoded");
                t.tone = LinkCardTone::danger;
            } else if (facts.ownShare) {
                t.title = facts.ownShare->fileName;
                t.subtitle = shareLine(*facts.ownShare) + QStringLiteral("  ·  In your shares");
                t.tone = LinkCardTone::success;
            } else {
                t.title = QStringLiteral("Tarvex Share");
                t.subtitle = QStringLiteral("Valid share link");
            }
            break;
        case TarvexLinkType::serverInvite:
            if (facts.joinedServer) {
                t.title = facts.joinedServer->name;
                t.subtitle = countWord(facts.joinedServer->members, "member", "members") +
                             QStringLiteral("  ·  Already joined");
                t.tone = LinkCardTone::success;
            } else {
                t.title = QStringLiteral("Server Invite");
                t.subtitle = QStringLiteral("You haven't joined this server");
            }
            break;
        case TarvexLinkType::roomInvite:
            t.title = QStringLiteral("Room Invite");
            t.subtitle = QStringLiteral("Room: ") + link.id;
            break;
        case TarvexLinkType::recovery:
            t.title = QStringLiteral("Recovery Pool Invite");
            t.subtitle = QStringLiteral("Server: ") + link.id;
            break;
        case TarvexLinkType::conference:
            t.title = QStringLiteral("Conference Invite");
            t.subtitle = QStringLiteral("Meeting: ") + link.id;
            break;
    }
    return t;
}

}  // namespace tarvex
