/*
 * Builds a peer's avatar that keeps itself current from the app's holders, and draws an uploaded
 * frame over it. boundPeerAvatar observes the avatar and profile holders; a profile yields media
 * hashes, the missing media is asked for, and a shared showMedia step hands over whatever bytes
 * are held, again after each change of the media holders. FramedAvatar keeps those bytes with a
 * decoded still and an optional overlay animation. Its events all end in syncPlayback, which
 * compares what should play with what exists and creates or deletes the overlay.
 */
#include "peer_avatar.h"

#include <QGuiApplication>
#include <QWindow>
#include <QPainter>
#include <QPointer>
#include <cmath>
#include <memory>

#include "app/providers/app_state.h"
#include "app/providers/people/people_holders.h"
#include "app/detached_task.h"
#include "theme/kit_scale.h"
#include "app/reduce_motion_controller.h"
#include "ui/components/hover_scope.h"
#include "ui/components/tarvex_avatar.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// The avatar with an uploaded frame (a media hash) painted over its picture, fitted into the
// frame's square that reaches beyond the avatar's edge: its still while idle, and the whole animation while
// the avatar is hovered (or always animates), the window is focused and motion is not reduced. Frames come
// from peers, so they are decoded off the UI thread under the frame cache's size and frame limits; avatars
// showing the same frame share one decoded animation.
class FramedAvatar : public TarvexAvatar {
  public:
    FramedAvatar(const Options& options, QWidget* parent)
        : TarvexAvatar(options, parent), _size(options.size), _animate(options.animate) {
        connect(&ReduceMotionController::instance(), &ReduceMotionController::changed, this,
                [this] { syncPlayback(); });
        // isActiveWindow() is part of the playback test but sends this widget no call of its own,
        // so focus changes are listened for here.
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { syncPlayback(); });
    }

    // Missing and empty bytes both mean no frame. The same content again returns early, so the
    // repeated calls from showMedia neither decode anew nor restart a running animation.
    void setFrameBytes(std::optional<QByteArray> bytes) {
        const QByteArray source = bytes.value_or(QByteArray());
        if (source == _frameSource) return;
        _frameSource = source;
        _frameStill.reset();
        // Deleting the object clears the QPointer, so the later syncPlayback sees no animation and
        // can build one from the new bytes.
        delete _frameAnimation;
        // Repaints before the empty check, so that a removed frame also disappears from the
        // screen.
        repaintFrame();
        if (source.isEmpty()) return;
        QPointer<FramedAvatar> self(this);
        // The still is decoded in device pixels and rounded up, so a fractional screen scale does
        // not leave it smaller than the area it fills.
        const double px = std::ceil(KitScale::px(_size) * kFrameScale * devicePixelRatioF());
        AnimatedFrameCache::instance().decode(source, QSize(int(px), int(px)), true,
                                              [self, source](SharedFrames frames) {
                                                  // By the time the decode ends the avatar may be gone
                                                  // or carry another frame; a late result must not
                                                  // replace the newer one.
                                                  if (!self || self->_frameSource != source) return;
                                                  self->_frameStill = frames;
                                                  self->repaintFrame();
                                              });
        syncPlayback();
    }

    bool playsFrame() const { return _frameAnimation != nullptr; }

  protected:
    void paintFrame(QPainter& p, const QRectF& picture) override {
        TarvexAvatar::paintFrame(p, picture);
        // A frame id that is not a media hash is left wholly to the base class.
        if (!isFrameHash(effectiveFrameId())) return;
        // Until the overlay has decoded, the still goes on being drawn beneath it, so the frame
        // does not blink out when hovering starts.
        if (_frameAnimation && _frameAnimation->isDecoded()) return;  // the animation draws it
        if (!_frameStill || _frameStill->frames.isEmpty()) return;
        AnimatedGifImage::paintFitted(p, _frameStill->frames.first().image, frameSquare(picture),
                                      BoxFit::contain);
    }
    void showEvent(QShowEvent* event) override {
        TarvexAvatar::showEvent(event);
        // Looked up on showing, not in the constructor, and tried again on later shows while there
        // is none. Once found, the scope's hover replaces the avatar's own.
        if (!_scope) {
            _scope = HoverScope::maybeOf(this);
            if (_scope) connect(_scope, &HoverScope::changed, this, [this] { syncPlayback(); });
        }
        syncPlayback();
    }
    void resizeEvent(QResizeEvent* event) override {
        TarvexAvatar::resizeEvent(event);
        placeAnimation();
    }
    void moveEvent(QMoveEvent* event) override {
        TarvexAvatar::moveEvent(event);
        placeAnimation();
    }
    void changeEvent(QEvent* event) override {
        TarvexAvatar::changeEvent(event);
        // A new parent can mean another window, with a different answer to whether it is active.
        if (event->type() == QEvent::ParentChange) syncPlayback();
    }
    void enterEvent(QEnterEvent* event) override {
        TarvexAvatar::enterEvent(event);
        _ownHover = true;
        syncPlayback();
    }
    void leaveEvent(QEvent* event) override {
        TarvexAvatar::leaveEvent(event);
        _ownHover = false;
        syncPlayback();
    }

  private:
    // The frame's square inside the avatar, for an avatar without a frame layer of its own.
    QRectF frameBox() const {
        // Centres the square: with a side of 40 in a widget 48 wide and 40 high it starts at (4,
        // 0).
        const double side = KitScale::px(_size);
        return {(width() - side) / 2, (height() - side) / 2, side, side};
    }

    void repaintFrame() {
        // The still may be drawn on the separate layer or on the avatar itself, so both are
        // refreshed.
        if (frameLayer()) frameLayer()->update();
        update();
    }

    // The animation fills the frame layer, or the avatar's square without one.
    void placeAnimation() {
        if (!_frameAnimation) return;
        QWidget* layer = frameLayer();
        // When the layer has appeared, gone or been replaced, the overlay has the wrong parent and
        // size options. It is dropped, and syncPlayback builds a new one if it should still play.
        if (_frameAnimation->parentWidget() != (layer ? layer : this)) {
            delete _frameAnimation;
            syncPlayback();
            return;
        }
        _frameAnimation->setGeometry(layer ? layer->rect() : frameBox().toRect());
    }

    void syncPlayback() {
        const bool hovered = _scope ? _scope->isHovered() : _ownHover;
        const bool plays = !_frameSource.isEmpty() && isFrameHash(effectiveFrameId()) &&
                           (_animate || hovered) && !ReduceMotionController::instance().isReduced() &&
                           isVisible() && window()->isActiveWindow();
        // Nothing to do when the overlay's existence already matches, which makes this method
        // cheap to call from every event.
        if (plays == (_frameAnimation != nullptr)) return;
        if (!plays) {
            delete _frameAnimation;  // the shared frames go once no avatar plays them
            // Brings the still back, now that no overlay covers its place.
            repaintFrame();
            return;
        }
        QWidget* layer = frameLayer();
        AnimatedGifImage::Options o;
        // With a layer the frame reaches beyond the avatar by kFrameScale; without one it has to
        // fit the avatar's own square.
        o.width = layer ? _size * kFrameScale : _size;
        o.height = o.width;
        o.fit = BoxFit::contain;
        _frameAnimation = new AnimatedGifImage(_frameSource, o, layer ? layer : static_cast<QWidget*>(this));
        // Keeps the overlay from catching the pointer, which could end the very hover that started
        // it.
        _frameAnimation->setAttribute(Qt::WA_TransparentForMouseEvents);
        _frameAnimation->setGeometry(layer ? layer->rect() : frameBox().toRect());
        _frameAnimation->raise();
        // A child created under a parent that is already visible stays hidden until it is shown
        // explicitly.
        _frameAnimation->show();
    }

    double _size;
    bool _animate;
    bool _ownHover = false;
    QPointer<HoverScope> _scope;
    QByteArray _frameSource;
    SharedFrames _frameStill;
    QPointer<AnimatedGifImage> _frameAnimation;
};

}  // namespace

// The callbacks keep a plain pointer to `state`, so it has to outlive the avatar.
TarvexAvatar* boundPeerAvatar(AppState& state, const QString& peerId, double size, QWidget* parent,
                              bool animate) {
    const QString name = state.peerDirectory().displayNameFor(peerId);
    TarvexAvatar::Options options;
    options.peerId = peerId;
    options.size = size;
    options.name = name;
    options.semanticLabel = name;
    options.animate = animate;
    AppState* s = &state;
    options.requestAvatar = [s](const QString& id) {
        startDetached(s->avatarProvider().loadAvatar(id.toStdString()), logs::app(u"Avatar read failed: "));
    };
    auto* avatar = new FramedAvatar(options, parent);
    const std::string key = peerId.toStdString();
    QPointer<FramedAvatar> ref(avatar);
    state.avatarProvider().observe(avatar, [ref, key](const AvatarMap& avatars) {
        if (!ref) return;
        const auto it = avatars.find(key);
        // A peer without an entry keeps the picture shown so far.
        if (it == avatars.end()) return;
        // Copies the bytes, so the avatar does not depend on the map's buffer staying in place.
        ref->setAvatarBytes(QByteArray(reinterpret_cast<const char*>(it->second.data()),
                                       static_cast<qsizetype>(it->second.size())));
    });
    // The animated picture and the uploaded frame the profile names by hash, asked of the media
    // holders (and through them of the peer) when they are missing.
    struct Named {
        QString anim, frame;
        const char* shownAnim = nullptr;  // the buffer handed over last, so a repeat is skipped
    };
    // Shared because showMedia is copied into several connections, and each copy must see the
    // hashes the profile observer wrote last.
    auto named = std::make_shared<Named>();
    const auto showMedia = [ref, named, s] {
        if (!ref) return;
        const auto anim = named->anim.isEmpty() ? std::nullopt : profileAnimProvider(*s).bytesOf(named->anim);
        // Compares buffer addresses, not contents, which is cheap for large pictures. No bytes
        // gives a null pointer, so losing the animation is passed on once and then skipped.
        if (const char* buffer = anim ? anim->constData() : nullptr; buffer != named->shownAnim) {
            named->shownAnim = buffer;
            ref->setAnimatedAvatarBytes(anim);
        }
        ref->setFrameBytes(named->frame.isEmpty() ? std::nullopt
                                                  : avatarFrameProvider(*s).bytesOf(named->frame));
    };
    state.profileProvider().observe(avatar,
                                    [ref, key, named, s, peerId, showMedia](const ProfileMap& profiles) {
                                        if (!ref) return;
                                        const auto it = profiles.find(key);
                                        if (it == profiles.end()) return;
                                        const QString frame = QString::fromStdString(it->second.avatarFrame);
                                        // The id goes to the avatar as it is, while only a media
                                        // hash is kept for fetching. It is set before showMedia
                                        // because syncPlayback tests the effective id.
                                        ref->setProfileFrameId(frame);
                                        named->frame = isFrameHash(frame) ? frame : QString();
                                        const QString anim = QString::fromStdString(it->second.avatarAnim);
                                        named->anim = isProfileAnimHash(anim) ? anim : QString();
                                        if (!named->frame.isEmpty())
                                            avatarFrameProvider(*s).ensure(named->frame, peerId);
                                        if (!named->anim.isEmpty())
                                            profileAnimProvider(*s).ensure(named->anim, peerId);
                                        // Shows what is already held; bytes that arrive later come
                                        // through the `changed` connections below.
                                        showMedia();
                                    });
    // The avatar is the context object, so both connections end when it is destroyed.
    QObject::connect(&profileAnimProvider(state), &StateHolder::changed, avatar, showMedia);
    QObject::connect(&avatarFrameProvider(state), &StateHolder::changed, avatar, showMedia);
    return avatar;
}

}  // namespace tarvex
