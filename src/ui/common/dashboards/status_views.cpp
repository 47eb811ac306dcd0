/*
 * Draws the system status as a banner and as a home card, and holds the countdowns and usage bars
 * they and other dashboards are built from. Banner and card listen to the same status notifier and
 * replace their whole content in rebuild() on a change or a toggle. Two presentation functions
 * first reduce a status to headline, detail and whether it can be expanded; the widgets keep that
 * result, and toggle() and the chevron depend on it. Which notice was last drawn is remembered by
 * id, so a new notice starts collapsed. Taps that save or dismiss start a detached task on the
 * notifier, whose change signal leads back to rebuild().
 */
#include "ui/common/dashboards/status_views.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/reduce_motion_controller.h"
#include "ui/common/frame/dialog_parts.h"
#include "ui/common/servers/server_menus.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_toast.h"
#include "ui/common/web_link.h"
#include "tarvex/log_area.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

// Picks the form by size and drops fractions of a second: 3,725,000 ms gives "In 1h 2m", 125,000
// ms gives "In 2:05" and 45,900 ms gives "In 45s". Less than a second but above zero still reads
// "In 0s". The prefix replaces "In" and is not used once the time has come.
QString countdownText(qint64 remainingMs, const QString& prefix) {
    if (remainingMs <= 0) return QStringLiteral("In progress now");
    const qint64 seconds = remainingMs / 1000;
    QString span;
    if (seconds >= 3600) {
        span = QStringLiteral("%1h %2m").arg(seconds / 3600).arg((seconds % 3600) / 60);
    } else if (seconds >= 60) {
        span = QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    } else {
        span = QStringLiteral("%1s").arg(seconds);
    }
    return (prefix.isEmpty() ? QStringLiteral("In") : prefix) + QLatin1Char(' ') + span;
}

// Maintenance and warning share a colour here and are told apart by statusLevelIcon().
QColor statusLevelColor(StatusLevel level, const TarvexTheme& theme) {
    switch (level) {
        case StatusLevel::operational:
            return theme.success;
        case StatusLevel::info:
            return theme.accentText;
        case StatusLevel::maintenance:
        case StatusLevel::warning:
            return theme.warning;
        case StatusLevel::critical:
            return theme.danger;
    }
    // Reached just for a value outside the enumerators. With no default label in the switch, a
    // compiler can warn when a new level is not handled.
    return theme.success;
}

ShellGlyph statusLevelIcon(StatusLevel level) {
    switch (level) {
        case StatusLevel::operational:
            return ShellGlyph::check;
        case StatusLevel::info:
            return ShellGlyph::info;
        case StatusLevel::maintenance:
            return ShellGlyph::settings;
        case StatusLevel::warning:
            return ShellGlyph::warning;
        case StatusLevel::critical:
            return ShellGlyph::critical;
    }
    return ShellGlyph::info;
}

QColor usageMeterColor(double fraction, const TarvexTheme& theme) {
    // NaN is tested first, because comparisons with it are false and it would otherwise fall
    // through to the normal accent colour. The limits are inclusive: 0.85 is danger, 0.84 and 0.6
    // are warning, 0.59 is accent.
    if (std::isnan(fraction) || fraction >= 0.85) return theme.danger;
    if (fraction >= 0.6) return theme.warning;
    return theme.accent;
}

// ---- countdown ----

StatusCountdown::StatusCountdown(const QDateTime& target, const QString& prefix, const QColor& color,
                                 double size, QWidget* parent)
    : QWidget(parent),
      _prefix(prefix),
      _label(textLabel(QString(), size, color, 600)),
      _timer(new QTimer(this)) {
    setObjectName(QStringLiteral("statusCountdown"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(new ShellGlyphView(ShellGlyph::clock, int(std::round(size)), color));
    row->addWidget(_label);
    row->addStretch(1);
    _timer->setInterval(1000);
    connect(_timer, &QTimer::timeout, this, &StatusCountdown::tick);
    // Comes last, since it writes the label and may start the timer set up above.
    setTarget(target);
}

// Also serves to move a running countdown. The timer is stopped first and started again for a
// target still ahead, so a past target shows its final text without ticking.
void StatusCountdown::setTarget(const QDateTime& target) {
    _timer->stop();
    _target = target;
    _label->setText(text());
    if (QDateTime::currentDateTimeUtc() < _target) _timer->start();
}

// Computed from the clock on each call, not counted down, so late or skipped ticks add no error.
QString StatusCountdown::text() const {
    return countdownText(QDateTime::currentDateTimeUtc().msecsTo(_target), _prefix);
}

bool StatusCountdown::ticking() const {
    return _timer->isActive();
}

void StatusCountdown::tick() {
    // A hidden countdown saves the label update but goes on checking the time; once visible again
    // it catches up at the next tick.
    if (isVisible()) _label->setText(text());
    if (QDateTime::currentDateTimeUtc() >= _target) {
        // Written even while hidden, because the timer stops here and no later tick would replace
        // the old text.
        _label->setText(text());
        _timer->stop();
    }
}

// ---- usage meter ----

ThresholdBar::ThresholdBar(double fraction, int height, QWidget* parent)
    : QWidget(parent), _color(usageMeterColor(fraction, TarvexTheme::applicationTheme())) {
    setFixedHeight(height);
    // std::clamp would pass NaN on, so it is turned into a full bar, matching the danger colour
    // chosen for it. A fraction of 1.3 also fills the bar, while its colour comes from the
    // unclamped value.
    const double target = std::isnan(fraction) ? 1.0 : std::clamp(fraction, 0.0, 1.0);
    // With reduced motion the bar has its final length from the first paint and no animation is
    // made.
    if (ReduceMotionController::instance().isReduced()) {
        _shown = target;
        return;
    }
    auto* grow = new QVariantAnimation(this);
    grow->setDuration(400);
    grow->setEasingCurve(QEasingCurve::OutCubic);
    grow->setStartValue(0.0);
    grow->setEndValue(target);
    connect(grow, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _shown = v.toDouble();
        update();
    });
    // The animation deletes itself when it ends; being a child of the bar, it also goes away if
    // the bar is destroyed while it still runs.
    grow->start(QAbstractAnimation::DeleteWhenStopped);
}

void ThresholdBar::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.border);
    // Half the height as radius gives fully rounded ends.
    const double radius = height() / 2.0;
    p.drawRoundedRect(rect(), radius, radius);
    const double f = std::clamp(_shown, 0.0, 1.0);
    // With nothing to show, the empty track is the whole picture. Otherwise the fill covers that
    // share of the width: at 0.25 a bar 200 pixels wide gets 50.
    if (f <= 0) return;
    p.setBrush(_color);
    p.drawRoundedRect(QRectF(0, 0, width() * f, height()), radius, radius);
}

StatBar::StatBar(ShellGlyph icon, const QString& label, const QString& value, double fraction,
                 QWidget* parent)
    : QWidget(parent) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout();
    row->setSpacing(4);
    row->addWidget(new ShellGlyphView(icon, 12, theme.textSecondary));
    QLabel* name = textLabel(label, 10, theme.textSecondary, 500);
    name->setMinimumWidth(0);
    // The stretch gives spare width to the name and so keeps the value at the right edge.
    row->addWidget(name, 1);
    _value = textLabel(value, 10, theme.textPrimary);
    row->addWidget(_value);
    column->addLayout(row);
    _bar = new ThresholdBar(fraction, 4, this);
    column->addWidget(_bar);
}

QString StatBar::valueText() const {
    return _value->text();
}

// Heading, bar and a foot line with the usage text. Icon, tooltip and countdown are left out when
// the options do not carry them.
DailyUsageMeter::DailyUsageMeter(Options o, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dailyUsageMeter"));
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // A widget and not a bare layout, because the tooltip set below needs a widget to belong to.
    auto* heading = new QWidget(this);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    if (o.icon) headingRow->addWidget(new ShellGlyphView(*o.icon, 12, theme.textSecondary));
    headingRow->addWidget(textLabel(o.label, 11, theme.textSecondary, 600));
    headingRow->addStretch(1);
    if (!o.info.isEmpty()) heading->setToolTip(o.info);
    column->addWidget(heading);
    _bar = new ThresholdBar(o.fraction, 6, this);
    column->addWidget(_bar);
    auto* foot = new QHBoxLayout();
    QLabel* usage = textLabel(o.usageText, 11, theme.textMuted);
    usage->setObjectName(QStringLiteral("usageText"));
    foot->addWidget(usage);
    foot->addStretch(1);
    // The countdown gets its own prefix, so two hours and five minutes read "resets in 2h 5m".
    if (o.resetsAt)
        foot->addWidget(new StatusCountdown(*o.resetsAt, QStringLiteral("resets in"), o.countdownColor, 9));
    column->addLayout(foot);
}

// ---- presentation ----

StatusPresentation bannerPresentation(const SystemStatus& s) {
    StatusPresentation p;
    // Without a title the message moves up to be the headline, and the detail stays empty so that
    // it is not shown twice. Title "A" with message "B" gives headline "A" and detail "B"; message
    // "B" alone gives headline "B".
    p.headline = s.title.isEmpty() ? s.message : s.title;
    p.detail = !s.title.isEmpty() && !s.message.isEmpty() ? s.message : QString();
    // True even when the message already serves as the headline: collapsed it has one line,
    // expanded it may wrap and be read in full.
    p.expandable = !s.message.isEmpty();
    return p;
}

StatusPresentation cardPresentation(const SystemStatus& s) {
    StatusPresentation p;
    // The card stays on view when all is well, so this level gets a fixed headline. Title and
    // message are ignored and there is nothing to expand.
    if (s.level == StatusLevel::operational) {
        p.headline = QStringLiteral("All systems operational");
        return p;
    }
    p.headline = s.title.isEmpty() ? s.message : s.title;
    p.detail = !s.title.isEmpty() && !s.message.isEmpty() ? s.message : QString();
    // A link alone is enough here, because the card shows it in the expanded state.
    p.expandable = !s.message.isEmpty() || !s.link.isEmpty();
    return p;
}

namespace {

// The pointer is taken by reference, so the caller's member is reset and not left pointing at a
// widget about to go. Deletion is deferred since the rebuild may have been started by a control
// inside this content, such as the chevron; hidden, it takes no room in the layout meanwhile.
void clearColumn(QVBoxLayout* column, QWidget*& content) {
    if (content) {
        content->hide();
        content->deleteLater();
        content = nullptr;
    }
    (void)column;
}

// The address is copied into the callback, because the status it comes from may be replaced before
// the tap. An empty link label falls back to "Details".
TarvexPressable* linkControl(const SystemStatus& s, const QColor& color, double size) {
    const QString text = s.linkLabel.isEmpty() ? QStringLiteral("Details") : s.linkLabel;
    QLabel* label = textLabel(text, size, color, 700);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    auto* link = new TarvexPressable(
        label, {.onTap = [address = s.link] { openWebLink(address); }, .semanticLabel = text});
    link->setObjectName(QStringLiteral("statusLink"));
    link->setCursor(Qt::PointingHandCursor);
    return link;
}

QLabel* elided(QLabel* label, bool wrap) {
    label->setWordWrap(wrap);
    // Ignored takes the text's own width out of the layout's reckoning, so a long single line
    // cannot force the banner wider.
    if (!wrap) label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

}  // namespace

// ---- banner ----

SystemStatusBanner::SystemStatusBanner(AppState& state, StatusBannerAnchor anchor, QWidget* parent)
    : QWidget(parent), _state(state), _anchor(anchor) {
    setObjectName(QStringLiteral("systemStatusBanner"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(12, 6, 12, 6);
    connect(&StatusNotifier::instance(), &StateHolder::changed, this, &SystemStatusBanner::rebuild);
    // Draws the status already known; the signal reports later changes alone.
    rebuild();
}

// Called by the chevron and by a left click on the banner. A notice with nothing more to show
// keeps its state.
void SystemStatusBanner::toggle() {
    if (!_shown.expandable) return;
    _expanded = !_expanded;
    rebuild();
}

// Hides the banner while held, without touching the status itself; releasing it draws whatever the
// notifier has by then.
void SystemStatusBanner::setHeld(bool held) {
    if (held == _held) return;
    _held = held;
    rebuild();
}

void SystemStatusBanner::rebuild() {
    const StatusState& st = StatusNotifier::instance().state();
    clearColumn(_column, _content);
    // This return comes before the id is compared, so a notice that was expanded before being held
    // is still expanded when the hold ends.
    if (_held || !st.showBanner()) {
        setVisible(false);
        return;
    }
    const SystemStatus& s = st.status;
    // An update under the same id keeps the expanded state; another id starts collapsed.
    if (_lastId != s.id) {
        _lastId = s.id;
        _expanded = false;
    }
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    _shown = bannerPresentation(s);
    _color = statusLevelColor(s.level, theme);
    // Both are needed: the same notice may be updated to one without a message while the flag is
    // still set.
    const bool open = _expanded && _shown.expandable;
    _content = new QWidget(this);
    auto* body = new QVBoxLayout(_content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(4);
    auto* row = new QHBoxLayout();
    row->addWidget(new ShellGlyphView(statusLevelIcon(s.level), 14, _color));
    QLabel* headline = elided(textLabel(_shown.headline, 13, _color, open ? 700 : 600), open);
    headline->setObjectName(QStringLiteral("statusHeadline"));
    row->addWidget(headline, 1);
    // Collapsed, the detail follows the headline on the same line behind a dot; expanded, it gets
    // its own wrapped line below.
    if (!open && !_shown.detail.isEmpty()) {
        row->addWidget(textLabel(QStringLiteral("·"), 13, _color));
        QLabel* message = elided(textLabel(_shown.detail, 13, _color), false);
        message->setObjectName(QStringLiteral("statusMessage"));
        row->addWidget(message, 1);
    }
    // Collapsed, the countdown sits in the first row; expanded, it moves to the row with the link,
    // so it is not shown twice.
    if (!open && s.untilUtc) row->addWidget(new StatusCountdown(*s.untilUtc, s.untilLabel, _color, 11));
    if (_shown.expandable) {
        auto* chevron = new TarvexPressable(
            new ShellGlyphView(open ? ShellGlyph::chevronUp : ShellGlyph::chevronDown, 14, _color),
            {.onTap = [this] { toggle(); },
             .semanticLabel = open ? QStringLiteral("Collapse notice") : QStringLiteral("Expand notice")});
        chevron->setObjectName(QStringLiteral("statusChevron"));
        row->addWidget(chevron);
    }
    if (s.dismissible) {
        StatusNotifier* holder = &StatusNotifier::instance();
        auto* dismiss = new TarvexPressable(new ShellGlyphView(ShellGlyph::close, 14, _color),
                                            {.onTap = [holder] { startDetached(holder->dismissCurrent()); },
                                             .semanticLabel = QStringLiteral("Dismiss status notice")});
        dismiss->setObjectName(QStringLiteral("statusDismiss"));
        row->addWidget(dismiss);
    }
    body->addLayout(row);
    if (open) {
        if (!_shown.detail.isEmpty()) {
            QLabel* message = dialogLine(_shown.detail, 13, _color);
            message->setObjectName(QStringLiteral("statusMessage"));
            message->setContentsMargins(22, 0, 0, 0);
            body->addWidget(message);
        }
        if (s.untilUtc || !s.link.isEmpty()) {
            auto* extra = new QHBoxLayout();
            extra->setContentsMargins(22, 0, 0, 0);
            if (s.untilUtc) extra->addWidget(new StatusCountdown(*s.untilUtc, s.untilLabel, _color, 11));
            if (!s.link.isEmpty()) extra->addWidget(linkControl(s, _color, 12));
            extra->addStretch(1);
            body->addLayout(extra);
        }
    }
    _column->addWidget(_content);
    setAccessibleName(QStringLiteral("System status: ") + _shown.headline);
    // Needed because an earlier rebuild may have hidden the banner; the update() after it repaints
    // the background in the new level's colour.
    setVisible(true);
    update();
}

void SystemStatusBanner::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    QPainter p(this);
    p.fillRect(rect(), theme.noticeSurface(_color));
    // The one-pixel line goes on the side facing the content: for a banner at the top that is its
    // lower edge, so with a height of 30 it is drawn at y = 29. Otherwise it is the upper edge.
    p.fillRect(
        _anchor == StatusBannerAnchor::top ? QRect(0, height() - 1, width(), 1) : QRect(0, 0, width(), 1),
        theme.border);
}

void SystemStatusBanner::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) toggle();
}

// ---- card ----

HomeStatusCard::HomeStatusCard(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("homeStatusCard"));
    // Lets the card take the keyboard focus by Tab or click, without which keyPressEvent() would
    // not get its keys.
    setFocusPolicy(Qt::StrongFocus);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(12, 10, 12, 10);
    connect(&StatusNotifier::instance(), &StateHolder::changed, this, &HomeStatusCard::rebuild);
    rebuild();
}

void HomeStatusCard::toggle() {
    if (!_shown.expandable) return;
    _expanded = !_expanded;
    rebuild();
}

// Unlike the banner, the card is not hidden in any state. The order matters: the presentation is
// worked out first, the branches for a missing or unreadable feed may then replace it, and the
// chevron, cursor and accessible texts at the end follow the final result.
void HomeStatusCard::rebuild() {
    const StatusState& st = StatusNotifier::instance().state();
    const SystemStatus& s = st.status;
    clearColumn(_column, _content);
    if (_lastId != s.id) {
        _lastId = s.id;
        _expanded = false;
    }
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const QColor color = statusLevelColor(s.level, theme);
    _shown = cardPresentation(s);
    const bool open = _expanded && _shown.expandable;
    // The neutral surface is for the operational level; other levels tint the fill and draw the
    // outline in their colour at 35 percent opacity. The alpha is set on the outline's copy, so
    // text and icons keep the full colour.
    if (s.level == StatusLevel::operational) {
        _fill = theme.surface;
        _outline = theme.border;
    } else {
        _fill = theme.noticeSurface(color, 0.1);
        _outline = color;
        _outline.setAlphaF(0.35);
    }
    _content = new QWidget(this);
    auto* row = new QHBoxLayout(_content);
    row->setContentsMargins(0, 0, 0, 0);
    auto* levelIcon = new ShellGlyphView(statusLevelIcon(s.level), 15, color);
    levelIcon->setObjectName(QStringLiteral("statusLevelIcon"));
    row->addWidget(levelIcon, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    text->addWidget(textLabel(QStringLiteral("System Status"), 11, theme.textSecondary, 600));
    // An empty address counts once addressLoaded is set, so the card does not report a missing
    // address before that. It is tested ahead of the unreadable case.
    if (st.addressLoaded && st.feedUrl.isEmpty()) {
        // No address named: nothing is fetched, and the card says so.
        QLabel* none = dialogLine(QStringLiteral("No status address set"), 13, theme.textSecondary);
        none->setObjectName(QStringLiteral("statusHeadline"));
        text->addWidget(none);
        // Clears the expandable flag as well, so the chevron, the hand cursor and toggling are off
        // for this text.
        _shown = {};
    } else if (st.unreadable) {
        // Nothing could be read: neither a notice nor "all is well".
        QLabel* failed = dialogLine(QStringLiteral("The status feed cannot be read"), 13, theme.warning);
        failed->setObjectName(QStringLiteral("statusHeadline"));
        text->addWidget(failed);
        // Just the headline is set, for the accessible name below; the notice cannot be expanded.
        _shown = {.headline = failed->text()};
    } else {
        QLabel* headline = dialogLine(_shown.headline, 13, color);
        headline->setObjectName(QStringLiteral("statusHeadline"));
        // Collapsed, the text is held to two lines plus two pixels: a line spacing of 16 gives a
        // maximum height of 34. Expanded, no such limit is set. The detail below follows the same
        // rule.
        if (!open)
            ZoomedMetrics::setMeasuredMaximumHeight(headline, headline->fontMetrics().lineSpacing() * 2 + 2);
        text->addWidget(headline);
        if (!_shown.detail.isEmpty()) {
            QLabel* detail = dialogLine(_shown.detail, 12, theme.textSecondary);
            detail->setObjectName(QStringLiteral("statusMessage"));
            if (!open)
                ZoomedMetrics::setMeasuredMaximumHeight(detail, detail->fontMetrics().lineSpacing() * 2 + 2);
            text->addWidget(detail);
        }
        if (s.untilUtc) text->addWidget(new StatusCountdown(*s.untilUtc, s.untilLabel, color, 10));
        if (open && !s.link.isEmpty()) text->addWidget(linkControl(s, color, 12));
    }
    StatusNotifier* holder = &StatusNotifier::instance();
    QPointer<HomeStatusCard> self(this);
    auto* address = new TarvexPressable(
        textLabel(QStringLiteral("Status address…"), 11, theme.textMuted),
        {.onTap =
             [self, holder] {
                 if (!self) return;
                 // The present address is read at the moment of the tap, so the prompt opens with
                 // the newest value and not the one from the last rebuild.
                 promptFeedAddress(self, QStringLiteral("Status address"), holder->state().feedUrl,
                                   [holder](QString a) { return holder->setFeedUrl(a); });
             },
         .semanticLabel = QStringLiteral("Status address")});
    address->setObjectName(QStringLiteral("statusAddress"));
    // Never squeezed below its own line: the card's column gave it less and the link was cut off.
    ZoomedMetrics::setMeasuredMinimumHeight(address, address->sizeHint().height());
    text->addWidget(address, 0, Qt::AlignLeft);
    row->addLayout(text, 1);
    // A plain sign and not a button: the whole card reacts to the click or key, so the glyph
    // merely shows the state.
    if (_shown.expandable)
        row->addWidget(new ShellGlyphView(open ? ShellGlyph::chevronUp : ShellGlyph::chevronDown, 14, color),
                       0, Qt::AlignTop);
    _column->addWidget(_content);
    setCursor(_shown.expandable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(QStringLiteral("System status: ") + _shown.headline);
    setAccessibleDescription(!_shown.expandable ? QString()
                             : open             ? QStringLiteral("Collapse notice")
                                                : QStringLiteral("Expand notice"));
    update();
}

void HomeStatusCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(_outline, 1));
    p.setBrush(_fill);
    // The half-pixel inset puts the centre of the one-pixel pen inside the widget; on the bare
    // rectangle half of the outline would fall outside and be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void HomeStatusCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) toggle();
}

void HomeStatusCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        toggle();
        return;
    }
    // Other keys go to the base class, which ignores them so that they can reach the parent.
    QWidget::keyPressEvent(event);
}

// Asks for an address and runs the given save task detached from the dialog. The context is held
// by a QPointer, because it may be destroyed while the prompt is open or the saving is under way.
void promptFeedAddress(QWidget* context, const QString& title, const QString& current,
                       std::function<QCoro::Task<void>(QString)> save) {
    QPointer<QWidget> ctx(context);
    promptForName(context, title, QStringLiteral("https://…"), current, QStringLiteral("Save"),
                  [ctx, save](QString address) {
                      // The coroutine takes its data as parameters, not captures. Parameters are
                      // copied into the coroutine frame, while captures would live in this
                      // temporary lambda and be gone after the first suspension.
                      startDetached([](QPointer<QWidget> ctx, std::function<QCoro::Task<void>(QString)> save,
                                       QString address) -> QCoro::Task<void> {
                          try {
                              // Calling save stands inside the try as well, so an exception thrown
                              // before the first await is handled like one thrown while saving.
                              auto saving = save(address);
                              co_await saving;
                          } catch (const std::exception& e) {
                              logs::app.warning() << "Feed address refused: " + QString::fromUtf8(e.what());
                              // Checked after the await: if the widget is gone by then, the
                              // refusal is logged but no toast is shown.
                              if (ctx)
                                  TarvexToast::show(ctx, QString::fromUtf8(e.what()), TarvexToastType::error);
                          }
                      }(ctx, save, address));
                  });
}

}  // namespace tarvex

#include "moc_status_views.cpp"
