#pragma once
// What the link cards say, without widgets: the composer's link pattern, the pairing of a sent
// message with the preview still being fetched for it, the texts of the web preview cards (above
// the composer and under a message) and of the application-link cards.

#include <QRegularExpression>
#include <QString>
#include <optional>

#include "tarvex/wire/records.h"
#include "ui/chat/text/tarvex_link.h"

namespace tarvex {

// "http", "https" or "tarvex", "://", then one or more characters that are neither white space
// nor one of < > " ' ) ] }. Only the first match in a text counts.
const QRegularExpression& composerLinkPattern();
std::optional<QString> firstLinkIn(const QString& text);

// A sent message waiting for the preview of its link. Holds one pair; a new one replaces it.
class LatePreviewAttacher {
  public:
    struct Pending {
        QString messageId;
        QString url;
        bool operator==(const Pending&) const = default;
    };
    void set(QString messageId, QString url) { _pending = Pending{std::move(messageId), std::move(url)}; }
    // The waiting message's id when the pair is for `url` (the pair is then forgotten); else none.
    std::optional<QString> claim(const QString& url);
    void clear() { _pending.reset(); }
    const std::optional<Pending>& pending() const { return _pending; }

  private:
    std::optional<Pending> _pending;
};

// The staged card's lines for a link with its preview (none until fetched).
QString stagedPreviewTitle(const QString& url, const std::optional<wire::LinkPreviewRef>& preview,
                           bool loading);
QString stagedPreviewSubtitle(const QString& url, const std::optional<wire::LinkPreviewRef>& preview);

// The source line of a message's preview card: the byline, " · " and the site, or the site alone.
QString previewHeaderLine(const wire::LinkPreviewRef& preview);
bool isLargePreview(const wire::LinkPreviewRef& preview);
// A video address that points straight at a video file: "http" or "https", and a path ending, in
// lower case, in ".mp4", ".webm", ".m4v" or ".mov".
bool isDirectPlayableVideo(const std::optional<std::string>& url);
// A large preview with a picture whose video is such a file plays inline in its card; any other
// opens its page.
bool previewPlaysInline(const wire::LinkPreviewRef& preview, bool hasThumbnail);
// The poster's spoken label: "Play video from " or "Open video on " and the site.
QString previewVideoLabel(const wire::LinkPreviewRef& preview, bool inlinePlay);
// The title a card shows: in the large layout a non-empty headline wins.
QString previewCardTitle(const wire::LinkPreviewRef& preview);
// Width over height of the wide image, clamped to 0.6 .. 2.4; 16 / 9 without a usable size.
double previewImageRatio(std::optional<std::uint32_t> width, std::optional<std::uint32_t> height);
// Only web pages open in the browser: "http" or "https" with a host.
bool opensInBrowser(const QString& url);

// Sizes as the share list shows them: B, KB and MB with one decimal, GB with two.
QString shareSizeText(qint64 bytes);

// What the card of an application link knows from local state.
struct LinkCardFacts {
    struct Server {
        QString name;
        int members = 0;
        int channels = 0;
    };
    struct Share {
        QString fileName;
        qint64 size = 0;
        qint64 chunks = 0;
    };
    std::optional<Server> joinedServer;  // a server invite to a server the user has joined
    std::optional<Share> ownShare;       // a share link among the user's shares
    bool valid = true;                   // a share link the core could decode (composer card)
};

enum class LinkCardTone { secondary, success, danger };
enum class LinkCardAction { none, join, open };

struct LinkCardText {
    QString title;
    QString subtitle;
    LinkCardTone tone = LinkCardTone::secondary;
    bool monoSubtitle = false;
    QString badge;                                 // "Joined", "In shares"; empty for none
    QString button;                                // "Join", "Open"; empty for none
    LinkCardAction action = LinkCardAction::none;  // what a tap on the card does
    bool operator==(const LinkCardText&) const = default;
};

// The card under a sent message.
LinkCardText messageLinkCardText(const TarvexLink& link, const LinkCardFacts& facts);
// The card above the composer (only a remove action).
LinkCardText stagedLinkCardText(const TarvexLink& link, const LinkCardFacts& facts);

// A message bubble shows at most this many application-link cards.
inline constexpr int kMaxMessageLinkCards = 3;

}  // namespace tarvex
