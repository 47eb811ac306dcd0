/*
 * Builds and paints the widgets that the phone's call pages are put together from, with helpers
 * that pop a page and swap the content of a slot. Avatars and source chips look their names up in
 * the peer directory once, while they are constructed, so new participants or sources need new
 * widgets; of an avatar only the speaking outline can change later. Taps, chip choices and drags
 * go out through functions the caller passes in, which decide what they mean. CallPictureArea and
 * CallZoomView lay their children out by hand in place(), which has to run again whenever a value
 * it reads has changed.
 */
#include "ui/phone/calls/mobile_call_visuals.h"

#include <QGestureEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "app/providers/app_state.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/speaking_border.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/phone/calls/phone_call_routes.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/phone_parts.h"

namespace tarvex {

namespace {

constexpr int kControlFadeMs = 150;

// The avatar with its badges painted over its bottom corners.
class BadgedCallAvatar : public QWidget {
  public:
    // Takes over `avatar` as a child that fills the box. The badges need a child widget of their
    // own, raised above the avatar, because whatever this widget painted itself would lie
    // underneath its children.
    BadgedCallAvatar(TarvexAvatar* avatar, double size, bool muted, bool deafened, QWidget* parent)
        : QWidget(parent), _muted(muted), _deafened(deafened) {
        setFixedSize(int(size), int(size));
        avatar->setParent(this);
        avatar->setGeometry(rect());
        auto* badges = new BadgeLayer(this);
        badges->setGeometry(rect());
        badges->raise();
    }

  private:
    // Reads the flags through its owner on each paint. It covers the whole avatar, so it has to
    // let the mouse through or it would take every press meant for what lies below.
    class BadgeLayer : public QWidget {
      public:
        explicit BadgeLayer(BadgedCallAvatar* owner) : QWidget(owner), _owner(owner) {
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }

      protected:
        void paintEvent(QPaintEvent*) override {
            const TarvexTheme& theme = TarvexTheme::of(this);
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            // A 12 px white glyph with 3 px around it, on danger, outlined 2 px in the background.
            const double side = 12 + 3 * 2 + 2 * 2;
            const double radius = theme.radiusMd * 0.6;
            // The box is 22 px wide. Insetting it by 1 keeps the 2 px outline, which is centred on
            // its path, inside the box; insetting by 5 (2 of outline and 3 of padding) leaves 22 -
            // 10 = 12 px for the glyph.
            const auto badge = [&](QRectF box, ShellGlyph glyph) {
                p.setPen(QPen(theme.background, 2));
                p.setBrush(theme.danger);
                p.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
                paintShellGlyph(p, glyph, box.adjusted(5, 5, -5, -5), Qt::white);
            };
            // With an avatar of 72 px the muted badge starts at (0, 50) and the deafened one at
            // (50, 50), so both fit side by side.
            if (_owner->_muted) badge(QRectF(0, height() - side, side, side), ShellGlyph::microphoneOff);
            if (_owner->_deafened)
                badge(QRectF(width() - side, height() - side, side, side), ShellGlyph::deafen);
        }

      private:
        BadgedCallAvatar* _owner;
    };
    bool _muted;
    bool _deafened;
};

}  // namespace

QString callPersonName(AppState& state, const QString& peerId) {
    PeerDirectory& directory = state.peerDirectory();
    return directory.displayNameFor(directory.identityOf(peerId));
}

// ---- pages ----

void popCallPage(QWidget* page, bool later) {
    // A deferred pop runs after the current event, by which time the page may be gone; the guard
    // then reads null and nothing is popped.
    QPointer<QWidget> guard(page);
    const auto pop = [guard] {
        MobileNavigator* navigator = guard ? phoneNavigatorOf(guard) : nullptr;
        // pop() takes no page, so the check on top() is what ties it to this one: a page that has
        // another above it stays, and so does the one above.
        if (navigator && navigator->top() == guard) navigator->pop();
    };
    if (later)
        QTimer::singleShot(0, page, pop);
    else
        pop();
}

// The bar comes back without a parent, so the caller has to place it in a layout. It adopts
// `statusLine`, and `objectPrefix` sets the object names of the button and the title apart from
// those of other bars.
CallTopBar callTopBar(QWidget* page, const QString& title, QWidget* statusLine, const QString& objectPrefix) {
    CallTopBar out;
    out.bar = new QWidget;
    auto* row = new QHBoxLayout(out.bar);
    row->setContentsMargins(8, 8, 12, 8);
    row->setSpacing(8);
    auto* minimise =
        new GlyphButton(ShellGlyph::chevronDown, QStringLiteral("Minimize"), QSize(36, 36), 24, out.bar);
    minimise->setObjectName(objectPrefix + QStringLiteral("Minimize"));
    minimise->setAccessibleName(QStringLiteral("Minimize"));
    // `page` is the context of the connection, so the captured pointer is not used once the page
    // is destroyed.
    QObject::connect(minimise, &GlyphButton::clicked, page, [page] { popCallPage(page); });
    out.minimise = minimise;
    row->addWidget(minimise);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    QLabel* name =
        phoneLabel(title, TarvexTypography::body().withWeight(600), &TarvexTheme::textPrimary, out.bar);
    name->setObjectName(objectPrefix + QStringLiteral("Title"));
    // An explicit minimum takes the place of the label's own minimum hint in the layout, so a long
    // title can shrink instead of pushing the bar wider than the page.
    name->setMinimumWidth(1);
    lines->addWidget(name);
    statusLine->setParent(out.bar);
    lines->addWidget(statusLine);
    // The stretch gives the lines all spare width, which keeps the trailing row at the right edge
    // even while it is empty.
    row->addLayout(lines, 1);
    out.trailing = new QHBoxLayout;
    out.trailing->setSpacing(4);
    row->addLayout(out.trailing);
    return out;
}

// ---- slots and picture areas ----

QWidget* callSlotBox(QWidget* parent) {
    // The layout is made here because fillCallSlot works through box->layout() and expects one to
    // be there.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return box;
}

// Empties the box, then puts `content` in it; null leaves it empty. `content` must not be the
// widget already in the box, since that one is marked for deletion first.
void fillCallSlot(QWidget* box, QWidget* content) {
    QLayout* layout = box->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // deleteLater leaves the widget alive until control is back in the event loop, so it
            // is hidden at once; otherwise it would still be seen beside the new content.
            old->hide();
            old->deleteLater();
        }
        // takeAt hands over the layout item, and deleting the item does not delete the widget it
        // refers to, so the two are released separately.
        delete item;
    }
    if (!content) return;
    layout->addWidget(content);
    // Shown now rather than when the layout gets to it, so the new content is there at once.
    content->show();
}

// Runs on each resize, and whoever sets one of the pointers or `ownOffset` has to call it as well.
// Pointers left null are skipped.
void CallPictureArea::place() {
    if (main) main->setGeometry(rect());
    if (ring) ring->setGeometry(rect());
    // The offset counts leftwards and upwards from the bottom right corner: in an area of 400 x
    // 300 with an offset of (12, 12) the picture's top left is at (298, 168).
    if (own)
        own->setGeometry(int(width() - ownOffset.x() - 90), int(height() - ownOffset.y() - 120), 90, 120);
    if (switcher) {
        // At least 12 px stay free on either side: in a width of 400 a strip that wants 500 gets
        // 376 and starts at 12, while one that wants 200 starts at 100.
        const int w = std::min(width() - 24, switcher->sizeHint().width());
        switcher->setGeometry((width() - w) / 2, 8, w, switcher->sizeHint().height());
    }
    // The order of the two calls matters: the switcher is raised last, so its chips stay reachable
    // when the own picture is dragged under them.
    if (own) own->raise();
    if (switcher) switcher->raise();
}

void CallPictureArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), TarvexTheme::of(this).surfaceAlt);
}

// Adopts the picture and makes it transparent for the mouse, so that presses and moves over it
// arrive here, where panning is worked out.
CallZoomView::CallZoomView(QWidget* picture, QWidget* parent) : QWidget(parent), _picture(picture) {
    setObjectName(QStringLiteral("mobileCallZoomView"));
    picture->setParent(this);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    grabGesture(Qt::PinchGesture);
}

// Keeps the box covered by the picture. At 2 in a box 400 wide the picture is 800 wide and its
// left edge may lie from -400 to 0; at 1 the only value left is 0. The lower bound must not exceed
// the upper one, which holds because the scale is never below 1.
void CallZoomView::place() {
    const QSizeF size = QSizeF(this->size()) * _scale;
    _offset.setX(std::clamp(_offset.x(), width() - size.width(), 0.0));
    _offset.setY(std::clamp(_offset.y(), height() - size.height(), 0.0));
    _picture->setGeometry(QRectF(_offset, size).toRect());
}

// `around` is in this widget's coordinates. Going from 1 to 2 around x = 100 with the offset at 0
// gives 100 - 100 * 2 = -100, and the picture's point 100, now at 200 within it, is still seen at
// 100. The ratio uses the limited scale, so a zoom beyond 4 moves nothing.
void CallZoomView::zoomTo(double scale, QPointF around) {
    const double next = std::clamp(scale, 1.0, 4.0);
    // The point under the fingers stays where it is.
    _offset = around - (around - _offset) * (next / _scale);
    // Stored only after the offset is worked out, which needs the old scale. place() then pulls
    // the offset back within its bounds, so near an edge the point may shift after all.
    _scale = next;
    place();
}

// Gestures have no handler of their own in QWidget and arrive here. Each pinch event multiplies
// the present scale by its own step, and its centre is mapped to local coordinates for zoomTo.
// Other events go on to the base class, which calls the handlers below.
bool CallZoomView::event(QEvent* event) {
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            zoomTo(_scale * pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint()));
            return true;
        }
    }
    return QWidget::event(event);
}

void CallZoomView::wheelEvent(QWheelEvent* event) {
    // Without Ctrl the base class ignores the event, so it goes on to the parent.
    if (!(event->modifiers() & Qt::ControlModifier)) return QWidget::wheelEvent(event);
    // 1.25 and 0.8 are reciprocal, so a step in followed by a step out returns to the same scale,
    // unless a limit cut one of them short.
    zoomTo(_scale * (event->angleDelta().y() > 0 ? 1.25 : 0.8), event->position());
}

void CallZoomView::mousePressEvent(QMouseEvent* event) {
    // At 1 the drag belongs to the page (a drag down minimises it).
    if (_scale <= 1) return QWidget::mousePressEvent(event);
    _last = event->position();
    event->accept();
}

void CallZoomView::mouseMoveEvent(QMouseEvent* event) {
    if (_scale <= 1) return QWidget::mouseMoveEvent(event);
    // The offset may overshoot here, as place() limits it. `_last` follows the pointer regardless,
    // so turning back at an edge moves the picture at once instead of first making up the excess.
    _offset += event->position() - _last;
    _last = event->position();
    place();
}

CallOwnPicture::CallOwnPicture(std::function<void(QPointF)> onDrag, QWidget* parent)
    : QWidget(parent), _onDrag(std::move(onDrag)) {
    setObjectName(QStringLiteral("mobileCallOwnPicture"));
    setCursor(Qt::OpenHandCursor);
}

void CallOwnPicture::mousePressEvent(QMouseEvent* event) {
    // Global positions are used because the widget moves along with the drag; a local position
    // would change with the widget itself and distort the next difference.
    _last = event->globalPosition();
    event->accept();
}

void CallOwnPicture::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->globalPosition();
    // Called without a check, so `onDrag` must not be empty. Movements are positive to the right
    // and down, whereas CallPictureArea::ownOffset grows to the left and up, so a caller that
    // feeds one into the other has to subtract.
    _onDrag(at - _last);
    _last = at;
}

void CallOwnPicture::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.border, 1));
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// ---- glyph ----

CallGlyphView::CallGlyphView(ShellGlyph glyph, double size, ThemeInk ink, QWidget* parent)
    : QWidget(parent), _glyph(glyph), _ink(std::move(ink)) {
    // Rounded up, so that a fractional size does not cut the glyph: 17.5 gives a box of 18.
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

CallGlyphView::CallGlyphView(ShellGlyph glyph, double size, const QColor& color, QWidget* parent)
    : CallGlyphView(glyph, size, ThemeInk::fixed(color), parent) {}

QColor CallGlyphView::color() const {
    return _ink.resolve(TarvexTheme::of(this));
}

void CallGlyphView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintShellGlyph(p, _glyph, QRectF(rect()), color());
}

// ---- control button ----

MobileControlButton::MobileControlButton(Look look, std::function<void()> onTap,
                                         std::function<void()> onLongPress, QString label, QWidget* parent)
    : QWidget(parent),
      _look(std::move(look)),
      _onTap(std::move(onTap)),
      _onLongPress(std::move(onLongPress)) {
    // sizeHint reads `_look`, which the initialiser list has already filled.
    setFixedSize(sizeHint());
    setAccessibleName(label);
    setToolTip(label);
    // An empty `onTap` is what makes a control disabled. It is decided here for good, so enabling
    // a control means building a new one.
    setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(_onTap ? Qt::StrongFocus : Qt::NoFocus);
    // A control made disabled fades to its resting opacity.
    if (!_onTap) {
        auto* fade = new QVariantAnimation(this);
        fade->setDuration(kControlFadeMs);
        fade->setStartValue(1.0);
        fade->setEndValue(0.4);
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _opacity = v.toDouble();
            update();
        });
        // The resting value is set first; the steps of the animation then overwrite it and end on
        // the same 0.4.
        _opacity = 0.4;
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    _hold.setSingleShot(true);
    _hold.setInterval(TarvexPressable::kLongPressMs);
    // Once the hold has run out, `_held` makes the release that follows do nothing, so a press
    // leads to either the long press or the tap, not both.
    connect(&_hold, &QTimer::timeout, this, [this] {
        _held = true;
        if (_onLongPress) _onLongPress();
    });
}

QSize MobileControlButton::sizeHint() const {
    const int side = int(std::ceil(_look.diameter));
    return {side, side};
}

// The opacity covers circle and glyph alike. With the default look the glyph's corner is at (46 -
// 21) / 2 = 12.5 on both axes.
void MobileControlButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(_opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(_look.background);
    p.drawEllipse(QRectF(rect()));
    const double s = _look.iconSize;
    paintShellGlyph(p, _look.icon, QRectF((width() - s) / 2, (height() - s) / 2, s, s), _look.iconColor);
}

void MobileControlButton::mousePressEvent(QMouseEvent* event) {
    // A disabled control, or another mouse button, leaves the press to the base class, which
    // passes it on to the parent. A long press therefore needs a tap action too.
    if (!_onTap || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    _held = false;
    if (_onLongPress) _hold.start();
    event->accept();
}

void MobileControlButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!_onTap || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // Stopped before anything else, so a short press cannot turn into a long one after the finger
    // has lifted. A release outside the square of the button cancels the tap.
    _hold.stop();
    if (_held || !rect().contains(event->position().toPoint())) return;
    // The tap may rebuild the page that holds this button.
    const auto tap = _onTap;
    // The local copy keeps the function alive while it runs, even if the button is destroyed
    // meanwhile, and no member is touched after it.
    tap();
}

// The colours are taken from `theme` now and kept as fixed values, unlike those of CallGlyphView,
// so a change of theme needs a new look.
MobileControlButton::Look callControlLook(ShellGlyph icon, bool lit, const QColor& litColor,
                                          const TarvexTheme& theme, double diameter, double iconSize) {
    return {.icon = icon,
            .iconSize = iconSize,
            .diameter = diameter,
            .iconColor = lit ? litColor : theme.textPrimary,
            .background = lit ? withAlpha(litColor, 0.15) : theme.surfaceAlt};
}

// ---- speaking avatar ----

MobileSpeakingAvatar::MobileSpeakingAvatar(AppState& state, const QString& peerId, double size, bool speaking,
                                           bool muted, bool deafened, QWidget* parent)
    : QWidget(parent), _muted(muted), _deafened(deafened) {
    setObjectName(QStringLiteral("mobileSpeakingAvatar"));
    const QString person = state.peerDirectory().identityOf(peerId);
    const QString own = state.identityProvider().state().ownId();
    const QString device = state.voiceChannelProvider().localPeerId();
    // The participant may be listed under the own identity or under the id of this device, so both
    // are compared, with `peerId` as it came and not with `person`.
    _own = peerId == own || (!device.isEmpty() && peerId == device);
    const QString name = state.peerDirectory().displayNameFor(person);
    _caption = _own ? QStringLiteral("You") : name;
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* avatar = new TarvexAvatar({.peerId = person, .size = size, .semanticLabel = name, .name = name});
    auto* badged = new BadgedCallAvatar(avatar, size, muted, deafened, nullptr);
    const SpeakingBorder::Options ring{
        .borderWidth = 3, .glowBlur = 16, .glowSpread = 2, .gap = 4, .cornerRadius = theme.radiusMd + 4};
    _border = new SpeakingBorder(speaking, badged, ring, this);
    column->addWidget(_border, 0, Qt::AlignHCenter);
    auto* label =
        phoneLabel(_caption, TarvexTypography::caption().withWeight(500), &TarvexTheme::textSecondary, this);
    label->setObjectName(QStringLiteral("mobileSpeakingAvatarName"));
    label->setAlignment(Qt::AlignHCenter);
    label->setMaximumWidth(int(size) + 24);
    // Shortened with the label's own font to the width just set as its maximum, 96 px for an
    // avatar of 72. `_caption` keeps the full text for caption().
    label->setText(label->fontMetrics().elidedText(_caption, Qt::ElideRight, int(size) + 24));
    column->addWidget(label, 0, Qt::AlignHCenter);
}

void MobileSpeakingAvatar::setSpeaking(bool speaking) {
    _border->setSpeaking(speaking);
}

// ---- cluster ----

MobileClusteredAvatars::MobileClusteredAvatars(AppState& state, const QStringList& participants,
                                               const QSet<QString>& speaking, const QSet<QString>& muted,
                                               const QSet<QString>& deafened, QWidget* parent)
    : QWidget(parent),
      _participants(participants),
      _rows(avatarClusterRows(int(participants.size()))),
      _size(avatarClusterSize(int(participants.size()))) {
    // The counts in `_rows` must add up to the number of participants, because the loops below
    // index the list by them.
    setObjectName(QStringLiteral("mobileClusteredAvatars"));
    const int gap = int(_size / 4);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(gap);
    // Runs on across the rows: with rows of 3 and 2 the first takes participants 0 to 2 and the
    // second 3 and 4. The stretch on both sides of a row centres a shorter one.
    int next = 0;
    for (int count : _rows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(gap);
        row->addStretch(1);
        for (int i = 0; i < count; ++i, ++next) {
            const QString& id = participants[next];
            auto* avatar = new MobileSpeakingAvatar(state, id, _size, speaking.contains(id),
                                                    muted.contains(id), deafened.contains(id), this);
            _avatars << avatar;
            row->addWidget(avatar);
        }
        row->addStretch(1);
        column->addLayout(row);
    }
}

void MobileClusteredAvatars::setSpeaking(const QSet<QString>& speaking) {
    // Avatars were appended in the order of `_participants`, so the same index names the same
    // person in both lists.
    for (int i = 0; i < _avatars.size(); ++i) _avatars[i]->setSpeaking(speaking.contains(_participants[i]));
}

// ---- source switch pill ----

MobileSourceSwitchPill::MobileSourceSwitchPill(AppState& state, const QList<VideoSource>& sources,
                                               const std::optional<VideoSource>& selected,
                                               const QString& ownPeerId,
                                               std::function<void(const VideoSource&)> onSelect,
                                               const QSet<QString>& unwatched, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("mobileSourceSwitchPill"));
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* strip = new QWidget(scroll);
    strip->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // One function shared by all chips, as it can be moved from `onSelect` only once. It is called
    // unchecked, so it must not be empty.
    auto shared = std::make_shared<std::function<void(const VideoSource&)>>(std::move(onSelect));
    for (const VideoSource& source : sources) {
        const bool isSelected = selected && *selected == source;
        // `unwatched` holds peer ids, not sources, so the kind is tested too: the camera of a peer
        // whose screen is unwatched keeps its camera glyph.
        const bool isUnwatched = source.kind == QLatin1String("screen") && unwatched.contains(source.peerId);
        const bool own = source.peerId == ownPeerId;
        const QString person = state.peerDirectory().identityOf(source.peerId);
        const QString name = state.peerDirectory().displayNameFor(person);
        auto* content = new QWidget;
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(8, 4, 10, 4);
        line->setSpacing(6);
        const ThemeSlot tint = isSelected ? &TarvexTheme::accent : &TarvexTheme::textSecondary;
        const ShellGlyph glyph = isUnwatched                              ? ShellGlyph::share
                                 : source.kind == QLatin1String("screen") ? ShellGlyph::screen
                                                                          : ShellGlyph::camera;
        line->addWidget(new CallGlyphView(glyph, 12, tint, content));
        line->addWidget(new TarvexAvatar({.peerId = person, .size = 18, .name = name}, content));
        const TextStyle style = TarvexTypography::caption().withSize(12).withWeight(isSelected ? 600 : 400);
        line->addWidget(phoneLabel(own ? QStringLiteral("You") : name, style,
                                   isSelected ? &TarvexTheme::textPrimary : &TarvexTheme::textSecondary,
                                   content));
        // The tap holds a copy of its source, so the chip does not depend on the caller's list
        // after construction. Only the selected chip gets a resting colour.
        auto* chip = new TarvexPressable(
            content,
            {.onTap = [shared, source] { (*shared)(source); },
             .cornerRadius = 999,
             .restColor = isSelected ? std::optional<QColor>(theme.accentMuted) : std::nullopt,
             .semanticLabel = sourceChipLabel(source, own, isUnwatched, name)},
            strip);
        chip->setObjectName(QStringLiteral("mobileSourceChip"));
        chip->setAccessibleName(sourceChipLabel(source, own, isUnwatched, name));
        row->addSpacing(4);
        row->addWidget(chip);
        row->addSpacing(4);
        _chips << chip;
    }
    row->addStretch(1);
    scroll->setWidget(strip);
    // Measured once all chips are in the strip, since its height comes from them. With the margins
    // of 4 above and below, a strip of 26 makes a pill of 34.
    scroll->setFixedHeight(strip->sizeHint().height());
    outer->addWidget(scroll);
}

void MobileSourceSwitchPill::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(theme.border, 0.5), 1));
    p.setBrush(withAlpha(theme.surface, 0.9));
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height as radius makes the ends round: at a height of 34 the box is 33 and the
    // radius 16.5.
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

}  // namespace tarvex
