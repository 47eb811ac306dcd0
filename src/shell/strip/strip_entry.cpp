/*
 * Draws the entries of the strip and the bar and the gaps between them, and carries a drag from
 * one to another. Holding the left button on an entry with a payload starts the drag, and the
 * payload travels as MIME data. Entries and gaps decode it, check it on entering and again on
 * dropping, then call the function their owner supplied. dragStarted and dragFinished tell
 * StripRebuilder when a drag is running, so that the owner's rebuild waits and does not replace
 * the entry in the middle of it.
 */
#include "shell/strip/strip_entry.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include "ui/common/shell_rules.h"
#include "theme/emoji_text.h"
#include "ui/components/picture_binding.h"
#include "ui/components/tarvex_ui_scale.h"
#include "theme/color_from_id.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_tooltip.h"

namespace tarvex {

namespace {

// Drags of other kinds, such as text or files, come out as nullopt, which the handlers below treat
// as a refusal.
std::optional<StripDragData> dragOf(const QMimeData* mime) {
    if (!mime || !mime->hasFormat(kStripDragMime)) return std::nullopt;
    return StripDragData::decode(mime->data(kStripDragMime));
}

}  // namespace

// The colour comes from the id, so renaming a server does not change it. The id also stands in for
// a missing name, and it stays in the face so that paintEvent can look for a picture.
StripEntry::Face serverFace(const QString& serverId, const QString& name, double textSize) {
    StripEntry::Face face;
    face.text = initialsFromName(name.isEmpty() ? serverId : name);
    face.background = colorFromId(serverId);
    face.foreground = Qt::white;
    face.textSize = textSize;
    face.serverId = serverId;
    return face;
}

StripEntry::Face folderFace(const FolderStripItem& folder, const StripState& state) {
    StripEntry::Face face;
    face.background = TarvexTheme::applicationTheme().surfaceAlt;
    // At most four servers, to fill the two-by-two grid in paintEvent. The three lists are filled
    // together, as painting reads the same index from each.
    for (const QString& id : folder.serverIds.mid(0, 4)) {
        const QString name = state.serverName(id);
        face.folderInitials << initialsFromName(name.isEmpty() ? id : name).left(1);
        face.folderColors << colorFromId(id);
        face.folderServerIds << id;
    }
    return face;
}

StripEntry::StripEntry(Style style, Face face, QWidget* parent)
    : QWidget(parent), _style(style), _face(std::move(face)), _longPress(new QTimer(this)) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    const QSize base = _style == Style::strip ? QSize(72, 48) : QSize(44, 50);
    PanelScale::setFixedSize(this, base.width(), base.height());
    // One press starts at most one drag; the timer does not fire again while the button stays
    // down.
    _longPress->setSingleShot(true);
    _longPress->setInterval(kLongPressMs);
    connect(_longPress, &QTimer::timeout, this, &StripEntry::startDrag);
    // Only faces that stand for servers can have a picture, so glyph and letter faces need no
    // repaint when pictures change.
    if (!_face.serverId.isEmpty() || !_face.folderServerIds.isEmpty()) PictureBinding::repaintOnChange(this);
}

namespace {

// A rectangle of the scaled painting in the widget's own pixels.
QRectF onWidget(const QWidget* widget, const QRectF& r) {
    // With a scale of 1.5 the strip's face at (12, 0) with a side of 48 becomes (18, 0) with a
    // side of 72.
    const double s = PanelScale::of(widget);
    return QRectF(r.topLeft() * s, r.size() * s);
}

}  // namespace

// Repeats the base sizes from the constructor, so change them in both places.
QSize StripEntry::sizeHint() const {
    const double s = PanelScale::of(this);
    return _style == Style::strip ? QSize(qRound(72 * s), qRound(48 * s))
                                  : QSize(qRound(44 * s), qRound(50 * s));
}

// Dividing the width by the scale brings it back to base units. The strip's face then starts at 72
// - 12 - 48 = 12, the bar's at (44 - 38) / 2 = 3.
QRectF StripEntry::faceRect() const {
    // In the panel's scale, the painter being scaled by it.
    if (_style == Style::strip) return QRectF(width() / PanelScale::of(this) - 12 - 48, 0, 48, 48);
    return QRectF((width() / PanelScale::of(this) - 38) / 2.0, 2, 38, 38);
}

// Being selected outranks being hovered, and 0 means that paintEvent draws no indicator.
int StripEntry::indicatorLength() const {
    if (_style == Style::strip) return _selected ? 36 : (_hovered ? 20 : 0);
    return _selected ? 28 : (_hovered ? 16 : 0);
}

int StripEntry::faceCornerRadius() const {
    if (_style == Style::bar) return 12;
    return (_hovered || _selected) ? 16 : static_cast<int>(TarvexTheme::of(this).radiusLg);
}

void StripEntry::setSelected(bool selected) {
    _selected = selected;
    update();
}

void StripEntry::setFaceForeground(const QColor& color) {
    _face.foreground = color;
    update();
}

void StripEntry::setBadge(std::optional<QString> text) {
    _badge = std::move(text);
    update();
}

void StripEntry::setTooltip(const QString& text) {
    _tooltipText = text;
    if (!_tooltip)
        _tooltip = new TarvexTooltip(this, text);
    else
        _tooltip->setMessage(text);
    // Fills in only a missing name, so one given earlier by setSemanticLabel stays.
    if (accessibleName().isEmpty()) setAccessibleName(text);
}

void StripEntry::setSemanticLabel(const QString& text) {
    setAccessibleName(text);
}

// Accepting drops is switched on here and not in the constructor, so an entry without a rule, like
// Home, gets no drag events.
void StripEntry::setDropRule(std::function<bool(const StripDragData&)> accepts,
                             std::function<void(const StripDragData&)> onDrop) {
    _accepts = std::move(accepts);
    _onDrop = std::move(onDrop);
    setAcceptDrops(true);
}

void StripEntry::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double scale = PanelScale::of(this);
    // From here on everything is drawn in base units; width() and height() are in widget pixels
    // and must be divided by the scale first.
    p.scale(scale, scale);
    const TarvexTheme& theme = TarvexTheme::of(this);
    const QRectF face = faceRect();
    const int length = indicatorLength();
    if (length > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme.textPrimary);
        if (_style == Style::strip) {
            QPainterPath pill;
            // Starts 4 px outside the widget, so of the 7 px width only 3 show and the left
            // corners are cut off. At a length of 36 it runs from y = 6 to 42 of the 48.
            pill.addRoundedRect(QRectF(-4, (height() / scale - length) / 2.0, 7, length), 4, 4);
            p.drawPath(pill);
        } else {
            p.drawRoundedRect(QRectF(face.center().x() - length / 2.0, face.bottom() + 8 - 3, length, 3), 2,
                              2);
        }
    }
    // The enlargement and the clip apply to the face only. The badge is drawn after the matching
    // restore, since it reaches beyond the face.
    p.save();
    if (_dropHover) {
        // Moves the origin to the face's centre and back again, so the face grows evenly on all
        // sides, from 48 to about 52 px.
        p.translate(face.center());
        p.scale(1.08, 1.08);
        p.translate(-face.center());
    }
    const double radius = faceCornerRadius();
    QPainterPath clip;
    clip.addRoundedRect(face, radius, radius);
    QColor background = _face.background.isValid() ? _face.background : theme.surfaceAlt;
    if (_hovered && !_selected) background = lerpColor(background, theme.accent, 0.15);
    p.fillPath(clip, background);
    p.setClipPath(clip);
    if (!_face.folderInitials.isEmpty()) {
        // For the strip's 48 px face a cell is 20 px, and the cells begin at 3 and 25, leaving 3
        // px at both edges. Index 3 lands in column 1, row 1.
        const double cell = face.width() / 2 - 4;
        for (int i = 0; i < _face.folderInitials.size(); ++i) {
            const QRectF box(face.left() + 3 + (i % 2) * (cell + 2), face.top() + 3 + (i / 2) * (cell + 2),
                             cell, cell);
            // A painted picture fills the cell; otherwise the coloured box with the initial
            // follows.
            if (PictureBinding::paintServer(p, box, 4, _face.folderServerIds.value(i))) continue;
            p.setPen(Qt::NoPen);
            p.setBrush(_face.folderColors.value(i));
            p.drawRoundedRect(box, 4, 4);
            p.setPen(Qt::white);
            p.setFont(TarvexTypography::caption().withSize(cell * 0.5).withWeight(600).font(1.0));
            drawEmojiText(p, box, Qt::AlignCenter, _face.folderInitials[i]);
        }
    } else if (_face.glyph) {
        const double size = _style == Style::strip ? 20 : 18;
        paintShellGlyph(p, *_face.glyph,
                        QRectF(face.center() - QPointF(size / 2, size / 2), QSizeF(size, size)),
                        _face.foreground.isValid() ? _face.foreground : theme.textSecondary);
    } else if (!PictureBinding::paintServer(p, face, radius, _face.serverId)) {
        // The text is the fallback for when no server picture was painted.
        p.setPen(_face.foreground.isValid() ? _face.foreground : theme.onAccent);
        p.setFont(
            TarvexTypography::label().withSize(_face.textSize).withWeight(_face.glyph ? 400 : 700).font(1.0));
        drawEmojiText(p, face, Qt::AlignCenter, _face.text);
    }
    p.setClipping(false);
    if (_selected && _showBorder) {
        p.setPen(QPen(withAlpha(theme.accent, 0.6), 2));
        p.setBrush(Qt::NoBrush);
        // Drawn 1 px further in, so that the 2 px pen stays within the face's outline.
        p.drawRoundedRect(face.adjusted(1, 1, -1, -1), radius, radius);
    }
    p.restore();
    if (_badge) {
        if (_style == Style::strip)
            paintCountBadge(p, QPointF(face.right() + 6, face.bottom() + 4 - 16), *_badge, 16, 9,
                            theme.danger, theme.background);
        else
            paintCountBadge(p, QPointF(face.right() + 5, face.top() - 4), *_badge, 14, 8, theme.danger,
                            theme.background);
    }
}

void StripEntry::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}
void StripEntry::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}

void StripEntry::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    _pressPos = event->position().toPoint();
    // Without a payload the timer never starts, so such an entry cannot be dragged.
    if (_payload) _longPress->start();
}

void StripEntry::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // For a draggable entry a running timer means the hold was short enough for a click. This must
    // be read before stop(), after which isActive() is false.
    const bool wasPending = !_payload || _longPress->isActive();
    _longPress->stop();
    if (wasPending && !_dragging && rect().contains(event->position().toPoint())) emit clicked();
}

void StripEntry::contextMenuEvent(QContextMenuEvent* event) {
    emit menuRequested(event->globalPos());
}

void StripEntry::keyPressEvent(QKeyEvent* event) {
    if (isActivationKey(event->key())) {
        emit clicked();
        return;
    }
    if (event->key() == Qt::Key_Menu ||
        (event->key() == Qt::Key_F10 && event->modifiers() & Qt::ShiftModifier)) {
        // The keyboard gives no pointer position, so the menu opens at the lower left corner of
        // the face.
        emit menuRequested(mapToGlobal(onWidget(this, faceRect()).bottomLeft().toPoint()));
        return;
    }
    QWidget::keyPressEvent(event);
}

QPixmap StripEntry::faceSnapshot(double opacity) const {
    const QRect face = onWidget(this, faceRect()).toAlignedRect();
    // Sized in device pixels: a 48 px face on a screen with ratio 2 needs 96. Setting the ratio
    // afterwards makes it draw at 48 again.
    QPixmap shot(face.size() * devicePixelRatioF());
    shot.setDevicePixelRatio(devicePixelRatioF());
    shot.fill(Qt::transparent);
    // grab runs paintEvent, so the picture shows whatever is set at that moment. It is not a const
    // function, hence the cast.
    QPixmap full = const_cast<StripEntry*>(this)->grab(face);
    QPainter p(&shot);
    p.setOpacity(opacity);
    p.drawPixmap(0, 0, full);
    return shot;
}

void StripEntry::startDrag() {
    if (!_payload) return;
    // Handlers of dragStarted, or events handled while the drag runs, may delete this entry, so
    // the pointer is checked after both before any member is touched.
    QPointer<StripEntry> self(this);
    emit dragStarted();
    if (!self) return;
    auto* mime = new QMimeData();
    mime->setData(kStripDragMime, _payload->encode());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // The picture under the pointer must show neither the selection nor the badge, so both are put
    // aside before the snapshot and come back after exec.
    const bool wasSelected = _selected;
    const auto badge = _badge;
    _selected = false;
    _badge.reset();
    drag->setPixmap(faceSnapshot(0.8));
    // Keeps the picture where it was gripped: a press at (40, 20) on a face that starts at (12, 0)
    // gives the hot spot (28, 20).
    drag->setHotSpot(_pressPos - onWidget(this, faceRect()).topLeft().toPoint());
    _dragging = true;
    setWindowOpacity(0.3);
    update();
    // Returns only when the drag is over, and other events are handled meanwhile. A new state can
    // arrive during this call, which is why rebuilds are held back.
    drag->exec(Qt::MoveAction);
    if (!self) return;
    _dragging = false;
    _selected = wasSelected;
    _badge = badge;
    update();
    // Sent last, once the entry has its normal look and _dragging is false again.
    emit dragFinished();
}

StripRebuilder::StripRebuilder(QWidget* owner, std::function<void()> rebuild)
    : _owner(owner), _rebuild(std::move(rebuild)) {}

// During a drag only a flag is set, so any number of requests lead to one rebuild, which then uses
// the owner's latest state.
void StripRebuilder::request() {
    if (_dragging > 0) {
        _pending = true;
        return;
    }
    _pending = false;
    _rebuild();
}

void StripRebuilder::track(StripEntry* entry) {
    QObject::connect(entry, &StripEntry::dragStarted, _owner, [this] { ++_dragging; });
    QObject::connect(entry, &StripEntry::dragFinished, _owner, [this] {
        // Never drops below zero. The delayed call goes through request() again, so if another
        // drag has begun by then the rebuild simply waits once more.
        _dragging = std::max(0, _dragging - 1);
        // After the drag's own return, not inside it.
        if (_dragging == 0 && _pending) QTimer::singleShot(0, _owner, [this] { request(); });
    });
}

void StripEntry::dragEnterEvent(QDragEnterEvent* event) {
    const auto drag = dragOf(event->mimeData());
    if (drag && _accepts && _accepts(*drag)) {
        // The flag enlarges the face in paintEvent. Ignoring the event instead tells Qt that this
        // entry takes no drop.
        _dropHover = true;
        event->acceptProposedAction();
        update();
    } else {
        event->ignore();
    }
}

void StripEntry::dragLeaveEvent(QDragLeaveEvent*) {
    _dropHover = false;
    update();
}

void StripEntry::dropEvent(QDropEvent* event) {
    // Cleared before the checks, so a refused drop does not leave the face enlarged either.
    _dropHover = false;
    update();
    const auto drag = dragOf(event->mimeData());
    if (!drag || !_accepts || !_accepts(*drag)) return;
    event->acceptProposedAction();
    if (_onDrop) _onDrop(*drag);
}

StripGap::StripGap(StripEntry::Style style, int gapIndex, std::function<void(const StripDragData&)> onDrop,
                   QWidget* parent)
    : QWidget(parent), _style(style), _gap(gapIndex), _onDrop(std::move(onDrop)) {
    setAcceptDrops(true);
    // Gives the gap its idle size; without it no size would be set before the first drag.
    setActive(false);
}

// An active gap grows and pushes its neighbours apart, by 4 px in the strip (4 to 8, before
// scaling) and by 8 px in the bar (4 to 12).
void StripGap::setActive(bool on) {
    _active = on;
    if (_style == StripEntry::Style::strip)
        PanelScale::setFixedSize(this, 72, on ? 8 : 4);
    else
        setFixedSize(on ? 12 : 4, 38);
    update();
}

void StripGap::paintEvent(QPaintEvent*) {
    if (!_active) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(TarvexTheme::of(this).accent);
    if (_style == StripEntry::Style::strip) {
        const double scale = PanelScale::of(this);
        p.scale(scale, scale);
        // In base units the mark spans x = 18 to 54 of 72 and y = 2 to 6 of the active height of
        // 8.
        p.drawRoundedRect(QRectF((width() / scale - 36) / 2.0, 2, 36, 4), 2, 2);
    } else {
        p.drawRoundedRect(QRectF(2, 0, 8, height()), 2, 2);
    }
}

void StripGap::dragEnterEvent(QDragEnterEvent* event) {
    const auto drag = dragOf(event->mimeData());
    // The gap's own index is part of the check, so the same drag may be taken by one gap and
    // refused by another.
    if (drag && gapAcceptsDrop(_gap, *drag)) {
        setActive(true);
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void StripGap::dragLeaveEvent(QDragLeaveEvent*) {
    setActive(false);
}

void StripGap::dropEvent(QDropEvent* event) {
    setActive(false);
    const auto drag = dragOf(event->mimeData());
    if (!drag || !gapAcceptsDrop(_gap, *drag)) return;
    event->acceptProposedAction();
    // Passes on only the drag; the owner bound the gap's index into the function when it made the
    // gap.
    if (_onDrop) _onDrop(*drag);
}

}  // namespace tarvex

#include "moc_strip_entry.cpp"
