/*
 * Connects the picture holders of AppState to what shows them, in two ways. Avatar and icon
 * widgets are bound once and then handed new bytes by observers. Code that paints by itself pulls
 * instead: paintPerson or paintServer looks up the bytes, stillOf returns the decoded picture of
 * the wanted size or starts decoding it, and the changed signal asks for another paint when it is
 * ready. Both ways share one PictureBinding per AppState; the static painters reach it through
 * current, so `of` must have run before they can draw.
 */
#include "picture_binding.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>
#include <cmath>
#include <functional>
#include <memory>

#include "animated_frame_cache.h"
#include "animated_gif_image.h"
#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "app/providers/people/people_holders.h"
#include "server_icon_image.h"
#include "tarvex/log_area.h"
#include "tarvex_avatar.h"

namespace tarvex {

namespace {

// The binding the static painters use. It becomes null when that binding is destroyed, and the
// next call of `of` fills it again.
QPointer<PictureBinding> gCurrent;

QByteArray bytesOfWire(const wire::Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The media hash a profile names, or empty when it names none (or something that is no hash).
QString namedHash(const std::string& text) {
    const QString hash = QString::fromStdString(text);
    return isProfileMediaHash(hash) ? hash : QString();
}

constexpr char kBoundProperty[] = "tarvexPictureBound";
constexpr qsizetype kMaxStills = 512;

}  // namespace

// The state becomes the parent, which is how `of` finds the binding again and what ends its life.
// Guest mode is among the holders because its icons and banners are the last choice of
// serverIconBytes and serverBanner.
PictureBinding::PictureBinding(AppState& state) : QObject(&state), _state(state) {
    // Painted views repaint when anything they may show changes; each looks up its own entry.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &state.avatarProvider(), &state.profileProvider(), &profileAnimProvider(state),
             &state.serverAvatarProvider(), &state.serverAvatarAnimProvider(), &state.serverBannerProvider(),
             &state.guestModeProvider(), &avatarFrameProvider(state)})
        connect(holder, &StateHolder::changed, this, &PictureBinding::changed);
}

PictureBinding::~PictureBinding() = default;

PictureBinding& PictureBinding::of(AppState& state) {
    auto* binding = state.findChild<PictureBinding*>(QString(), Qt::FindDirectChildrenOnly);
    if (!binding) binding = new PictureBinding(state);
    // The first binding stays current while it lives, even when `of` is called for another state.
    if (!gCurrent) gCurrent = binding;
    return *binding;
}

PictureBinding* PictureBinding::current() {
    return gCurrent.data();
}

void PictureBinding::bindAvatar(TarvexAvatar* avatar) {
    // A second call would add the observers again. The mark is also set on an avatar with an empty
    // id, so binding it later has no effect.
    if (!avatar || avatar->property(kBoundProperty).toBool()) return;
    avatar->setProperty(kBoundProperty, true);
    const QString peerId = avatar->peerId();
    if (peerId.isEmpty()) return;
    AppState* s = &_state;
    avatar->setAvatarRequest([s](const QString& id) {
        startDetached(s->avatarProvider().loadAvatar(id.toStdString()), logs::app(u"Avatar read failed: "));
    });
    const std::string key = peerId.toStdString();
    QPointer<TarvexAvatar> ref(avatar);
    // While a changed picture is read again the previous one stays; one the person removed goes.
    _state.avatarProvider().observe(avatar, [ref, key, s](const AvatarMap& avatars) {
        if (!ref) return;
        if (const auto it = avatars.find(key); it != avatars.end())
            ref->setAvatarBytes(bytesOfWire(it->second));
        else if (s->avatarProvider().isMissing(key))
            ref->setAvatarBytes(std::nullopt);
    });
    // The animated picture and the uploaded frame the profile names by hash, asked of the media
    // holders (and through them of the peer) when they are missing.
    struct Named {
        QString anim, frame;
        const char* shownAnim = nullptr;  // the buffer handed over last, so a repeat is skipped
    };
    // Shared by the profile observer, which writes the names, and by showMedia, which runs again
    // whenever either media holder changes.
    auto named = std::make_shared<Named>();
    const auto showMedia = [ref, named, s] {
        if (!ref) return;
        const auto anim = named->anim.isEmpty() ? std::nullopt : profileAnimProvider(*s).bytesOf(named->anim);
        // The pointers are compared as identities and not read through: the same buffer is not
        // handed over twice, and null after a non-null one takes the animation away.
        if (const char* buffer = anim ? anim->constData() : nullptr; buffer != named->shownAnim) {
            named->shownAnim = buffer;
            ref->setAnimatedAvatarBytes(anim);
        }
        ref->setFrameBytes(named->frame.isEmpty() ? std::nullopt
                                                  : avatarFrameProvider(*s).bytesOf(named->frame));
    };
    _state.profileProvider().observe(avatar,
                                     [ref, key, named, s, peerId, showMedia](const ProfileMap& profiles) {
                                         if (!ref) return;
                                         const auto it = profiles.find(key);
                                         if (it == profiles.end()) return;
                                         const QString frame = QString::fromStdString(it->second.avatarFrame);
                                         ref->setProfileFrameId(frame);
                                         // A frame the view names in place of the profile's is the one whose
                                         // picture is shown.
                                         const QString shown = ref->frameOverride().value_or(frame);
                                         // A frame id that is no hash has no bytes to fetch; the
                                         // empty name makes showMedia clear the uploaded picture.
                                         named->frame = isFrameHash(shown) ? shown : QString();
                                         named->anim = namedHash(it->second.avatarAnim);
                                         if (!named->frame.isEmpty())
                                             avatarFrameProvider(*s).ensure(named->frame, peerId);
                                         if (!named->anim.isEmpty())
                                             profileAnimProvider(*s).ensure(named->anim, peerId);
                                         showMedia();
                                     });
    // The avatar is the context object, so both connections end with it.
    connect(&profileAnimProvider(_state), &StateHolder::changed, avatar, showMedia);
    connect(&avatarFrameProvider(_state), &StateHolder::changed, avatar, showMedia);
}

void PictureBinding::bindServerIcon(ServerIconImage* icon) {
    if (!icon || icon->property(kBoundProperty).toBool()) return;
    icon->setProperty(kBoundProperty, true);
    const QString serverId = icon->serverId();
    if (serverId.isEmpty()) return;
    const std::string key = serverId.toStdString();
    QPointer<ServerIconImage> ref(icon);
    _state.serverAvatarProvider().observe(icon, [ref, key](const ServerAvatarNotifier::Map& stills) {
        if (!ref) return;
        const auto it = stills.find(key);
        // Unlike a person's avatar, an icon with no entry is cleared at once, without waiting for
        // a new read.
        ref->setStillBytes(it == stills.end() ? std::nullopt : std::optional(bytesOfWire(it->second)));
    });
    _state.serverAvatarAnimProvider().observe(icon, [ref, key](const ServerAvatarAnimNotifier::Map& anims) {
        if (!ref) return;
        const auto it = anims.find(key);
        ref->setAnimatedBytes(it == anims.end() ? std::nullopt
                                                : std::optional(bytesOfWire(it->second.bytes)));
    });
    requestServer(serverId);
}

// Prefers the animated picture the profile names. Until its bytes arrive the plain avatar stands
// in; when that is absent too, a read is requested and the empty result makes personStill return a
// null image.
QByteArray PictureBinding::personBytes(const QString& peerId) {
    const std::string key = peerId.toStdString();
    const auto& profiles = _state.profileProvider().state();
    if (const auto it = profiles.find(key); it != profiles.end()) {
        const QString anim = namedHash(it->second.avatarAnim);
        if (!anim.isEmpty()) {
            profileAnimProvider(_state).ensure(anim, peerId);
            if (const auto bytes = profileAnimProvider(_state).bytesOf(anim)) return *bytes;
        }
    }
    const auto& avatars = _state.avatarProvider().state();
    if (const auto it = avatars.find(key); it != avatars.end()) return bytesOfWire(it->second);
    requestPerson(peerId);
    return {};
}

// The order of choice is the animated icon, the still one, then the guest icon. The request comes
// first but runs later from the event loop, so this call answers from what is held now.
QByteArray PictureBinding::serverIconBytes(const QString& serverId) {
    requestServer(serverId);
    const std::string key = serverId.toStdString();
    const auto& anims = _state.serverAvatarAnimProvider().state();
    if (const auto it = anims.find(key); it != anims.end()) return bytesOfWire(it->second.bytes);
    const auto& stills = _state.serverAvatarProvider().state();
    if (const auto it = stills.find(key); it != stills.end()) return bytesOfWire(it->second);
    // A public server read as a guest: the icon its channel list came with.
    const auto& guest = _state.guestModeProvider().state().avatars;
    const auto it = guest.find(serverId);
    return it == guest.end() ? QByteArray() : it->second;
}

QByteArray PictureBinding::serverBanner(const QString& serverId) {
    requestServer(serverId);
    const auto& banners = _state.serverBannerProvider().state();
    if (const auto it = banners.find(serverId.toStdString()); it != banners.end())
        return bytesOfWire(it->second.bytes);
    const auto& guest = _state.guestModeProvider().state().banners;
    const auto it = guest.find(serverId);
    return it == guest.end() ? QByteArray() : it->second;
}

QImage PictureBinding::personStill(const QString& peerId, int side) {
    if (peerId.isEmpty()) return {};
    // The side is part of the key, so each size is decoded on its own: side 48 and id abc give
    // p:48:abc. The id goes in last, so a percent sign in it is not taken for a place marker.
    return stillOf(QStringLiteral("p:%1:%2").arg(side).arg(peerId), personBytes(peerId), side);
}

QImage PictureBinding::serverStill(const QString& serverId, int side) {
    if (serverId.isEmpty()) return {};
    return stillOf(QStringLiteral("s:%1:%2").arg(side).arg(serverId), serverIconBytes(serverId), side);
}

// Returns at once with what is there: the picture for these bytes, the previous one while new
// bytes are decoded, or a null image for a new key. The decode's callback stores the result and
// emits changed, and the repaint that follows finds the source equal and takes the image.
QImage PictureBinding::stillOf(const QString& key, const QByteArray& bytes, int side) {
    if (bytes.isEmpty()) {
        _stills.remove(key);
        return {};
    }
    // Bounded however many people and servers scroll past: past the cap the stills are decoded again
    // as they are painted.
    if (_stills.size() >= kMaxStills && !_stills.contains(key)) _stills.clear();
    // Taken after the clearing above, which would leave the reference dangling.
    Still& still = _stills[key];
    // Compares content, not buffers, since bytesOfWire builds a new array on each call. A new
    // entry has an empty source and so always differs. The source is recorded before the decode
    // starts, so repaints in the meantime do not start it again.
    if (still.source != bytes) {
        // Pictures come from peers: decoded off this thread under the frame cache's limits. The
        // previous picture stays until the new one is ready.
        still.source = bytes;
        QPointer<PictureBinding> self(this);
        AnimatedFrameCache::instance().decode(
            bytes, QSize(side, side), true, [self, key, bytes](SharedFrames frames) {
                if (!self) return;
                const auto it = self->_stills.find(key);
                // The cache may have been cleared, or newer bytes set, while this decode ran; its
                // result is then dropped.
                if (it == self->_stills.end() || it->source != bytes) return;
                // A failed decode stores a null image under the same source, so it is not tried
                // again until the bytes change or the entry is dropped.
                it->image = frames && !frames->frames.isEmpty() ? frames->frames.first().image : QImage();
                emit self->changed();
            });
    }
    return still.image;
}

void PictureBinding::requestPerson(const QString& peerId) {
    AvatarNotifier& avatars = _state.avatarProvider();
    const std::string key = peerId.toStdString();
    // Repaints ask again and again, so a read under way or a person known to have no picture ends
    // the request here.
    if (avatars.isLoading(key) || avatars.isMissing(key)) return;
    // Painting must not change a holder, so the read starts from the event loop.
    QPointer<PictureBinding> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, key] {
            if (self)
                startDetached(self->_state.avatarProvider().loadAvatar(key),
                              logs::app(u"Avatar read failed: "));
        },
        Qt::QueuedConnection);
}

void PictureBinding::requestFrame(const QString& hash, const QString& peerId) {
    // Each hash is requested once in the binding's life, with the person first seen wearing it.
    // Marking it before the queued call keeps further paints from queueing more.
    if (_askedFrames.contains(hash)) return;
    _askedFrames.insert(hash);
    // Painting must not change a holder, so the request starts from the event loop.
    QPointer<PictureBinding> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, hash, peerId] {
            if (self) avatarFrameProvider(self->_state).ensure(hash, peerId);
        },
        Qt::QueuedConnection);
}

void PictureBinding::requestServer(const QString& serverId) {
    // Servers' pictures load at start-up and with every change of the server; one that was not
    // there then (a server joined since) is read once here.
    if (_askedServers.contains(serverId)) return;
    _askedServers.insert(serverId);
    QPointer<PictureBinding> self(this);
    const std::string key = serverId.toStdString();
    QMetaObject::invokeMethod(
        this,
        [self, key] {
            if (!self) return;
            startDetached(self->_state.serverAvatarProvider().loadAvatar(key));
            startDetached(self->_state.serverAvatarAnimProvider().loadAnim(key));
            startDetached(self->_state.serverBannerProvider().loadBanner(key));
        },
        Qt::QueuedConnection);
}

namespace {

// Returns false when nothing was drawn, be it for want of a binding, an empty box or a picture not
// decoded yet, so a caller can paint something else in its place.
bool paintStill(QPainter& painter, const QRectF& box, double radius,
                const std::function<QImage(PictureBinding&, int side)>& still) {
    PictureBinding* binding = PictureBinding::current();
    if (!binding || box.isEmpty()) return false;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The absolute value covers a mirrored painter, and the floor keeps a scale of zero from
    // asking for a side of 0. A box 32 wide at a scale of 1.25 and a pixel ratio of 2 needs 80 px.
    const double scale = std::max(std::abs(painter.worldTransform().m11()), 0.01);
    const QImage picture = still(*binding, int(std::ceil(box.width() * scale * ratio)));
    if (picture.isNull()) return false;
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(clip, Qt::IntersectClip);
    AnimatedGifImage::paintFitted(painter, picture, box, BoxFit::cover);
    painter.restore();
    return true;
}

}  // namespace

bool PictureBinding::paintPerson(QPainter& painter, const QRectF& box, double radius, const QString& peerId) {
    return paintStill(painter, box, radius,
                      [&](PictureBinding& b, int side) { return b.personStill(peerId, side); });
}

bool PictureBinding::paintServer(QPainter& painter, const QRectF& box, double radius,
                                 const QString& serverId) {
    return paintStill(painter, box, radius,
                      [&](PictureBinding& b, int side) { return b.serverStill(serverId, side); });
}

// Draws the frame the person's profile names: a built-in one is painted directly, an uploaded one
// is named by its hash and goes through the still cache. While its bytes or the decoded image are
// missing nothing is drawn, and a widget connected to the changed signal tries again.
void PictureBinding::paintPersonFrame(QPainter& painter, const QRectF& box, double radius,
                                      const QString& peerId) {
    PictureBinding* binding = PictureBinding::current();
    if (!binding || peerId.isEmpty() || box.width() < TarvexAvatar::kMinFrameSize) return;
    const auto& profiles = binding->_state.profileProvider().state();
    const auto it = profiles.find(peerId.toStdString());
    if (it == profiles.end()) return;
    const QString frame = QString::fromStdString(it->second.avatarFrame);
    if (!TarvexAvatar::isRenderableFrame(frame)) return;
    if (!isFrameHash(frame)) {
        TarvexAvatar::paintBuiltInFrame(painter, box, frame, radius);
        return;
    }
    const auto bytes = avatarFrameProvider(binding->_state).bytesOf(frame);
    if (!bytes || bytes->isEmpty()) {
        binding->requestFrame(frame, peerId);
        return;
    }
    const QRectF square = TarvexAvatar::frameSquare(box);
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double scale = std::max(std::abs(painter.worldTransform().m11()), 0.01);
    const int side = int(std::ceil(square.width() * scale * ratio));
    // Keyed by the frame's hash, not the person, so people wearing the same frame at one size
    // share one decode.
    const QImage still = binding->stillOf(QStringLiteral("f:%1:%2").arg(side).arg(frame), *bytes, side);
    if (still.isNull()) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Contained and not clipped here, unlike the picture in paintStill, so the whole frame shows.
    AnimatedGifImage::paintFitted(painter, still, square, BoxFit::contain);
    painter.restore();
}

void PictureBinding::repaintOnChange(QWidget* widget) {
    // Without a current binding nothing is connected, so this has to come after `of`. The
    // connection ends with the widget.
    if (PictureBinding* binding = current())
        connect(binding, &PictureBinding::changed, widget, qOverload<>(&QWidget::update));
}

TarvexAvatar* boundPeerAvatar(AppState& state, const QString& peerId, double size, QWidget* parent,
                              bool animate) {
    const QString name = state.peerDirectory().displayNameFor(peerId);
    TarvexAvatar::Options options;
    options.peerId = peerId;
    options.size = size;
    options.name = name;
    options.semanticLabel = name;
    options.animate = animate;
    auto* avatar = new TarvexAvatar(options, parent);
    // The avatar must have its peer id by now, as bindAvatar reads it once.
    PictureBinding::of(state).bindAvatar(avatar);
    // The name (and with it the initials) follows the person's profile once it arrives: an avatar
    // made while only the peer id was known would keep the id's letters.
    QPointer<TarvexAvatar> ref(avatar);
    AppState* s = &state;
    state.profileProvider().observe(avatar, [ref, s, peerId](const ProfileMap&) {
        if (ref) ref->setName(s->peerDirectory().displayNameFor(peerId));
    });
    return avatar;
}

}  // namespace tarvex

#include "moc_picture_binding.cpp"
