/*
 * Shows the linked Twitch account as a row that reads its own state. The constructor starts
 * check(), which stores its result in _connected and _name, and render() turns these into the
 * status text, its colour and a fresh button. The button leads to disconnect() or, through the
 * device-code dialog, back to check(), and both end in render() once they have changed the state.
 * The coroutines and the button callbacks hold a QPointer to the row, since the row may be deleted
 * while a call is pending.
 */
#include "ui/phone/settings/phone_twitch_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/detached_task.h"
#include "bridge/api/twitch.h"
#include "shell/servers/join_dialogs.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_button.h"
#include "ui/phone/phone_parts.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

namespace {

const QColor kTwitchPurple(0x91, 0x46, 0xFF);

}  // namespace

PhoneTwitchRow::PhoneTwitchRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("phoneTwitchRow"));
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(12, 12, 12, 12);
    _row->setSpacing(12);
    QLabel* logo =
        phoneLabel(QStringLiteral("t"), TarvexTypography::heading().withWeight(800), kTwitchPurple, nullptr);
    logo->setFixedWidth(24);
    logo->setAlignment(Qt::AlignCenter);
    _row->addWidget(logo);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(phoneLabel(QStringLiteral("Twitch"), TarvexTypography::body().withWeight(600),
                                TarvexTheme::applicationTheme().textPrimary, nullptr));
    // Stays empty until render() fills it.
    _status = phoneLabel(QString(), TarvexTypography::caption(),
                         TarvexTheme::applicationTheme().textSecondary, nullptr);
    _status->setObjectName(QStringLiteral("twitchStatus"));
    texts->addWidget(_status);
    _row->addLayout(texts, 1);
    // The row is hidden before check() starts, because the coroutine runs at once up to its first
    // suspension. A hide() placed after it could undo the setVisible(true) of a check that
    // finished without suspending.
    hide();
    startDetached(check(), logs::app(u"Twitch state could not be read: "));
}

QString PhoneTwitchRow::nameText() const {
    return _status->text();
}

QCoro::Task<void> PhoneTwitchRow::check() {
    QPointer<PhoneTwitchRow> self(this);
    // The results are gathered in locals, so no member is touched after a co_await until `self`
    // has been tested.
    bool connected = false;
    QString name;
    bool read = true;
    try {
        auto asking = api::twitchIsConnected();
        connected = co_await asking;
        if (connected) {
            auto naming = api::twitchGetUsername();
            const std::optional<std::string> linked = co_await naming;
            name = QString::fromStdString(linked.value_or(std::string()));
        }
    } catch (const std::exception& error) {
        logs::app.warning() << "The Twitch link could not be read:" << error.what();
        read = false;
    }
    if (!self) co_return;
    if (read) {
        self->_connected = connected;
        self->_name = name;
    }
    // Cleared after a failed read too. If the first read fails, the row therefore appears with its
    // initial state, "Not connected" and a Connect button.
    self->_loading = false;
    self->render();
}

// Inside this class the name hides QObject::disconnect(), so dropping a signal connection from
// here needs the QObject:: qualifier.
QCoro::Task<void> PhoneTwitchRow::disconnect() {
    QPointer<PhoneTwitchRow> self(this);
    try {
        auto unlinking = api::twitchDisconnect();
        co_await unlinking;
    } catch (const std::exception& error) {
        logs::app.warning() << "Twitch could not be disconnected:" << error.what();
        if (self) TarvexToast::show(self, QStringLiteral("Failed"), TarvexToastType::error);
        co_return;
    }
    if (!self || !self->isVisible()) co_return;
    self->_connected = false;
    self->_name.clear();
    self->render();
    TarvexToast::show(self, QStringLiteral("Twitch disconnected"), TarvexToastType::success);
}

void PhoneTwitchRow::render() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    _status->setText(_connected ? _name : QStringLiteral("Not connected"));
    QPalette palette = _status->palette();
    palette.setColor(QPalette::WindowText, _connected ? kTwitchPurple : theme.textSecondary);
    _status->setPalette(palette);
    // render() can run inside the old button's own tap callback, so the button is deleted later
    // instead of at once. Until then it is still in the layout, and hiding it keeps it from taking
    // space beside its successor.
    if (_action) {
        _action->hide();
        _action->deleteLater();
    }
    QPointer<PhoneTwitchRow> self(this);
    if (_connected) {
        _action = new TarvexButton(QStringLiteral("Disconnect"), TarvexButtonVariant::ghost, [self] {
            if (self) startDetached(self->disconnect(), logs::app(u"Twitch disconnect failed: "));
        });
    } else {
        _action = new TarvexButton(QStringLiteral("Connect"), TarvexButtonVariant::outline, [self] {
            if (!self) return;
            showTwitchDeviceCodeDialog(self, [self] {
                if (self) startDetached(self->check(), logs::app(u"Twitch state could not be read: "));
            });
        });
    }
    _action->setObjectName(QStringLiteral("twitchAction"));
    // The new button goes to the end of the row, right of the texts, whose stretch of 1 takes the
    // spare width.
    _row->addWidget(_action);
    setVisible(!_loading);
}

void PhoneTwitchRow::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.border, 1));
    p.setBrush(theme.surface);
    // The half-pixel inset puts the 1 px border on whole pixels and inside the widget. For a 300
    // by 64 row the outline runs from 0.5 to 299.5 across, so the pen covers pixels 0 and 299.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radiusMd, theme.radiusMd);
}

}  // namespace tarvex

#include "moc_phone_twitch_row.cpp"
