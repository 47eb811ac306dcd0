/*
 * Turns a contact's open alerts into one text, a severity flag and a tinted strip. refresh() reads
 * the alerts, once at construction and again whenever one of three holders changes, and paintEvent
 * works from the flag it left behind. Dismissing only acknowledges the alerts in their holder; the
 * strip hides when that holder's change brings refresh() back with an empty list.
 */
#include "security_alert_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "people_actions.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

// One new device among the alerts decides the wording and the tone for all of them. `serious` may
// be null; otherwise it is written in both cases, so an earlier true does not linger.
QString securityAlertMessage(const QString& name, const std::vector<SecurityAlert>& alerts, bool* serious) {
    const bool newDevice = std::any_of(alerts.begin(), alerts.end(), [](const SecurityAlert& a) {
        return a.kind == QStringLiteral("new_device");
    });
    if (serious) *serious = newDevice;
    if (!newDevice)
        return name +
               QStringLiteral(
                   " reinstalled or re-keyed a device. Their messages are still end-to-end encrypted.");
    const QString opening = alerts.size() == 1
                                ? QStringLiteral("A new device was")
                                : QString::number(alerts.size()) + QStringLiteral(" new devices were");
    return opening + QStringLiteral(" added to ") + name +
           QStringLiteral(
               ". If they did not just set up a new phone or computer, verify them before sharing anything "
               "sensitive.");
}

namespace {

// The coroutine outlives the click that started it, so it owns its identity string and holds the
// banner through a QPointer, which becomes null if the pane closes meanwhile. `state` is a
// reference and must outlive the call.
QCoro::Task<void> dismiss(AppState& state, QPointer<QWidget> banner, QString identity) {
    try {
        auto acknowledging = state.verifiedPeersProvider().acknowledgeAlerts(identity);
        co_await acknowledging;
    } catch (const std::exception&) {
        // After a failure the alerts stay open and the strip stays up, so the user can try again.
        // Without a banner there is nowhere to show the toast.
        if (banner)
            TarvexToast::show(banner, QStringLiteral("Couldn't dismiss the warning"), TarvexToastType::error);
    }
}

}  // namespace

SecurityAlertBanner::SecurityAlertBanner(AppState& state, QString peerId, QWidget* parent)
    : QWidget(parent), _state(state), _peerId(std::move(peerId)) {
    setObjectName(QStringLiteral("securityAlertBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    _text = new QLabel(this);
    _text->setWordWrap(true);
    _text->setFont(TarvexTypography::body().withSize(12).font());
    _text->setObjectName(QStringLiteral("securityAlertText"));
    // The stretch gives the text all spare width, while the buttons keep their own.
    row->addWidget(_text, 1);
    AppState* s = &state;
    QPointer<QWidget> self(this);
    auto* verify = new TarvexButton(QStringLiteral("Verify"), TarvexButtonVariant::outline, [self, s, this] {
        // The callback may not be installed yet, and calling an empty std::function throws. The
        // identity is looked up at the click, so it is the directory's current answer.
        if (self && peopleActions().verify)
            peopleActions().verify(self, *s, s->peerDirectory().identityOf(_peerId));
    });
    verify->setCompact(true);
    verify->setObjectName(QStringLiteral("alertVerify"));
    row->addWidget(verify);
    auto* dismissButton =
        new TarvexButton(QStringLiteral("Dismiss"), TarvexButtonVariant::ghost, [self, s, this] {
            if (self) startDetached(dismiss(*s, self, s->peerDirectory().identityOf(_peerId)));
        });
    dismissButton->setCompact(true);
    dismissButton->setObjectName(QStringLiteral("alertDismiss"));
    row->addWidget(dismissButton);
    // The text contains the contact's name as well as the alerts, so profile and nickname changes
    // must rewrite it too.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &state.verifiedPeersProvider(), &state.profileProvider(), &state.localNicknameProvider()}) {
        connect(holder, &StateHolder::changed, this, [this] { refresh(); });
    }
    refresh();
}

void SecurityAlertBanner::refresh() {
    const QString identity = _state.peerDirectory().identityOf(_peerId);
    const std::vector<SecurityAlert> alerts = _state.verifiedPeersProvider().state().alertsFor(identity);
    // A hidden widget takes no room in its layout. The old text and flag stay behind it and are
    // overwritten before the strip shows again.
    setVisible(!alerts.empty());
    if (alerts.empty()) return;
    _text->setText(securityAlertMessage(_state.peerDirectory().displayNameFor(identity), alerts, &_serious));
    QPalette palette = _text->palette();
    palette.setColor(QPalette::WindowText, TarvexTheme::applicationTheme().textPrimary);
    _text->setPalette(palette);
    // The tint depends on _serious, which can change while the strip keeps its size, so a repaint
    // is requested.
    update();
}

void SecurityAlertBanner::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // The tone fills the strip at 10 % and is drawn again at 35 % over the bottom pixel row as a
    // border.
    const QColor tone = _serious ? theme.warning : theme.textSecondary;
    QPainter p(this);
    QColor fill = tone;
    fill.setAlphaF(0.10);
    p.fillRect(rect(), fill);
    QColor line = tone;
    line.setAlphaF(0.35);
    p.fillRect(QRect(0, height() - 1, width(), 1), line);
}

}  // namespace tarvex

#include "moc_security_alert_banner.cpp"
