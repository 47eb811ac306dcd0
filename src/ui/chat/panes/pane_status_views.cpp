/*
 * Turns one plain channel state into a row of small views: the connection badge, a sync mark with
 * its text and retry button, and a vault glyph. ChannelConnectionStatus::setState is where
 * visibility is decided; the rule functions it calls return an empty optional when a part has
 * nothing to show. A retry travels the other way: the button's click passes the time gate in
 * SyncIndicator and leaves as a signal that the status row forwards. The spinner needs no start or
 * stop call, since its own show and hide events drive the animation.
 */
#include "pane_status_views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

#include "header_button.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/connection_progress.h"
#include "ui/components/status_dot.h"
#include "ui/components/tarvex_tooltip.h"

namespace tarvex {

SpinningRefreshIcon::SpinningRefreshIcon(const QColor& color, bool reduceMotion, QWidget* parent)
    : QWidget(parent), _color(color), _turn(new QVariantAnimation(this)), _reduceMotion(reduceMotion) {
    setFixedSize(10, 10);
    _turn->setStartValue(0.0);
    _turn->setEndValue(360.0);
    // With reduced motion showEvent returns before starting the animation, so the glyph stays
    // upright: 0 and 360 degrees give the same picture.
    _turn->setDuration(reduceMotion ? 0 : kTurnMs);
    _turn->setLoopCount(reduceMotion ? 1 : -1);
    connect(_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void SpinningRefreshIcon::showEvent(QShowEvent*) {
    if (_reduceMotion) return;
    // Resuming goes on from the angle where hideEvent paused, while start() would jump back to 0
    // degrees.
    if (_turn->state() == QAbstractAnimation::Paused)
        _turn->resume();
    else if (_turn->state() == QAbstractAnimation::Stopped)
        _turn->start();
}

void SpinningRefreshIcon::hideEvent(QHideEvent*) {
    // An animation that was never started, as under reduced motion, is left alone, because Qt
    // warns when a stopped one is paused.
    if (_turn->state() == QAbstractAnimation::Running) _turn->pause();
}

void SpinningRefreshIcon::setColor(const QColor& color) {
    _color = color;
    update();
}

bool SpinningRefreshIcon::isTurning() const {
    return _turn->state() == QAbstractAnimation::Running;
}

void SpinningRefreshIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Moves the origin to the centre, (5, 5) in the 10 by 10 box, so the glyph turns in place and
    // not around its top-left corner. At 375 ms of 1500 the angle is 90 degrees.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(_turn->currentValue().toDouble());
    p.translate(-width() / 2.0, -height() / 2.0);
    paintHeaderGlyph(p, HeaderGlyph::refresh, QRectF(rect()), _color);
}

SyncIndicator::SyncIndicator(bool reduceMotion, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The marks are transparent only until setLook gives them the look's colour.
    _spinner = new SpinningRefreshIcon(Qt::transparent, reduceMotion, this);
    _dot = new StatusDot(Qt::transparent, 8, true, QString(), this);
    _label = new QLabel(this);
    _label->setFont(TarvexTypography::caption().font());
    auto* retry = new HeaderButton(HeaderGlyph::refresh, QString(), this, 16, 12);
    retry->setTooltip(QString(), QStringLiteral("Retry sync"));
    connect(retry, &HeaderButton::clicked, this, &SyncIndicator::retry);
    _retry = retry;
    row->addWidget(_spinner);
    row->addWidget(_dot);
    row->addWidget(_label);
    row->addWidget(_retry);
    setLook(std::nullopt);
}

void SyncIndicator::setLook(const std::optional<SyncIndicatorLook>& look) {
    // Without a look the whole row hides and the children keep their last text and colours, which
    // is why text() checks visibility first.
    setVisible(look.has_value());
    if (!look) return;
    using Mark = SyncIndicatorLook::Mark;
    // Hiding the spinner also pauses its animation through hideEvent.
    _spinner->setVisible(look->mark == Mark::spinner);
    _spinner->setColor(look->color);
    _dot->setVisible(look->mark == Mark::dot);
    _dot->setColor(look->color);
    _label->setText(look->text);
    QPalette palette = _label->palette();
    palette.setColor(QPalette::WindowText, look->color);
    _label->setPalette(palette);
    _retry->setVisible(look->retryButton);
    static_cast<HeaderButton*>(_retry)->setColor(TarvexTheme::of(this).danger);
}

QString SyncIndicator::text() const {
    // Asks whether this row is hidden relative to its parent, so the text can be read even before
    // the window is on screen.
    return isVisibleTo(parentWidget()) ? _label->text() : QString();
}

void SyncIndicator::retry() {
    if (_gate.tryRetry(QDateTime::currentDateTime())) emit retryRequested();
}

ChannelConnectionStatus::ChannelConnectionStatus(const QString& serverId, bool reduceMotion, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("conn-") + serverId);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _badge = new ConnectionProgress(ConnectionStage::offline, std::nullopt, this);
    _sync = new SyncIndicator(reduceMotion, this);
    auto* vault = new HeaderButton(HeaderGlyph::vault, QString(), this, 13, 13);
    vault->setColor(TarvexTheme::of(this).accent);
    _vault = vault;
    row->addWidget(_badge);
    row->addSpacing(12);
    row->addWidget(_sync);
    row->addSpacing(8);
    row->addWidget(_vault);
    connect(_sync, &SyncIndicator::retryRequested, this, &ChannelConnectionStatus::retryRequested);
    // Runs the default state through the normal path: membersLoaded is false, so the sync row and
    // the vault glyph start hidden.
    setState(_state);
}

void ChannelConnectionStatus::setState(const ChannelStatusState& state) {
    _state = state;
    if (state.membersFailed) {
        setVisible(false);
        return;
    }
    setVisible(true);
    // Three-valued on purpose: an empty optional means the members are not known yet, which
    // differs from knowing that no other member is online.
    const std::optional<bool> other =
        state.membersLoaded ? std::optional<bool>(state.otherMemberOnline) : std::nullopt;
    const ConnectionStage stage = channelConnectionStage(state.connected, other, state.customRelay);
    _badge->setStage(stage);
    // Sync and vault are shown only at the encrypted stage with the members loaded; at other
    // stages the badge stands alone.
    const bool extras = state.membersLoaded && stage == ConnectionStage::encrypted;
    _sync->setLook(extras ? syncIndicatorLook(state.sync, state.progress, TarvexTheme::of(this))
                          : std::nullopt);
    const auto vaultText =
        extras ? vaultHealthText(state.memberCount, state.uploadPhases, state.downloads) : std::nullopt;
    _vault->setVisible(vaultText.has_value());
    if (vaultText) static_cast<HeaderButton*>(_vault)->setTooltip(*vaultText);
}

NsfwBadge::NsfwBadge(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QString::fromLatin1(kNsfwText));
}

QSize NsfwBadge::sizeHint() const {
    // Must stay the same font as in paintEvent, or the text no longer fits its box. The centred
    // text gets 5 px on each side and 2 px above and below.
    const QFontMetrics fm(
        TarvexTypography::caption().withSize(10).withWeight(700).withLetterSpacing(0.5).font());
    return {fm.horizontalAdvance(QString::fromLatin1(kNsfwText)) + 10, fm.height() + 4};
}

void NsfwBadge::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    fillTint(p, QRectF(rect()), theme.danger, 0.15, theme.radiusSm);
    p.setFont(TarvexTypography::caption().withSize(10).withWeight(700).withLetterSpacing(0.5).font());
    p.setPen(theme.danger);
    p.drawText(rect(), Qt::AlignCenter, QString::fromLatin1(kNsfwText));
}

}  // namespace tarvex

#include "moc_pane_status_views.cpp"
