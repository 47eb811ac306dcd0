#pragma once
// A peer's avatar: a rounded square of their picture, or their initials on a colour derived from
// their id; animated pictures play on demand or while the row around them is hovered; a frame
// is drawn around avatars large enough to carry one. Made while the application's picture
// binding exists, an avatar binds itself to it and follows the person's media (picture_binding.h).

#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "animated_gif_image.h"

class QPainter;

namespace tarvex {

class HoverScope;

class TarvexAvatar : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kMinFrameSize = 24;
    // A frame's square is this many times the avatar's side, centred on it.
    static constexpr double kFrameScale = 1.33;

    struct Options {
        QString peerId;
        double size = 32;
        std::optional<QByteArray> imageBytes;  // replaces the peer's own media (previews)
        bool animate = false;
        std::optional<QString> frameId;  // empty text: no frame at all
        QString semanticLabel;
        // The person's display name; its initials stand in for a missing picture.
        QString name;
        // Asks the avatar holder for a peer's picture it does not have yet.
        std::function<void(const QString& peerId)> requestAvatar;
        // Off where the view hands the pictures over itself (an editor's preview of unsaved
        // media): the avatar does not bind itself to the media holders.
        bool bind = true;
    };

    explicit TarvexAvatar(Options options, QWidget* parent = nullptr);
    ~TarvexAvatar() override;

    const QString& peerId() const { return _options.peerId; }
    // The frame the view asked for in place of the profile's, if any.
    const std::optional<QString>& frameOverride() const { return _options.frameId; }
    // How the avatar asks for a picture it does not have yet.
    void setAvatarRequest(std::function<void(const QString& peerId)> request);

    // What the media holders know of the peer; none means not loaded.
    void setAvatarBytes(std::optional<QByteArray> bytes);
    void setAnimatedAvatarBytes(std::optional<QByteArray> bytes);
    void setProfileFrameId(const QString& frameId);
    // The picture of an uploaded frame (the profile's frame id is its hash), painted over the
    // avatar's edge: its still while idle, the whole animation while the avatar (or the row around
    // it) is hovered or it always animates, with the window focused and motion not reduced. Frames
    // come from peers, so they are decoded off the UI thread under the frame cache's limits, and
    // avatars showing one frame share its decoded animation.
    void setFrameBytes(std::optional<QByteArray> bytes);
    bool playsFrame() const { return _frameAnimation != nullptr; }
    // The name whose initials stand in for a missing picture.
    void setName(const QString& name);

    // The first two characters upper-cased, "??" for ids shorter than two. Every peer id opens
    // with the same "12D3KooW", so for those the two characters after it are taken.
    static QString initialsFromId(const QString& peerId);
    // Whether a shown name is only the peer id or its shortened form ("12D3KooW..."), which names
    // nobody.
    static bool isIdStandIn(const QString& name, const QString& peerId);
    // The first letters of the name's first two words, else its first two characters; the id's
    // initials for an empty name or one that is only the id.
    static QString initialsFor(const QString& name, const QString& peerId);
    // A media hash, or "b:" and a hue from 0 to 359.
    static bool isRenderableFrame(const QString& frameId);
    // The frame's square around `picture`.
    static QRectF frameSquare(const QRectF& picture);
    // A built-in frame ("b:" and a hue): a ring in the accent colour of its hue just outside
    // `picture`, whose corners have `radius`. Views that paint avatars themselves draw it too.
    static void paintBuiltInFrame(QPainter& painter, const QRectF& picture, const QString& frameId,
                                  double radius);

    QByteArray effectiveBytes() const;
    // The frame drawn, empty for none.
    QString effectiveFrameId() const;
    bool showsInitials() const;
    // What stands in for a missing picture: the name's initials, else the id's.
    QString initials() const { return initialsFor(_options.name, _options.peerId); }
    bool isAnimating() const;
    AnimatedGifImage* animation() const { return _animation; }
    QColor fallbackColor() const;

    QSize sizeHint() const override;

    // The layer a frame is painted in: laid over the avatar by its parent, reaching beyond the
    // avatar's edge on every side and ignoring the pointer. None while no frame is drawn or the
    // avatar has no parent (the frame is then painted inside the avatar).
    QWidget* frameLayer() const { return _frameLayer; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

    // Paints the frame; `picture` is where the avatar's picture lies in the painter's space.
    virtual void paintFrame(QPainter& painter, const QRectF& picture);
    // Puts the frame layer where the avatar is (creating or dropping it as needed).
    void syncFrameLayer();

  private:
    void rebuild();
    void decodeStill();
    QRectF pictureRect() const;
    // The frame's square inside the avatar, for an avatar without a frame layer of its own.
    QRectF frameBox() const;
    void repaintFrame();
    void placeFrameAnimation();
    void syncFramePlayback();

    Options _options;
    std::optional<QByteArray> _avatarBytes;
    std::optional<QByteArray> _animatedBytes;
    QString _profileFrameId;
    QByteArray _stillSource;
    SharedFrames _still;
    bool _stillFailed = false;
    bool _loadRequested = false;
    QPointer<HoverScope> _scope;
    QPointer<AnimatedGifImage> _animation;
    QPointer<QWidget> _frameLayer;
    QByteArray _frameSource;
    SharedFrames _frameStill;
    QPointer<AnimatedGifImage> _frameAnimation;
    bool _ownHover = false;
    friend class AvatarFrameLayer;
};

}  // namespace tarvex
