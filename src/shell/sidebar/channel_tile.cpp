/*
 * Draws the sidebar's server rows and turns clicks on them into signals that carry ids or names. A
 * text tile is fixed at construction, while a voice tile is updated in place: it matches new
 * participants to its rows by peer id, and a row that has left stays listed until its fade ends
 * and its queued signal lets the tile remove it. The tile's height follows the number of listed
 * rows, so it shrinks only after a fade-out. Category headers keep no flag of their own but read
 * and write the shared collapse map. Painting uses unscaled numbers inside the area the panel
 * scale returns, while widget geometry is converted explicitly.
 */
#include "shell/sidebar/channel_tile.h"
#include "ui/components/tarvex_ui_scale.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include "ui/common/frame/shell_glyph.h"
#include "ui/common/shell_rules.h"
#include "theme/emoji_text.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/animation_controller.h"
#include "ui/animations/implicit_transition.h"
#include "ui/animations/selection_shimmer.h"
#include "ui/components/speaking_border.h"
#include "ui/components/tarvex_avatar.h"

namespace tarvex {

namespace {

void paintSelection(QPainter& p, const QRectF& box, const TarvexTheme& theme) {
    p.setPen(Qt::NoPen);
    p.setBrush(theme.accentMuted);
    p.drawRoundedRect(box, theme.radiusMd, theme.radiusMd);
}

}  // namespace

void addSelectionShimmer(QWidget* tile, SelectionShimmer::Placement placement) {
    new SelectionShimmer(tile, std::move(placement), TarvexTheme::of(tile).radiusMd);
}

ChannelTile::ChannelTile(const ChannelInfo& channel, ChannelCounts counts, bool selected, QWidget* parent)
    : QWidget(parent), _channel(channel), _counts(counts), _selected(selected) {
    PanelScale::setFixedHeight(this, 36);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(channel.name);
    setObjectName("channel:" + channel.channelId);
    // The same inset as the selection box in paintEvent; change both together or the sweep leaves
    // the fill. The selected flag is set only here, so the shimmer needs no later removal.
    if (selected)
        addSelectionShimmer(this, [](QSize s) { return QRect(QPoint(), s).adjusted(8, 2, -8, -2); });
}

std::optional<QString> ChannelTile::badge() const {
    return channelBadgeText(_counts.unread, _counts.mentions, _counts.muted, _selected);
}

// Unread messages in a muted channel do not count: 3 unread and muted stays plain unless the
// channel is selected.
bool ChannelTile::isEmphasised() const {
    return _selected || (!_counts.muted && _counts.unread > 0);
}

void ChannelTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF area = PanelScale::scalePainter(p, this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    const QRectF box = area.adjusted(8, 2, -8, -2);
    if (_selected)
        paintSelection(p, box, theme);
    else if (_hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme.surfaceAlt);
        p.drawRoundedRect(box, theme.radiusMd, theme.radiusMd);
    }
    const QColor color = isEmphasised() ? theme.textPrimary : theme.textSecondary;
    paintShellGlyph(p, _channel.type == ChannelType::voice ? ShellGlyph::speaker : ShellGlyph::hash,
                    QRectF(box.left() + 10, box.center().y() - 9, 18, 18), color);
    // The running right edge: badge, then globe, then name take their room from it. In an area 200
    // wide it starts at 182; a badge of the least width fills 164 to 182 and leaves 158, a globe
    // fills 146 to 158 and leaves 140, so the name gets 44 to 140.
    double right = box.right() - 10;
    if (const auto text = badge()) {
        const QFont font = TarvexTypography::caption().withSize(10).withWeight(700).font(1.0);
        // At least as wide as it is high, so a single digit sits in a circle; longer text gets 5
        // px on either side.
        const double w = std::max(18.0, QFontMetricsF(font).horizontalAdvance(*text) + 10);
        const QRectF pill(right - w, box.center().y() - 9, w, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.danger);
        p.drawRoundedRect(pill, 9, 9);
        p.setPen(Qt::white);
        p.setFont(font);
        p.drawText(pill, Qt::AlignCenter, *text);
        right = pill.left() - 6;
    }
    if (_channel.isPublic) {
        paintShellGlyph(p, ShellGlyph::globe, QRectF(right - 12, box.center().y() - 6, 12, 12),
                        theme.textMuted);
        right -= 18;
    }
    QFont font = TarvexTypography::body().withWeight(isEmphasised() ? 600 : 400).font(1.0);
    p.setFont(font);
    p.setPen(color);
    const QRectF textBox(box.left() + 36, box.top(), right - box.left() - 36, box.height());
    drawElidedEmojiText(p, textBox, Qt::AlignVCenter | Qt::AlignLeft, _channel.name);
}

void ChannelTile::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}
void ChannelTile::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}
void ChannelTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked(_channel.channelId);
}
void ChannelTile::contextMenuEvent(QContextMenuEvent* event) {
    emit menuRequested(_channel.channelId, event->globalPos());
}

namespace {

constexpr int kTileRowHeight = 36;
constexpr int kParticipantHeight = 26;
// The participant column starts where the channel's name does: the 8 px inset of the box plus the
// 36 px the name stands inside it.
constexpr int kColumnIndent = 36 + 8;

// Both the painting and the repaint check in setParticipant rely on this list, so a state that
// should be drawn has to appear here.
QStringList participantMarks(const VoiceParticipant& participant) {
    QStringList list;
    if (participant.sharingScreen) list << "screen";
    if (participant.cameraOn) list << "camera";
    if (participant.muted) list << "muted";
    if (participant.deafened) list << "deafened";
    if (participant.recording) list << "recording";
    return list;
}

SpeakingBorder::Options participantOutline(const QWidget* host) {
    // A 2 px accent ring 2 px outside the avatar, with a soft glow of the accent at 35 %.
    return {.borderWidth = 2,
            .glowBlur = 6,
            .glowSpread = 0,
            .gap = 2,
            .cornerRadius = TarvexTheme::of(host).radiusMd + 2,
            .fadeMs = VoiceParticipantRow::kSpeakingFadeMs,
            .glowOpacity = 0.35};
}

}  // namespace

VoiceParticipantRow::VoiceParticipantRow(const VoiceParticipant& participant, QWidget* parent)
    : QWidget(parent), _participant(participant), _fade(new AnimationController(kFadeMs, this)) {
    PanelScale::setFixedHeight(this, kParticipantHeight);
    TarvexAvatar::Options options;
    options.peerId = participant.peerId;
    options.size = 22;
    options.name = participant.name;
    options.semanticLabel = participant.name;
    // Made without a parent, as it is handed to the outline on the next lines.
    _avatar = new TarvexAvatar(options, nullptr);
    _avatar->setFixedSize(22, 22);
    // The glow reaches past the row's top and bottom, so the outline (with the avatar in it) is a
    // child of the tile, kept over the row's corner; a click on it reaches the row under it.
    _outline =
        new SpeakingBorder(participant.speaking, _avatar, participantOutline(this), parent ? parent : this);
    _outline->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeOutline();
    connect(_fade, &AnimationController::valueChanged, this, &VoiceParticipantRow::applyOpacity);
    connect(_fade, &AnimationController::completed, this, [this](AnimationController::Direction done) {
        // Only a fade-out that ran to its end while the row was still leaving counts; a row called
        // back in the meantime must not be reported as gone.
        if (done == AnimationController::Direction::reverse && _leaving) emit exitDone(_participant.peerId);
    });
    // Makes the row transparent before the fade starts, so it cannot flash at full strength first.
    applyOpacity(0);
    _fade->forward();
}

// As the tile's child the outline would outlive a row removed on its own, so it is deleted here.
// If the tile deleted it first, the guarded pointer is already null; as the row's own child it
// goes with the row.
VoiceParticipantRow::~VoiceParticipantRow() {
    if (_outline && _outline->parentWidget() != this) delete _outline;
}

void VoiceParticipantRow::placeOutline() {
    // The ring sits 2 px outside the avatar, which stands 2 px from the row's edges.
    const int edge = (_outline->sizeHint().width() - 22) / 2;
    // A sibling outline is placed in the tile's coordinates, so the row's position is added; a
    // child outline starts from the row's own corner. With an edge of 6, a row at (44, 36) puts
    // the outline at (40, 32), 34 px square.
    const QPoint origin = _outline->parentWidget() == this ? QPoint() : pos();
    _outline->setGeometry(origin.x() + 2 - edge, origin.y() + 2 - edge, 22 + 2 * edge, 22 + 2 * edge);
}

// The outline under a tile is the row's sibling and does not move with it, so every move has to
// place it again.
void VoiceParticipantRow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    placeOutline();
}

// Showing the row does not show a sibling, so the outline is placed and shown explicitly.
void VoiceParticipantRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeOutline();
    _outline->show();
}

void VoiceParticipantRow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide is the window's (minimised, or no longer shown): the outline is in the
    // same window and goes and comes back with it. Hidden here, it would stay hidden wherever the
    // window stays on screen without a show (a minimise without a window manager).
    if (event->spontaneous()) return;
    if (_outline && _outline->parentWidget() != this) _outline->hide();
}

void VoiceParticipantRow::setParticipant(const VoiceParticipant& participant) {
    if (participant == _participant) return;
    if (participant.name != _participant.name) _avatar->setName(participant.name);
    _outline->setSpeaking(participant.speaking);
    // Worked out before the stored state is replaced, as it compares old with new. A change of
    // speaking alone leaves it false: the outline animates and the row itself is not repainted.
    const bool repaint = participant.name != _participant.name ||
                         participantMarks(participant) != participantMarks(_participant);
    _participant = participant;
    if (repaint) update();
}

void VoiceParticipantRow::setLeaving(bool leaving) {
    // The tile calls this with false for every current row on each update; without this check each
    // call would start the fade again.
    if (leaving == _leaving) return;
    _leaving = leaving;
    if (leaving)
        _fade->reverse();
    else
        _fade->forward();
}

double VoiceParticipantRow::opacity() const {
    return _fade->value();
}

double VoiceParticipantRow::speakingStrength() const {
    return _outline->strength();
}

bool VoiceParticipantRow::isAnimating() const {
    return _fade->isAnimating() || _outline->isFading();
}

void VoiceParticipantRow::applyOpacity(double value) {
    // The effects draw the row and its outline through offscreen pictures: only while they fade.
    if (value >= 1) {
        // Setting a null effect makes Qt delete the installed one, so both pointers are cleared
        // below; the next fade then creates new effects.
        if (_effect) setGraphicsEffect(nullptr);
        if (_outlineEffect) _outline->setGraphicsEffect(nullptr);
        _effect = nullptr;
        _outlineEffect = nullptr;
        return;
    }
    if (!_effect) {
        _effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(_effect);
    }
    _effect->setOpacity(value);
    // An outline inside the row is already faded by the row's effect. A second one would multiply:
    // 0.5 would show as 0.25.
    if (_outline->parentWidget() == this) return;
    if (!_outlineEffect) {
        _outlineEffect = new QGraphicsOpacityEffect(_outline);
        _outline->setGraphicsEffect(_outlineEffect);
    }
    _outlineEffect->setOpacity(value);
}

QStringList VoiceParticipantRow::marks() const {
    return participantMarks(_participant);
}

void VoiceParticipantRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF area = PanelScale::scalePainter(p, this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    // Marks are placed from the right edge leftwards, and the list is walked backwards so that
    // they read in list order. In an area 180 wide with muted and recording, x starts at 176, the
    // dot fills 166 to 174, the microphone 148 to 162, and the name gets 32 to 146.
    double x = area.width() - 4;
    const auto mark = [&](ShellGlyph glyph, const QColor& color) {
        x -= 14;
        paintShellGlyph(p, glyph, QRectF(x, 6, 14, 14), color);
        x -= 2;
    };
    const QStringList list = marks();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        // Any mark without a branch of its own falls to the last one and is drawn as the screen
        // glyph, so a new mark needs a branch here.
        if (*it == "recording") {
            p.setPen(Qt::NoPen);
            p.setBrush(theme.danger);
            x -= 10;
            p.drawEllipse(QRectF(x, 9, 8, 8));
            x -= 4;
        } else if (*it == "deafened")
            mark(ShellGlyph::deafen, theme.danger);
        else if (*it == "muted")
            mark(ShellGlyph::microphoneOff, theme.danger);
        else if (*it == "camera")
            mark(ShellGlyph::camera, theme.accent);
        else
            mark(ShellGlyph::screen, QColor(0x22, 0xC5, 0x5E));
    }
    const QFont font = TarvexTypography::label().font(1.0);
    p.setFont(font);
    p.setPen(theme.textSecondary);
    const QRectF textBox(32, 0, x - 32, area.height());
    drawElidedEmojiText(p, textBox, Qt::AlignVCenter | Qt::AlignLeft, _participant.name);
}

void VoiceParticipantRow::contextMenuEvent(QContextMenuEvent* event) {
    // The user's own row offers no menu. The event still counts as handled, so the tile's channel
    // menu does not open in its place.
    if (!_participant.own) emit menuRequested(_participant.peerId, event->globalPos());
}

VoiceChannelTile::VoiceChannelTile(const ChannelInfo& channel, bool joined,
                                   const QList<VoiceParticipant>& participants, QWidget* parent)
    : QWidget(parent), _channel(channel), _height(nullptr) {
    setObjectName("voice:" + channel.channelId);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(channel.name);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The height transition is still null during these two calls, which is why setParticipants
    // checks for it: the first rows set the starting height instead of animating towards it.
    setChannel(channel, joined);
    setParticipants(participants);
    // A new tile stands at its full height at once; its rows fade in.
    _height = new ValueTransition(targetHeight(), kHeightMs, QEasingCurve::OutCubic, this);
    connect(_height, &ValueTransition::changed, this, &VoiceChannelTile::followHeight);
    followHeight();
}

void VoiceChannelTile::setChannel(const ChannelInfo& channel, bool joined) {
    _channel = channel;
    setAccessibleName(channel.name);
    // The shimmer is replaced only when the joined state changes, so a mere rename does not
    // restart the sweep. Its rectangle covers just the channel's row, not the participants below
    // it.
    if (joined != _joined || (joined && !_shimmer)) {
        delete _shimmer;
        _shimmer = nullptr;
        if (joined)
            _shimmer = new SelectionShimmer(
                this, [](QSize s) { return QRect(8, 2, s.width() - 16, 32); }, TarvexTheme::of(this).radiusMd,
                true);
    }
    _joined = joined;
    update();
}

// Reconciles the rows with the new list. Rows A, B, C and participants C, A give C, A, B with B
// fading out; B still counts towards the height until removeRow takes it, so the target stays 117
// and then drops to 91.
void VoiceChannelTile::setParticipants(const QList<VoiceParticipant>& participants) {
    QSet<QString> current;
    QList<VoiceParticipantRow*> ordered;
    for (const VoiceParticipant& participant : participants) {
        // A peer listed twice gets one row, from its first entry; a second would put the same row
        // in the list twice.
        if (current.contains(participant.peerId)) continue;
        current.insert(participant.peerId);
        const auto found = std::find_if(_rows.begin(), _rows.end(), [&](VoiceParticipantRow* row) {
            return row->participant().peerId == participant.peerId;
        });
        VoiceParticipantRow* row = found == _rows.end() ? addRow(participant) : *found;
        // A participant back while its row still fades out keeps that row, fading in again.
        row->setLeaving(false);
        row->setParticipant(participant);
        ordered << row;
    }
    for (VoiceParticipantRow* row : std::as_const(_rows)) {
        if (current.contains(row->participant().peerId)) continue;
        ordered << row;
        row->setLeaving(true);
    }
    // Rows are compared by pointer and order, so changes within a participant cause no new
    // placement.
    if (ordered != _rows) {
        _rows = ordered;
        placeRows();
    }
    if (_height) _height->setTarget(targetHeight());
}

// The new row is not yet in the list or in its place; setParticipants does both once the whole
// order is known.
VoiceParticipantRow* VoiceChannelTile::addRow(const VoiceParticipant& participant) {
    auto* row = new VoiceParticipantRow(participant, this);
    connect(row, &VoiceParticipantRow::menuRequested, this, &VoiceChannelTile::participantMenuRequested);
    // Removed after the fade's own signal has been handled.
    connect(row, &VoiceParticipantRow::exitDone, this, &VoiceChannelTile::removeRow, Qt::QueuedConnection);
    row->show();
    return row;
}

void VoiceChannelTile::removeRow(const QString& peerId) {
    const auto found = std::find_if(_rows.begin(), _rows.end(), [&](VoiceParticipantRow* row) {
        return row->participant().peerId == peerId;
    });
    // The signal arrives queued, so the participant may have come back by now; a row that is no
    // longer leaving is kept.
    if (found == _rows.end() || !(*found)->isLeaving()) return;
    VoiceParticipantRow* row = *found;
    _rows.erase(found);
    // Hiding takes the sibling outline off the screen at once, while the deletion waits for the
    // event loop.
    row->hide();
    row->deleteLater();
    placeRows();
    _height->setTarget(targetHeight());
}

// Unscaled, and counts rows that are fading out: 39 with no rows, 91 with two.
int VoiceChannelTile::targetHeight() const {
    // Under the last row, room for its speaking glow (3 px past the row).
    return kTileRowHeight + 3 + int(_rows.size()) * kParticipantHeight;
}

QSize VoiceChannelTile::sizeHint() const {
    return {200, PanelScale::ipx(this, _height ? _height->value() : targetHeight())};
}

void VoiceChannelTile::followHeight() {
    PanelScale::setFixedHeight(this, _height->value());
}

// Each top is converted from its full unscaled offset, 88 for the third row, so rounding does not
// add up down the column. The width is held at zero or more for a tile narrower than its margins.
void VoiceChannelTile::placeRows() {
    const int left = PanelScale::ipx(this, kColumnIndent);
    const int right = PanelScale::ipx(this, 8);
    for (int i = 0; i < _rows.size(); ++i)
        _rows[i]->setGeometry(left, PanelScale::ipx(this, kTileRowHeight + i * kParticipantHeight),
                              std::max(0, width() - left - right), PanelScale::ipx(this, kParticipantHeight));
}

void VoiceChannelTile::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeRows();
}

// Paints only the channel's own row at the top; the participants are child widgets that paint
// themselves.
void VoiceChannelTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF area = PanelScale::scalePainter(p, this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    const QRectF box(8, 2, area.width() - 16, 32);
    if (_joined) paintSelection(p, box, theme);
    paintShellGlyph(p, ShellGlyph::speaker, QRectF(box.left() + 10, box.center().y() - 9, 18, 18),
                    _joined ? theme.accent : theme.textSecondary);
    const QFont font = TarvexTypography::body().withWeight(_joined ? 600 : 400).font(1.0);
    p.setFont(font);
    p.setPen(_joined ? theme.textPrimary : theme.textSecondary);
    const QRectF textBox(box.left() + 36, box.top(), box.width() - 46, box.height());
    drawElidedEmojiText(p, textBox, Qt::AlignVCenter | Qt::AlignLeft, _channel.name);
}

void VoiceChannelTile::mouseReleaseEvent(QMouseEvent* event) {
    // Participant rows do not handle mouse releases, so a click on one arrives here as well; the
    // height check keeps it from joining or opening the channel. The event is in widget pixels,
    // hence the scaled limit.
    if (event->button() != Qt::LeftButton || event->position().y() > PanelScale::px(this, kTileRowHeight))
        return;
    if (_joined)
        emit openRequested(_channel.channelId);
    else
        emit joinRequested(_channel.channelId);
}

void VoiceChannelTile::contextMenuEvent(QContextMenuEvent* event) {
    emit menuRequested(_channel.channelId, event->globalPos());
}

CategoryHeader::CategoryHeader(const QString& name, int index, QWidget* parent)
    : QWidget(parent), _name(name), _index(index) {
    PanelScale::setFixedHeight(this, 28);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(name);
}

// A category with no stored flag counts as expanded. The flag is kept by name outside the header,
// so it survives the header being replaced.
bool CategoryHeader::isCollapsed() const {
    return categoryCollapsedState().value(_name, false);
}

void CategoryHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF area = PanelScale::scalePainter(p, this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    const QRectF chevron(10, 12, 10, 10);
    p.save();
    if (isCollapsed()) {
        // Turns the chevron about its own centre, from pointing down to pointing right. The saved
        // painter state is restored afterwards so the name is not turned too.
        p.translate(chevron.center());
        p.rotate(-90);
        p.translate(-chevron.center());
    }
    paintShellGlyph(p, ShellGlyph::chevronDown, chevron, theme.textSecondary);
    p.restore();
    QFont font = TarvexTypography::caption().withWeight(600).withLetterSpacing(0.8).font(1.0);
    p.setFont(font);
    p.setPen(theme.textSecondary);
    // Upper case is for display only; the collapse map and the menu signal use the name as given.
    drawEmojiText(p, QRectF(24, 8, area.width() - 32, 20), Qt::AlignVCenter | Qt::AlignLeft, _name.toUpper());
}

void CategoryHeader::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Stored before the signal goes out, so a listener that rebuilds the rows already reads the
    // new flag.
    categoryCollapsedState()[_name] = !isCollapsed();
    update();
    emit toggled();
}

void CategoryHeader::contextMenuEvent(QContextMenuEvent* event) {
    emit menuRequested(_name, _index, event->globalPos());
}

}  // namespace tarvex

#include "moc_channel_tile.cpp"
