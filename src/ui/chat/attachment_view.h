#pragma once
// What a message bubble shows of the file its message carries, worked out from the attachment
// and the file's live transfer: which presentation (expired, unavailable, video, audio, sticker
// pack, image, plain file), the box it takes, its detail line, progress and whether a tap
// downloads it. Painting and hit boxes work on this value alone, so the list delegate draws
// attachments without widgets.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "sticker_pack_card.h"

class QColor;
class QImage;
class QPainter;

namespace tarvex {

struct FileAttachment;
struct FileTransferState;
struct TarvexTheme;

enum class AttachmentKind { expired, unavailable, video, audio, stickerPack, image, file };

// What an audio card shows of its playback, kept by the pane's audio cards.
struct AudioCardState {
    bool playing = false;    // the playing row (paused included)
    bool isPlaying = false;  // playing and not paused
    bool preparing = false;  // the file is being made playable
    qint64 positionMs = 0;
    qint64 durationMs = 0;  // as the player reports it
    std::optional<qint64> probedDurationMs;
    std::vector<double> peaks;  // the clip's waveform, empty until measured
    bool operator==(const AudioCardState&) const = default;
};

// What a video card shows while it plays in place, kept by the pane's video cards.
struct VideoCardState {
    bool preparing = false;  // the player is being set up
    bool isPlaying = false;  // playing and not paused
    qint64 positionMs = 0;
    qint64 durationMs = 0;
    double controlsOpacity = 1;           // the control strip fades out while the video plays
    std::shared_ptr<const QImage> frame;  // the latest picture, none before the first
    // Under the ring while the player is set up: "Loading...", or a vault fetch's phase.
    QString caption = QStringLiteral("Loading...");
    bool operator==(const VideoCardState&) const = default;
};

// The chip on a video's poster that keeps a video received through a share and seeds it.
struct SeedChipState {
    QString rootHash;
    bool seeding = false;
    bool kept = false;  // the file lies outside the caches, as a share of the user's own
    bool busy = false;  // a request is under way
    bool operator==(const SeedChipState&) const = default;
    // "Seeding", "Paused" or "Keep & Seed".
    QString caption() const;
};

// The control strip along the bottom of a playing video card (card coordinates).
struct VideoControlsGeometry {
    QRectF strip;  // the gradient behind the controls
    QRectF seek;   // the seek track's hit box
    QRectF playPause;
    QRectF time;
    QRectF fullscreen;
};
VideoControlsGeometry videoControlsGeometry(const QRectF& box);

struct VideoCardHit {
    enum class Kind { toggle, playPause, seek, fullscreen };
    Kind kind = Kind::toggle;
    double fraction = 0;  // along the seek track, 0..1
};
// What a tap at `point` (card coordinates, top-left at 0, 0) on a playing card does; the strip's
// controls take taps only while the strip shows.
VideoCardHit videoCardHitAt(QPointF point, QSizeF card, bool controlsShown);
// The box a picture of `source` size takes inside `box`, kept whole and centred.
QRectF fittedVideoRect(const QSizeF& source, const QRectF& box);

struct AttachmentView {
    AttachmentKind kind = AttachmentKind::file;
    QString fileId;
    QString fileName;
    QString extension;  // lower case
    QString sizeText;
    bool complete = false;
    bool downloading = false;
    double progress = 0;  // 0..1
    qint64 receivedBytes = 0;
    std::optional<QString> vaultPhase;
    // The file on this device, only when it exists there.
    QString path;
    // A still of a video on this device (made from the file once it is here).
    QString videoStill;
    QString thumbB64;  // the sender's small preview, shown blurred behind a placeholder
    QSizeF box;
    // An audio file's playback; none leaves the card idle.
    std::optional<AudioCardState> audio;
    // A video playing in place (or being set up); none shows the poster.
    std::optional<VideoCardState> video;
    // A sticker pack's card as its reading and import left it; none before the pane looks.
    std::optional<StickerPackCardState> pack;
    // A vault video: the message carries the still, the video is fetched from the server's vault
    // when played (its content id, duration; the size text is the video's).
    QString vaultContentId;
    qint64 vaultDurationMs = 0;
    // The share the file came by, when it did.
    QString shareRootHash;
    std::optional<SeedChipState> seedChip;
    // The file came from someone else (its card says "Downloaded" once it is here).
    bool received = false;
    bool operator==(const AttachmentView&) const = default;

    // A tap on the card downloads the file.
    bool offersDownload() const;
    // The card's one line under the name.
    QString detailText() const;
    // The image or video can be opened (full-screen view, player).
    bool opensMedia() const { return complete && !path.isEmpty(); }
    // A plain file on this device: its card offers Open and Show in folder.
    bool offersFileActions() const { return kind == AttachmentKind::file && complete && !path.isEmpty(); }
    // A video card whose tap plays: a vault video at once, any other once its file is here.
    bool playsVideo() const {
        return kind == AttachmentKind::video && (!vaultContentId.isEmpty() || opensMedia());
    }
};

// The keep-and-seed chip's box on a card of `box` (card coordinates when `box` starts at 0, 0).
QRectF seedChipRect(const SeedChipState& chip, const QRectF& box);

// The Open and Show in folder buttons along the bottom of a file card of `box` that offers them.
struct FileCardActions {
    QRectF open;
    QRectF showInFolder;
};
FileCardActions fileCardActions(const QRectF& box);
inline const QString kOpenFileText = QStringLiteral("Open");
inline const QString kShowInFolderText = QStringLiteral("Show in folder");

// Sizes as the attachment views write received bytes: B, KB, MB, GB with one decimal.
QString attachmentSizeText(qint64 bytes);
// The box of an image (or video still) from its known size: 300 x 250 without one.
QSizeF attachmentImageBox(std::optional<int> width, std::optional<int> height);
// A video's box: 320 wide when wider than 320 by 260, else 260 high; 320 x 180 without a size.
QSizeF attachmentVideoBox(std::optional<int> width, std::optional<int> height);

// The view of `file` with its transfer (none when the map holds none), checking the disk for the
// file and a video's still (`videoStillFor` gives the cached still's path, or empty).
AttachmentView attachmentViewOf(const FileAttachment& file, const FileTransferState* transfer,
                                const QString& videoStill = {});

inline constexpr double kFileCardWidth = 280;
inline constexpr double kFileCardHeight = 58;
// The row of Open and Show in folder under a file card's detail line.
inline constexpr double kFileActionsHeight = 30;
inline constexpr double kAudioCardHeight = 66;

// The glyphs the cards draw, centred on a point.
void paintDownloadGlyph(QPainter& painter, const QPointF& centre, double size, const QColor& color);
void paintPlayGlyph(QPainter& painter, const QPointF& centre, double size, const QColor& color);

// The rounded, bordered box of the file cards.
void paintFileCardFrame(QPainter& painter, const QRectF& box, const TarvexTheme& theme);

// Paints the view in `box` (its top-left at the attachment's place in the bubble).
void paintAttachment(QPainter& painter, const AttachmentView& view, const QRectF& box,
                     const TarvexTheme& theme);

}  // namespace tarvex
