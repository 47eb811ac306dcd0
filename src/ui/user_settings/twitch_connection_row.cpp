/*
 * Shows whether a Twitch account is linked and offers to unlink it. What the row knows sits in
 * _link and _loading: check() and disconnect() await the bridge, update those fields and call
 * render(), which derives the text, its ink and the button from them. twitchLinkLine() and
 * twitchLinkAction() make those choices from a TwitchLink alone, without widgets. Both coroutines
 * hold a guarded pointer, because the row can be destroyed while they wait.
 */
#include "twitch_connection_row.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "app/detached_task.h"
#include "bridge/api/twitch.h"
#include "settings_controls.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

namespace {

const QColor kTwitchPurple(0x91, 0x46, 0xFF);

// The Twitch mark: a speech box with two bars, in the brand's purple.
class TwitchMark : public QWidget {
  public:
    // The size is fixed because the painting below uses absolute coordinates made for a 24 by 24
    // square.
    TwitchMark() { setFixedSize(24, 24); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kTwitchPurple);
        // The outline runs clockwise from the top left; the points (12, 19), (9, 22) and (9, 19)
        // form the tail below the box, and closing the path draws the left edge. The bars are
        // painted afterwards, so they lie on top.
        QPainterPath box;
        box.moveTo(5, 3);
        box.lineTo(21, 3);
        box.lineTo(21, 14);
        box.lineTo(16, 19);
        box.lineTo(12, 19);
        box.lineTo(9, 22);
        box.lineTo(9, 19);
        box.lineTo(5, 19);
        box.closeSubpath();
        p.drawPath(box);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(11, 7, 2, 6));
        p.drawRect(QRectF(15.5, 7, 2, 6));
    }
};

}  // namespace

QString twitchLinkLine(const TwitchLink& link) {
    // An empty name counts as no name, so the line falls through to the ID.
    if (link.connected && link.userName && !link.userName->isEmpty()) {
        return QStringLiteral("Connected as ") + *link.userName;
    }
    if (link.connected && link.userId && !link.userId->isEmpty()) {
        // Only an ID longer than 12 characters is cut: "12345678901234" becomes "123456789012...",
        // while one of exactly 12 stays whole.
        const QString id =
            link.userId->size() > 12 ? link.userId->left(12) + QStringLiteral("...") : *link.userId;
        return QStringLiteral("Connected (ID: ") + id + QStringLiteral(")");
    }
    return kTwitchSignInAvailable
               ? QStringLiteral("Connect to join Twitch-verified servers")
               : QStringLiteral("Not connected: Twitch sign-in is not available in this version");
}

TwitchLinkAction twitchLinkAction(const TwitchLink& link) {
    // Tested before the sign-in constant, so a linked account can be disconnected even where
    // signing in is not available.
    if (link.connected) return TwitchLinkAction::disconnect;
    return kTwitchSignInAvailable ? TwitchLinkAction::connect : TwitchLinkAction::none;
}

TwitchConnectionRow::TwitchConnectionRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("twitchConnectionRow"));
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(12, 12, 12, 12);
    _row->setSpacing(12);
    _mark = new TwitchMark();
    _row->addWidget(_mark, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    _title = new SettingsText(QStringLiteral("Twitch"), 13, SettingsInk::primary, 600, false);
    texts->addWidget(_title);
    _line = settingsCaption(QString(), 11);
    _line->setObjectName(QStringLiteral("twitchStatus"));
    texts->addWidget(_line);
    // The stretch gives the texts the spare width, so the button that render() appends later sits
    // at the far end.
    _row->addLayout(texts, 1);
    // While its state is read the row keeps its height, empty.
    setMinimumHeight(56);
    // The task runs at once up to its first real wait and may reach render(), so the mark, title
    // and line have to exist by now. _loading starts out true, so the render() below shows the
    // empty row while the answer is pending.
    startDetached(check(), logs::app(u"Twitch state could not be read: "));
    render();
}

QString TwitchConnectionRow::lineText() const {
    return _line->text();
}

QCoro::Task<void> TwitchConnectionRow::check() {
    QPointer<TwitchConnectionRow> self(this);
    // Answers are gathered in a local copy and taken over only when every call has succeeded. If
    // the link is reported but reading the ID throws, _link keeps its former value instead of a
    // half-filled one.
    TwitchLink link;
    bool read = true;
    try {
        auto asking = api::twitchIsConnected();
        link.connected = co_await asking;
        // The ID and name are asked for only when an account is linked; a missing one stays unset
        // and twitchLinkLine() copes with that.
        if (link.connected) {
            auto identifying = api::twitchGetUserId();
            const std::optional<std::string> id = co_await identifying;
            auto naming = api::twitchGetUsername();
            const std::optional<std::string> name = co_await naming;
            if (id) link.userId = QString::fromStdString(*id);
            if (name) link.userName = QString::fromStdString(*name);
        }
    } catch (const std::exception& error) {
        logs::app.warning() << "The Twitch link could not be read:" << error.what();
        read = false;
    }
    if (!self) co_return;
    if (read) self->_link = link;
    // Cleared after a failure too, or the row would stay empty.
    self->_loading = false;
    self->render();
}

// This name hides QObject::disconnect() within the class, so the inherited function has to be
// called with its qualifier here.
QCoro::Task<void> TwitchConnectionRow::disconnect() {
    QPointer<TwitchConnectionRow> self(this);
    try {
        auto unlinking = api::twitchDisconnect();
        co_await unlinking;
    } catch (const std::exception& error) {
        logs::app.warning() << "Twitch could not be disconnected:" << error.what();
        if (self)
            TarvexToast::show(self,
                              QStringLiteral("Failed to disconnect: ") + QString::fromUtf8(error.what()),
                              TarvexToastType::error);
        // _link is left untouched, so the row goes on showing the account and its button.
        co_return;
    }
    if (!self || !self->isVisible()) co_return;
    self->_link = {};
    self->render();
    TarvexToast::show(self, QStringLiteral("Twitch disconnected"), TarvexToastType::info);
}

void TwitchConnectionRow::render() {
    _line->setText(_loading ? QString() : twitchLinkLine(_link));
    _line->setInk(_link.connected ? SettingsInk::accent : SettingsInk::secondary);
    // The button is rebuilt on each call. It is hidden at once because deleteLater() waits for the
    // event loop, and the deletion is deferred because this may run inside the button's own press
    // handler. The reset pointer makes actionButton() report none.
    if (_action) {
        _action->hide();
        _action->deleteLater();
        _action = nullptr;
    }
    _mark->setVisible(!_loading);
    _title->setVisible(!_loading);
    // Only the disconnect action gets a button; for the other two values the row ends with its
    // text.
    if (_loading || twitchLinkAction(_link) != TwitchLinkAction::disconnect) return;
    QPointer<TwitchConnectionRow> self(this);
    _action = new TarvexButton(QStringLiteral("Disconnect"), TarvexButtonVariant::ghost, [self] {
        if (self) startDetached(self->disconnect(), logs::app(u"Twitch disconnect failed: "));
    });
    _action->setObjectName(QStringLiteral("twitchAction"));
    _row->addWidget(_action, 0, Qt::AlignVCenter);
}

void TwitchConnectionRow::paintEvent(QPaintEvent*) {
    if (_loading) return;
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.border, 1));
    p.setBrush(theme.surface);
    // The inset of half a pixel keeps the one-pixel border inside the widget: at a width of 300
    // the line is centred on 0.5 and 299.5, so it covers 0 to 1 and 299 to 300.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radiusMd, theme.radiusMd);
}

}  // namespace tarvex

#include "moc_twitch_connection_row.cpp"
