#include "peer_avatar.h"

#include <QPainter>
#include <QPointer>
#include <cmath>
#include <memory>

#include "core/providers/app_state.h"
#include "core/providers/people/people_holders.h"
#include "core/providers/base/detached_task.h"
#include "theme/kit_scale.h"
#include "ui/components/tarvex_avatar.h"

namespace tarvex {

namespace {

// The avatar with the still of an uploaded frame (a media hash) painted over its picture, fitted
// inside the avatar's square. Frames come from peers, so they are decoded off the UI thread under
// the frame cache's size and frame limits.
class FramedAvatar : public TarvexAvatar {
  public:
    FramedAvatar(const Options& options, QWidget* parent)
        : TarvexAvatar(options, parent), _size(options.size) {}

    void setFrameBytes(std::optional<QByteArray> bytes) {
        const QByteArray source = bytes.value_or(QByteArray());
        if (source == _frameSource) return;
        _frameSource = source;
        _frameStill.reset();
        update();
        if (source.isEmpty()) return;
        QPointer<FramedAvatar> self(this);
        const double px = std::ceil(KitScale::px(_size) * devicePixelRatioF());
        AnimatedFrameCache::instance().decode(source, QSize(int(px), int(px)), true,
                                              [self, source](SharedFrames frames) {
                                                  if (!self || self->_frameSource != source) return;
                                                  self->_frameStill = frames;
                                                  self->update();
                                              });
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        TarvexAvatar::paintEvent(event);
        if (!isFrameHash(effectiveFrameId()) || !_frameStill || _frameStill->frames.isEmpty()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double side = KitScale::px(_size);
        const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
        AnimatedGifImage::paintFitted(p, _frameStill->frames.first().image, box, BoxFit::contain);
    }

  private:
    double _size;
    QByteArray _frameSource;
    SharedFrames _frameStill;
};

}  // namespace

TarvexAvatar* boundPeerAvatar(AppState& state, const QString& peerId, double size, QWidget* parent) {
    const QString name = state.peerDirectory().displayNameFor(peerId);
    TarvexAvatar::Options options;
    options.peerId = peerId;
    options.size = size;
    options.name = name;
    options.semanticLabel = name;
    AppState* s = &state;
    options.requestAvatar = [s](const QString& id) {
        startDetached(s->avatarProvider().loadAvatar(id.toStdString()), "[TARVEX] Avatar read failed: ");
    };
    auto* avatar = new FramedAvatar(options, parent);
    const std::string key = peerId.toStdString();
    QPointer<FramedAvatar> ref(avatar);
    state.avatarProvider().observe(avatar, [ref, key](const AvatarMap& avatars) {
        if (!ref) return;
        const auto it = avatars.find(key);
        if (it == avatars.end()) return;
        ref->setAvatarBytes(QByteArray(reinterpret_cast<const char*>(it->second.data()),
                                       static_cast<qsizetype>(it->second.size())));
    });
    // The animated picture and the uploaded frame the profile names by hash, asked of the media
    // holders (and through them of the peer) when they are missing.
    struct Named {
        QString anim, frame;
        const char* shownAnim = nullptr;  // the buffer handed over last, so a repeat is skipped
    };
    auto named = std::make_shared<Named>();
    const auto showMedia = [ref, named, s] {
        if (!ref) return;
        const auto anim = named->anim.isEmpty() ? std::nullopt : profileAnimProvider(*s).bytesOf(named->anim);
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
                                        ref->setProfileFrameId(frame);
                                        named->frame = isFrameHash(frame) ? frame : QString();
                                        const QString anim = QString::fromStdString(it->second.avatarAnim);
                                        named->anim = isProfileAnimHash(anim) ? anim : QString();
                                        if (!named->frame.isEmpty())
                                            avatarFrameProvider(*s).ensure(named->frame, peerId);
                                        if (!named->anim.isEmpty())
                                            profileAnimProvider(*s).ensure(named->anim, peerId);
                                        showMedia();
                                    });
    QObject::connect(&profileAnimProvider(state), &StateHolder::changed, avatar, showMedia);
    QObject::connect(&avatarFrameProvider(state), &StateHolder::changed, avatar, showMedia);
    return avatar;
}

}  // namespace tarvex
