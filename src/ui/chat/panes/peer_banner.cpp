/*
 * Shows one picture chosen from two sources: still bytes pushed by the banner holder, and animated
 * bytes looked up by a hash from the person's profile, which win when present. Each holder
 * callback updates its own source and then runs the same refresh lambda, which passes the winner
 * to showBytes. The picture is a child widget laid over the gradient that paintEvent draws.
 */
#include "peer_banner.h"

#include <QLinearGradient>
#include <QPainter>
#include <limits>

#include "app/providers/app_state.h"
#include "app/providers/people/people_holders.h"
#include "theme/color_from_id.h"
#include "ui/components/animated_gif_image.h"

namespace tarvex {

PeerBanner::PeerBanner(AppState& state, const QString& peerId, int height, QWidget* parent)
    : QWidget(parent), _state(state), _peerId(peerId), _color(bannerColorFromId(peerId)) {
    setFixedHeight(height);
    // Reads both sources when it runs, so the holders may report in any order. Until the animated
    // bytes for the hash have arrived, the still picture stands in.
    const auto refresh = [this] {
        const auto anim = _animHash.isEmpty() ? std::nullopt : profileAnimProvider(_state).bytesOf(_animHash);
        showBytes(anim ? *anim : _stillBytes);
    };
    BannerValue& banner = state.bannerProvider()(peerId.toStdString());
    banner.observe(this, [this, refresh](const AsyncValue<std::optional<wire::Bytes>>& value) {
        // Cleared first, so an absent or empty value drops the previous still picture instead of
        // keeping it.
        _stillBytes.clear();
        if (value.value && *value.value && !(*value.value)->empty()) {
            const wire::Bytes& bytes = **value.value;
            _stillBytes =
                QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        }
        refresh();
    });
    state.profileProvider().observe(this, [this, refresh](const ProfileMap& profiles) {
        const auto it = profiles.find(_peerId.toStdString());
        const QString hash = it == profiles.end() ? QString() : QString::fromStdString(it->second.bannerAnim);
        // A hash that fails the check counts as no animation, which leaves the still picture or
        // the gradient.
        _animHash = isProfileAnimHash(hash) ? hash : QString();
        if (!_animHash.isEmpty()) profileAnimProvider(_state).ensure(_animHash, _peerId);
        refresh();
    });
    // The animated bytes can arrive after the profile named them; this change is what swaps them
    // in.
    connect(&profileAnimProvider(state), &StateHolder::changed, this, refresh);
}

bool PeerBanner::hasPicture() const {
    return _picture && !_picture->hasFailed();
}

void PeerBanner::showBytes(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        // _picture is a QPointer, so the delete also nulls it: hasPicture turns false and the next
        // bytes build a new widget.
        delete _picture;
        update();
        return;
    }
    if (_picture) {
        _picture->setBytes(bytes);
        return;
    }
    AnimatedGifImage::Options options;
    options.width = std::numeric_limits<double>::infinity();
    options.height = height();
    options.fit = BoxFit::cover;
    _picture = new AnimatedGifImage(bytes, options, this);
    _picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    _picture->setGeometry(rect());
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    _picture->QWidget::show();
}

void PeerBanner::resizeEvent(QResizeEvent*) {
    if (_picture) _picture->setGeometry(rect());
}

void PeerBanner::paintEvent(QPaintEvent*) {
    // The gradient stays beneath a picture still decoding or one that failed to decode.
    QPainter p(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    QColor faded = _color;
    faded.setAlphaF(0.7);
    gradient.setColorAt(0, _color);
    gradient.setColorAt(1, faded);
    p.fillRect(rect(), gradient);
}

}  // namespace tarvex
