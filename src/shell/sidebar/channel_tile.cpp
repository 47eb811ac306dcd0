#include "shell/sidebar/channel_tile.h"
#include "ui/components/tarvex_ui_scale.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include "shell/frame/shell_glyph.h"
#include "shell/shell_rules.h"
#include "theme/emoji_text.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/selection_shimmer.h"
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
    if (selected)
        addSelectionShimmer(this, [](QSize s) { return QRect(QPoint(), s).adjusted(8, 2, -8, -2); });
}

std::optional<QString> ChannelTile::badge() const {
    return channelBadgeText(_counts.unread, _counts.mentions, _counts.muted, _selected);
}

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
    double right = box.right() - 10;
    if (const auto text = badge()) {
        const QFont font = TarvexTypography::caption().withSize(10).withWeight(700).font(1.0);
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

VoiceParticipantRow::VoiceParticipantRow(const VoiceParticipant& participant, QWidget* parent)
    : QWidget(parent), _participant(participant) {
    PanelScale::setFixedHeight(this, 26);
    auto* avatarSlot = new QWidget(this);
    avatarSlot->setGeometry(2, 2, 22, 22);
    TarvexAvatar::Options options;
    options.peerId = participant.peerId;
    options.size = 22;
    options.name = participant.name;
    options.semanticLabel = participant.speaking ? QStringLiteral("Speaking") : participant.name;
    auto* avatar = new TarvexAvatar(options, avatarSlot);
    avatar->setGeometry(0, 0, 22, 22);
}

QStringList VoiceParticipantRow::marks() const {
    QStringList list;
    if (_participant.sharingScreen) list << "screen";
    if (_participant.cameraOn) list << "camera";
    if (_participant.muted) list << "muted";
    if (_participant.deafened) list << "deafened";
    if (_participant.recording) list << "recording";
    return list;
}

void VoiceParticipantRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF area = PanelScale::scalePainter(p, this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    if (_participant.speaking) {
        p.setPen(QPen(theme.accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1, 1, 24, 24), theme.radiusMd + 2, theme.radiusMd + 2);
    }
    double x = area.width() - 4;
    const auto mark = [&](ShellGlyph glyph, const QColor& color) {
        x -= 14;
        paintShellGlyph(p, glyph, QRectF(x, 6, 14, 14), color);
        x -= 2;
    };
    const QStringList list = marks();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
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
    if (!_participant.own) emit menuRequested(_participant.peerId, event->globalPos());
}

VoiceChannelTile::VoiceChannelTile(const ChannelInfo& channel, bool joined,
                                   const QList<VoiceParticipant>& participants, QWidget* parent)
    : QWidget(parent), _channel(channel), _joined(joined) {
    setObjectName("voice:" + channel.channelId);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(channel.name);
    auto* column = new QVBoxLayout(this);
    if (joined) addSelectionShimmer(this, [](QSize s) { return QRect(8, 2, s.width() - 16, 32); });
    column->setContentsMargins(36 + 8, 36, 8, 2);
    column->setSpacing(0);
    for (const VoiceParticipant& participant : participants) {
        auto* row = new VoiceParticipantRow(participant, this);
        connect(row, &VoiceParticipantRow::menuRequested, this, &VoiceChannelTile::participantMenuRequested);
        column->addWidget(row);
    }
}

QList<VoiceParticipantRow*> VoiceChannelTile::participantRows() const {
    return findChildren<VoiceParticipantRow*>();
}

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
    if (event->button() != Qt::LeftButton || event->position().y() > 36) return;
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
        p.translate(chevron.center());
        p.rotate(-90);
        p.translate(-chevron.center());
    }
    paintShellGlyph(p, ShellGlyph::chevronDown, chevron, theme.textSecondary);
    p.restore();
    QFont font = TarvexTypography::caption().withWeight(600).withLetterSpacing(0.8).font(1.0);
    p.setFont(font);
    p.setPen(theme.textSecondary);
    drawEmojiText(p, QRectF(24, 8, area.width() - 32, 20), Qt::AlignVCenter | Qt::AlignLeft, _name.toUpper());
}

void CategoryHeader::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    categoryCollapsedState()[_name] = !isCollapsed();
    update();
    emit toggled();
}

void CategoryHeader::contextMenuEvent(QContextMenuEvent* event) {
    emit menuRequested(_name, _index, event->globalPos());
}

}  // namespace tarvex

#include "moc_channel_tile.cpp"
