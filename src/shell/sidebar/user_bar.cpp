/*
 * Draws the user's own strip and the voice controls from the state values handed to setState().
 * UserBar skips a state equal to the last one, updates its labels in place, replaces the status
 * dot, and rebuilds the avatar only when the peer id or profile name changes. Its budget bar is
 * painted by the bar itself from an animated fraction, while a child strip over the same area
 * holds the tooltip. VoiceChannelPanel applies each state in full. Button clicks leave as signals,
 * so a button changes its look only when a new state comes in.
 */
#include "shell/sidebar/user_bar.h"

#include "ui/components/active_call_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include "app/providers/network/room_budget_notifier.h"
#include "ui/components/discard_later.h"
#include "ui/common/people/person_marks.h"
#include "ui/common/frame/shell_glyph.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/elided_label.h"
#include "ui/components/status_dot.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_tooltip.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

namespace {

// Starts from the label's own palette and replaces only the text role, so its other colours stay
// as they were.
void colorLabel(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

StatusVisual userBarStatus(const TarvexTheme& theme, OverallConnectionKind connection, bool invisible,
                           bool serverSelected, const QString& syncStatus) {
    // Checked first, so an invisible user sees this label even when the connection is offline or
    // in error.
    if (invisible) return {QStringLiteral("Invisible"), theme.textSecondary, false};
    // Only `connected` breaks out to the sync checks below. The other listed kinds return here, so
    // a sync state cannot cover up a connection that is down.
    switch (connection) {
        case OverallConnectionKind::connected:
            break;
        case OverallConnectionKind::loading:
        case OverallConnectionKind::connecting:
        case OverallConnectionKind::reconnecting:
            return {overallConnectionLabel(connection), theme.textSecondary, false};
        case OverallConnectionKind::offline:
        case OverallConnectionKind::error:
            return {overallConnectionLabel(connection), theme.warning, false};
    }
    // Sync states refine the connected case: "retrying" on a selected server shows "Retrying...",
    // while a value not listed here, an empty one included, falls through to "Online", the one
    // status with a filled dot.
    if (serverSelected) {
        if (syncStatus == QStringLiteral("syncing"))
            return {QStringLiteral("Syncing..."), theme.accentText, false};
        if (syncStatus == QStringLiteral("retrying"))
            return {QStringLiteral("Retrying..."), theme.warning, false};
        if (syncStatus == QStringLiteral("failed"))
            return {QStringLiteral("Sync failed"), theme.danger, false};
    }
    return {QStringLiteral("Online"), theme.success, true};
}

UserBar::UserBar(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(52);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 8, 6);
    row->setSpacing(4);
    _avatarSlot = new QWidget(this);
    _avatarSlot->setFixedSize(32, 32);
    row->addWidget(_avatarSlot);
    row->addSpacing(4);
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    _name = new ElidedLabel(QString(), this);
    _name->setFont(TarvexTypography::body().withSize(13).withWeight(600).font());
    column->addWidget(_name);
    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(5);
    _statusRow = statusRow;
    _status = new ElidedLabel(QString(), this);
    _status->setFont(TarvexTypography::caption().font());
    statusRow->addWidget(_status, 1);
    column->addLayout(statusRow);
    row->addLayout(column, 1);
    // Four buttons of 24 px leave the status line its width in a sidebar of 240 px.
    const QSize button(24, 28);
    auto* downloads = _downloads =
        new GlyphButton(ShellGlyph::download, QStringLiteral("Downloads"), button, 16, this);
    auto* settings = new GlyphButton(ShellGlyph::settings, QStringLiteral("Settings"), button, 16, this);
    _recovery = new GlyphButton(ShellGlyph::key, QStringLiteral("Recovery phrase"), button, 16, this);
    _link = new GlyphButton(ShellGlyph::conference, QStringLiteral("Link a device"), button, 16, this);
    for (GlyphButton* b : {downloads, settings, _link, _recovery}) row->addWidget(b);
    connect(_link, &GlyphButton::clicked, this, &UserBar::linkDeviceClicked);
    connect(downloads, &GlyphButton::clicked, this, &UserBar::downloadsClicked);
    connect(settings, &GlyphButton::clicked, this, &UserBar::settingsClicked);
    connect(_recovery, &GlyphButton::clicked, this, &UserBar::recoveryPhraseClicked);
    _name->setCursor(Qt::PointingHandCursor);
    _avatarSlot->setCursor(Qt::PointingHandCursor);
    // The connection budget: a 3 px strip along the top, drawn by the bar; the strip carries its
    // tooltip.
    _budgetStrip = new QWidget(this);
    _budgetStrip->setObjectName(QStringLiteral("roomBudgetBar"));
    _budgetStrip->hide();
    // setState() uses the tooltip it finds on the strip directly, so one has to exist before the
    // first call; its text is set there.
    new TarvexTooltip(_budgetStrip, QString());
    _budgetFill = new QVariantAnimation(this);
    _budgetFill->setDuration(300);
    // paintEvent() reads the animation's current value for the fill, so each step needs a repaint
    // to become visible.
    connect(_budgetFill, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Has to come last, as it uses the labels, buttons, strip and animation made above. `_shown`
    // is still empty here, so the default state is applied rather than skipped, and the bar starts
    // in its loading look.
    setState({});
}

void UserBar::setState(const UserBarState& state) {
    // An empty optional is unequal to any state, so the first call gets through. Later an equal
    // state returns here, before the dot is replaced or the animation restarted.
    if (_shown == state) return;
    // Worked out before `_shown` is overwritten, because it compares the previous peer id and
    // profile name with the new ones.
    const bool newAvatar =
        !_shown || _shown->peerId != state.peerId || _shown->profileName != state.profileName;
    _shown = state;
    _state = state;
    const TarvexTheme& theme = TarvexTheme::of(this);
    _name->setFullText(state.peerId ? state.displayName : QStringLiteral("---"));
    colorLabel(_name, theme.textPrimary);
    _status->setFullText(state.status.label);
    colorLabel(_status, theme.textSecondary);
    discardLater(_dot);
    // Colour, fill and label are given to the dot when it is built, so a new one takes the old
    // one's place. A state without a valid colour, such as the default one, uses the secondary
    // text ink. Index 0 keeps the dot to the left of the status text.
    _dot = new StatusDot(state.status.color.isValid() ? ThemeInk::fixed(state.status.color)
                                                      : ThemeInk(&TarvexTheme::textSecondary),
                         7, state.status.filled, state.status.label, this);
    _statusRow->insertWidget(0, _dot);
    _dot->show();
    // The whole id, which a click on the name copies.
    const QString tip =
        state.peerId ? *state.peerId + QStringLiteral("\nClick to copy") : QStringLiteral("Loading...");
    // Both labels carry the same tip. The first pass creates a tooltip for each, and later passes
    // change its message instead of adding another.
    for (QWidget* part : {static_cast<QWidget*>(_name), static_cast<QWidget*>(_status)}) {
        if (auto* t = TarvexTooltip::of(part))
            t->setMessage(tip);
        else
            new TarvexTooltip(part, tip);
    }
    _recovery->setVisible(state.hasRecoveryPhrase);
    _link->setVisible(state.peerId.has_value());
    if (newAvatar) {
        for (TarvexAvatar* old : _avatarSlot->findChildren<TarvexAvatar*>()) discardLater(old);
        // The slot has no layout, so the avatar is placed and shown by hand. Without a peer id the
        // slot stays empty and paintEvent() draws a rounded placeholder there.
        if (state.peerId) {
            auto* avatar = new TarvexAvatar(
                avatarOptions(*state.peerId, 32, state.profileName, state.displayName), _avatarSlot);
            avatar->setObjectName(QStringLiteral("ownAvatar"));
            avatar->setGeometry(0, 0, 32, 32);
            avatar->show();
        }
        _avatarSlot->update();
    }
    const BudgetBarVisual bar = budget();
    // A top margin as high as the strip pushes the row down so that the strip does not cover it;
    // it goes back to 0 when the budget is not shown.
    ZoomedMetrics::setContentsMargins(this, QMargins(0, bar.shown ? 3 : 0, 0, 0));
    setToolTip(QString());
    _budgetStrip->setVisible(bar.shown);
    _budgetStrip->setGeometry(0, 0, width(), 3);
    TarvexTooltip::of(_budgetStrip)->setMessage(RoomBudget{state.budgetUsed, state.budgetLimit}.usageText());
    // Read before the end points change, because setting them makes the animation recompute its
    // current value. If a run from 0.4 to 0.6 has reached 0.5 when a target of 0.9 arrives, the
    // fill goes on from 0.5 without a jump.
    const double from = _budgetFill->currentValue().isValid() ? _budgetFill->currentValue().toDouble() : 0.0;
    _budgetFill->stop();
    // While the bar is hidden, start and end are the same, so the value sits at the target at once
    // instead of sliding unseen.
    _budgetFill->setStartValue(bar.shown ? from : bar.fraction);
    _budgetFill->setEndValue(bar.fraction);
    _budgetFill->start();
    update();
}

QString UserBar::nameText() const {
    return _name->fullText();
}
QString UserBar::statusText() const {
    return _status->fullText();
}
bool UserBar::showsRecoveryButton() const {
    return !_recovery->isHidden();
}

void UserBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TarvexTheme& theme = TarvexTheme::of(this);
    p.fillRect(rect(), theme.opaqueBackground());
    p.fillRect(QRect(0, 0, width(), 1), theme.border);
    if (!_state.peerId) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.surfaceAlt);
        p.drawRoundedRect(QRectF(_avatarSlot->geometry()), theme.radiusMd, theme.radiusMd);
    }
    const BudgetBarVisual bar = budget();
    if (bar.shown) {
        // Painted after the 1 px border line, which the 3 px track covers.
        p.fillRect(QRectF(0, 0, width(), 3), theme.border);
        // The tone follows the state at once while the width follows the animation, so the colour
        // switches first and the length catches up. In a bar 240 px wide, an animated value of 0.5
        // fills 120 px.
        const QColor fill = bar.tone == BudgetBarVisual::Tone::danger    ? theme.danger
                            : bar.tone == BudgetBarVisual::Tone::warning ? theme.warning
                                                                         : theme.accent;
        const QVariant shown = _budgetFill->currentValue();
        p.fillRect(QRectF(0, 0, width() * (shown.isValid() ? shown.toDouble() : bar.fraction), 3), fill);
    }
}

void UserBar::resizeEvent(QResizeEvent*) {
    // The strip is in no layout, so its width has to follow the bar's here.
    _budgetStrip->setGeometry(0, 0, width(), 3);
}

void UserBar::mouseReleaseEvent(QMouseEvent* event) {
    // Until the peer id is known there is no profile to open and nothing to copy. The check also
    // makes the `*_state.peerId` below valid.
    if (event->button() != Qt::LeftButton || !_state.peerId) return;
    if (_avatarSlot->geometry().contains(event->pos())) {
        emit profileClicked();
        return;
    }
    // Extends the name's rectangle 20 px down over the status line: a name at y 8 that is 17 px
    // high takes clicks from y 8 to y 44.
    if (_name->geometry().adjusted(0, 0, 0, 20).contains(event->pos())) {
        QApplication::clipboard()->setText(*_state.peerId);
        TarvexToast::show(this, QStringLiteral("Peer ID copied"), TarvexToastType::success, 1000);
        emit peerIdCopied(*_state.peerId);
    }
}

VoiceChannelPanel::VoiceChannelPanel(QWidget* parent, Form form) : QWidget(parent) {
    const bool row = form == Form::row;
    QBoxLayout* outer = row ? static_cast<QBoxLayout*>(new QHBoxLayout(this)) : new QVBoxLayout(this);
    outer->setContentsMargins(12, row ? 6 : 8, 12, row ? 6 : 8);
    outer->setSpacing(row ? 16 : 2);
    // In the column form `names` is the outer layout itself, so the labels go straight into it. In
    // the row form it is a layout of its own, which is added to the outer one once the labels are
    // in.
    auto* names = row ? new QVBoxLayout : outer;
    names->setSpacing(2);
    _connected = new QLabel(QStringLiteral("Voice Connected"), this);
    _connected->setFont(TarvexTypography::caption().withWeight(600).font());
    colorLabel(_connected, QColor(0x22, 0xC5, 0x5E));
    _connected->setContentsMargins(14, 0, 0, 0);
    names->addWidget(_connected);
    _channel = new QLabel(this);
    _channel->setFont(TarvexTypography::bodySmall().font());
    names->addWidget(_channel);
    // The stretch gives the names the spare width, which pushes the buttons to the right edge.
    if (row) outer->addLayout(names, 1);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    // This stretch and its twin after the buttons share the spare width equally, which centres the
    // row of controls in the column form.
    if (!row) buttons->addStretch(1);
    const QSize size(30, 30);
    _mic = new GlyphButton(ShellGlyph::microphone, QStringLiteral("Mute"), size, 18, this);
    _deafen = new GlyphButton(ShellGlyph::deafen, QStringLiteral("Deafen"), size, 18, this);
    _camera = new GlyphButton(ShellGlyph::cameraOff, QStringLiteral("Turn on camera"), size, 18, this);
    _share = new GlyphButton(ShellGlyph::screen, QStringLiteral("Share screen"), size, 18, this);
    _record = new GlyphButton(ShellGlyph::record, QStringLiteral("Record this call"), size, 18, this);
    _leave = new GlyphButton(ShellGlyph::hangUp, QStringLiteral("Disconnect"), size, 18, this);
    for (GlyphButton* b : {_mic, _deafen, _camera, _share, _record, _leave}) buttons->addWidget(b);
    if (!row) buttons->addStretch(1);
    outer->addLayout(buttons);
    connect(_mic, &GlyphButton::clicked, this, &VoiceChannelPanel::toggleMute);
    connect(_deafen, &GlyphButton::clicked, this, &VoiceChannelPanel::toggleDeafen);
    connect(_camera, &GlyphButton::clicked, this, &VoiceChannelPanel::toggleCamera);
    // `_state` is read at the moment of the click, so the signal carries the value from the latest
    // setState() and not the one from construction.
    connect(_share, &GlyphButton::clicked, this, [this] { emit screenShareToggled(_state.sharingScreen); });
    connect(_record, &GlyphButton::clicked, this, [this] { emit recordToggled(_state.recording); });
    connect(_leave, &GlyphButton::clicked, this, &VoiceChannelPanel::disconnectClicked);
    // The default state has no channel name, so the panel starts hidden.
    setState({});
}

// There is no check for an equal state: each call sets both outcomes of every choice below, so a
// colour, glyph or tooltip from the previous state cannot linger.
void VoiceChannelPanel::setState(const VoicePanelState& state) {
    _state = state;
    setVisible(state.channelName.has_value());
    const TarvexTheme& theme = TarvexTheme::of(this);
    _channel->setText(state.channelName.value_or(QString()));
    colorLabel(_channel, theme.textPrimary);
    // Muting and push-to-talk both bear on this button, so its glyph, colour and tooltip are taken
    // together from one result instead of from `muted` alone.
    const MicButtonVisual mic =
        micButtonVisual(theme, theme.textPrimary, state.muted, state.ptt, state.pttKeybind);
    _mic->setGlyph(mic.icon == KitIcon::microphoneOff ? ShellGlyph::microphoneOff : ShellGlyph::microphone);
    _mic->setColor(mic.color);
    _mic->setTooltip(mic.tooltip);
    _deafen->setColor(state.deafened ? theme.danger : theme.textPrimary);
    _deafen->setTooltip(state.deafened ? QStringLiteral("Undeafen") : QStringLiteral("Deafen"));
    _camera->setGlyph(state.cameraOn ? ShellGlyph::camera : ShellGlyph::cameraOff);
    _camera->setColor(state.cameraOn ? theme.accent : theme.textPrimary);
    _camera->setTooltip(state.cameraOn ? QStringLiteral("Turn off camera")
                                       : QStringLiteral("Turn on camera"));
    _share->setColor(state.sharingScreen ? theme.accent : theme.textPrimary);
    _share->setTooltip(state.sharingScreen ? QStringLiteral("Stop sharing") : QStringLiteral("Share screen"));
    _record->setGlyph(state.recording ? ShellGlyph::recordActive : ShellGlyph::record);
    _record->setColor(state.recording ? QColor(0xE5, 0x39, 0x35) : theme.textPrimary);
    _record->setTooltip(state.recording ? QStringLiteral("Stop recording")
                                        : QStringLiteral("Record this call"));
    _leave->setColor(theme.danger);
}

QString VoiceChannelPanel::channelText() const {
    return _channel->text();
}

void VoiceChannelPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    p.fillRect(rect(), theme.surface);
    p.fillRect(QRect(0, 0, width(), 1), theme.border);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x22, 0xC5, 0x5E));
    // Before "Voice Connected", in the room its label leaves at its left.
    const QRect connected = _connected->geometry();
    // The dot is 8 px wide within the label's 14 px left margin, which leaves 6 px before the
    // text. For a label at y 8 that is 16 px high, center().y() is 15, so the dot spans 11.5 to
    // 19.5.
    p.drawEllipse(QRectF(connected.left(), connected.center().y() - 3.5, 8, 8));
}

}  // namespace tarvex

#include "moc_user_bar.cpp"
