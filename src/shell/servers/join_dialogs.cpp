/*
 * Builds the dialogs a server join can lead to and swaps their cards as a join or a Twitch sign-in
 * advances. Each Twitch dialog is one route with a flow object as its child: the flow holds the
 * state, its coroutines change that state after a bridge call, and render() turns the state into a
 * fresh card. The join flow sends its join without waiting for the outcome, which comes back
 * through the event hub and reaches the flow by way of a static slot. A route can be destroyed
 * during a wait, so the coroutines hold a QPointer to their flow and test it before touching
 * members. The sensitive-content and rejection dialogs are single cards with no flow.
 */
#include "shell/servers/join_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "bridge/api/crdt.h"
#include "bridge/api/twitch.h"
#include "app/detached_task.h"
#include "app/providers/events/event_stream_notifier.h"
#include "ui/common/frame/dialog_parts.h"
#include "theme/theme_ink.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_toast.h"
#include "ui/common/web_link.h"
#include "ui/user_settings/twitch_connection_row.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// How long the two success cards stay readable before their route closes itself: the first for a
// finished join, the second for a finished sign-in.
constexpr int kJoinedCloseMs = 1500;
constexpr int kConnectedCloseMs = 1200;

// Swaps the route's card for a new one (the steps of one dialog share one route).
void showCard(TarvexDialogRoute* route, TarvexDialog* card) {
    // Read before setDialog, since afterwards the route holds the new card and the old one could
    // no longer be found for removal.
    TarvexDialog* old = route->dialog();
    route->setDialog(card);
    if (old && old != card) {
        old->hide();
        // Deleted later, not at once: the swap can be set off by a button on the old card. Connect
        // Twitch runs startConnect, which renders before its first wait, so that button's click
        // handler is still on the stack here.
        old->deleteLater();
    }
}

// The code box: the user code large and spaced; a click copies it.
QWidget* codeBox(const QString& code, QWidget* toastContext) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* label = new QLabel(code);
    label->setObjectName(QStringLiteral("twitchUserCode"));
    QFont font = label->font();
    font.setPixelSize(24);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    setThemeStyleSheet(
        label, [](const TarvexTheme& t) { return QStringLiteral("color: %1;").arg(t.textPrimary.name()); });
    // Guards the toast alone. The code is copied to the clipboard even when the widget that would
    // carry the toast has gone.
    QPointer<QWidget> ctx(toastContext);
    auto* box = new TarvexPressable(label, {.onTap =
                                                [code, ctx] {
                                                    QApplication::clipboard()->setText(code);
                                                    if (ctx)
                                                        TarvexToast::show(ctx, QStringLiteral("Code copied!"),
                                                                          TarvexToastType::info);
                                                },
                                            .cornerRadius = 8,
                                            .restColor = theme.surfaceAlt,
                                            .padding = QMargins(16, 12, 16, 12),
                                            .semanticLabel = QStringLiteral("Copy code")});
    box->setObjectName(QStringLiteral("twitchCodeBox"));
    return box;
}

QLabel* line(const QString& text, const QColor& color, int weight = 400, double size = 14) {
    QLabel* label = dialogLine(text, size, color);
    // At 400 the font that dialogLine chose is left as it is. Other weights are cast straight to
    // QFont::Weight, so they must be on Qt's scale, where 600 is DemiBold.
    if (weight != 400) {
        QFont font = label->font();
        font.setWeight(static_cast<QFont::Weight>(weight));
        label->setFont(font);
    }
    return label;
}

// The dots under the join dialog's body: lit up to the current step, all lit when it failed.
class StepDots : public QWidget {
  public:
    // lit is the index of the last lit dot, not a count: 0 lights one dot and 3 lights all four.
    explicit StepDots(int lit) : _lit(lit) {
        setObjectName(QStringLiteral("stepDots"));
        setFixedHeight(16);
    }
    int lit() const { return _lit; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Centres the row: four dots of 8 and three gaps of 6 make 50, so at a width of 300 the
        // row starts at 125 and the dots begin at 125, 139, 153 and 167. The 14 in the loop is one
        // dot plus one gap and must change together with these numbers.
        const double start = width() / 2.0 - (4 * 8 + 3 * 6) / 2.0;
        for (int i = 0; i < 4; ++i) {
            QColor off = theme.textSecondary;
            off.setAlphaF(0.3);
            p.setBrush(i <= _lit ? theme.accent : off);
            p.drawEllipse(QRectF(start + i * 14, 4, 8, 8));
        }
    }

  private:
    int _lit;
};

// The open join dialog's result handler, or none.
std::function<void(bool, QString)>*& joinResultSlot() {
    // One slot for the whole process. It points at a member of a living flow and owns nothing, so
    // the flow has to clear it before it dies. The function returns a reference so that callers
    // can assign to it.
    static std::function<void(bool, QString)>* slot = nullptr;
    return slot;
}

// The state machine behind the Twitch join dialog. The usual path is requirements, connect,
// verifying, then success or failed; an account that is already linked skips connect. Every step
// is shown by setting the fields and calling render(), which replaces the whole card. The route is
// the QObject parent, so the flow is deleted with it and nobody else needs to own it.
class TwitchJoinFlow : public QObject {
  public:
    TwitchJoinFlow(TarvexDialogRoute* route, TwitchJoinRequest request)
        : QObject(route), _route(route), _request(std::move(request)) {
        _handler = [this](bool success, QString error) { onJoinResult(success, std::move(error)); };
        // The newest dialog takes the slot over, so with two open the later one receives the join
        // result.
        joinResultSlot() = &_handler;
        // A request that already carries a failure opens straight on the failed card. No link
        // check is started, and the dots are off because no steps were walked through in this
        // dialog.
        if (_request.failureReason) {
            _dots = false;
            fail(*_request.failureReason);
            return;
        }
        // Drawn before the check starts, so the requirements are on screen while the bridge is
        // being asked whether an account is linked.
        render();
        startDetached(checkAndProceed(), logs::app(u"Twitch check failed: "));
    }
    ~TwitchJoinFlow() override {
        // Clears the slot only if it still points here. If a newer dialog has taken it over,
        // clearing it would cut that dialog off from its result.
        if (joinResultSlot() == &_handler) joinResultSlot() = nullptr;
    }

  private:
    QCoro::Task<void> checkAndProceed() {
        // The flow dies with its route, which may happen while the call below is waiting. The
        // pointer turns null then, and the coroutine ends without touching members.
        QPointer<TwitchJoinFlow> self(this);
        bool linked = false;
        try {
            auto asking = api::twitchIsConnected();
            linked = co_await asking;
        } catch (const std::exception&) {
            // A failed check counts as not linked: the requirements card stays as it is and the
            // user can still connect by hand.
            linked = false;
        }
        if (!self) co_return;
        if (linked) {
            auto verifying = verify();
            co_await verifying;
        }
    }

    QCoro::Task<void> startConnect() {
        QPointer<TwitchJoinFlow> self(this);
        _step = TwitchJoinStep::connect;
        // A code from an earlier attempt is dropped first, because render() takes a missing code
        // to mean that authorization is still starting. The card therefore goes from the starting
        // text to the code once both values are set below.
        _userCode.reset();
        _address.reset();
        render();
        wire::TwitchDeviceFlowResult flow;
        try {
            auto starting = api::twitchStartDeviceFlow();
            flow = co_await starting;
        } catch (const std::exception& e) {
            if (self)
                self->fail(QStringLiteral("Failed to start Twitch auth: ") + QString::fromUtf8(e.what()));
            co_return;
        }
        if (!self) co_return;
        _userCode = QString::fromStdString(flow.userCode);
        _address = QString::fromStdString(flow.verificationUrl);
        render();
        try {
            // Waits until the user has entered the code on Twitch or the bridge gives up with an
            // exception. The card with the code stays up for all of that time.
            auto polling = api::twitchPollForToken(flow.deviceCode, flow.pollArgument);
            co_await polling;
        } catch (const std::exception& e) {
            if (self)
                self->fail(QStringLiteral("Twitch authorization failed: ") + QString::fromUtf8(e.what()));
            co_return;
        }
        if (!self) co_return;
        // Sign-in only links the account. Whether the user meets the server's conditions is
        // settled by the proof and join that follow.
        auto verifying = verify();
        co_await verifying;
    }

    QCoro::Task<void> verify() {
        QPointer<TwitchJoinFlow> self(this);
        _step = TwitchJoinStep::verifying;
        render();
        // Copied out of the request before the first wait, because the flow and its _request may
        // be gone when the coroutine resumes. Everything after the try block uses these locals and
        // not the members.
        const QString serverId = _request.serverId;
        const QString channelId = _request.proofIdentifier;
        std::string proof;
        try {
            // The token is ensured before the proof is asked for. An exception from either call
            // ends on the failed card with its own text.
            auto ensuring = api::twitchEnsureToken();
            co_await ensuring;
            auto proving = api::twitchGenerateProof(channelId.toStdString());
            proof = co_await proving;
        } catch (const std::exception& e) {
            if (self) self->fail(QString::fromUtf8(e.what()));
            co_return;
        }
        // The join's outcome comes back as events, through the hub.
        startDetached(api::joinServer(wire::ops::JoinServer::Args{
                          .serverId = serverId.toStdString(), .twitchProof = proof, .nsfwConfirmed = false}),
                      logs::app(u"Verified join could not be sent: "));
    }

    void onJoinResult(bool success, QString error) {
        // The route pointer can be empty when a result arrives while the dialog is being torn
        // down; there is then no card to change.
        if (!_route) return;
        if (success) {
            _step = TwitchJoinStep::success;
            render();
            QPointer<TarvexDialogRoute> route(_route);
            // The route is also the timer's context object, so the timer is dropped if the route
            // is destroyed first. The isClosing test covers a user who closed the dialog within
            // the 1500 ms, so close is not called a second time.
            QTimer::singleShot(kJoinedCloseMs, route, [route] {
                if (route && !route->isClosing()) route->close(QVariant(true));
            });
            return;
        }
        // An empty error from the hub gets a general text here, so the failed card still tells the
        // user something.
        fail(error.isEmpty() ? QStringLiteral("Verification failed") : error);
    }

    void fail(const QString& error) {
        _step = TwitchJoinStep::failed;
        _error = error;
        render();
    }

    // Builds a complete card from _step and the fields that go with it, then swaps it in. Nothing
    // is updated in place, so every change to those fields needs another call to become visible.
    void render() {
        if (!_route) return;
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        // The buttons capture this guard and not the flow, so a click on a card whose route has
        // already gone does nothing.
        QPointer<TarvexDialogRoute> guard(_route);
        const auto closeButton = [guard](const QString& text) {
            auto* button = new TarvexButton(text, TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            // The object name follows the label: Close gives close, and any other text gives
            // cancel.
            button->setObjectName(text == QStringLiteral("Close") ? QStringLiteral("close")
                                                                  : QStringLiteral("cancel"));
            return button;
        };
        const QString& channel = _request.twitchChannel;
        QList<QWidget*> body;
        QList<QWidget*> actions;
        QString title = QStringLiteral("Twitch Verification");
        switch (_step) {
            case TwitchJoinStep::requirements: {
                body << line(_request.serverName + QStringLiteral(" requires Twitch verification to join."),
                             theme.textPrimary);
                // Below 1 day the duration is left out. With 0 the line reads "Follow name"; with
                // 7 it reads "Follow name for at least 7 days".
                body << line(_request.minFollowDays < 1 ? QStringLiteral("Follow ") + channel
                                                        : QStringLiteral("Follow %1 for at least %2 days")
                                                              .arg(channel)
                                                              .arg(_request.minFollowDays),
                             theme.accent);
                if (_request.subscriptionRequired)
                    body << line(QStringLiteral("Active subscription to ") + channel, theme.accentText);
                if (!kTwitchSignInAvailable) {
                    // Nothing here can sign in to Twitch, so the gate cannot be passed from here.
                    QLabel* cannot =
                        line(QStringLiteral(
                                 "Twitch sign-in is not available in this version, so this check cannot "
                                 "be made here and the server cannot be joined from this device."),
                             theme.textSecondary, 400, 12);
                    cannot->setObjectName(QStringLiteral("twitchUnavailable"));
                    body << cannot;
                    actions << closeButton(QStringLiteral("Close"));
                    // Leaves before the Connect Twitch button is made, and that button is the one
                    // way into startConnect.
                    break;
                }
                body << line(QStringLiteral("You'll need to connect your Twitch account to verify."),
                             theme.textSecondary, 400, 12);
                actions << closeButton(QStringLiteral("Cancel"));
                auto* connect = new TarvexButton(
                    QStringLiteral("Connect Twitch"), TarvexButtonVariant::filled,
                    [this] { startDetached(startConnect(), logs::app(u"Twitch sign-in failed: ")); });
                connect->setObjectName(QStringLiteral("connectTwitch"));
                actions << connect;
                break;
            }
            case TwitchJoinStep::connect:
                // No code yet means the device flow is still being started. Once startConnect has
                // the code, the same step shows it together with the waiting line.
                if (!_userCode) {
                    body << line(QStringLiteral("Starting Twitch authorization..."), theme.textSecondary);
                } else {
                    body << line(QStringLiteral("Enter this code on Twitch:"), theme.textPrimary);
                    // The toast is tied to the route's parent widget and not to this card, because
                    // the next render() replaces the card.
                    body << codeBox(*_userCode, _route->parentWidget());
                    body << line(QStringLiteral("Waiting for authorization..."), theme.textSecondary);
                }
                actions << closeButton(QStringLiteral("Cancel"));
                // The address is set together with the code, so the button appears only when there
                // is a page to open. It is copied into the click handler, which then does not
                // depend on the flow.
                if (_address) {
                    auto* open = new TarvexButton(QStringLiteral("Open Twitch"), TarvexButtonVariant::filled,
                                                  [address = *_address] { openWebLink(address); });
                    open->setObjectName(QStringLiteral("openTwitch"));
                    actions << open;
                }
                break;
            // This card gets no buttons. The step moves on through onJoinResult, or through fail
            // when the token or the proof cannot be had.
            case TwitchJoinStep::verifying:
                body << line(QStringLiteral("Verifying your Twitch account..."), theme.textPrimary);
                body << line(QStringLiteral("Checking follow status for ") + channel, theme.textSecondary,
                             400, 12);
                break;
            case TwitchJoinStep::success:
                title = QStringLiteral("Joined!");
                body << line(QStringLiteral("You're now in ") + _request.serverName + QStringLiteral("!"),
                             theme.accent, 600);
                break;
            case TwitchJoinStep::failed: {
                title = QStringLiteral("Verification Failed");
                body << line(QStringLiteral("Could not join ") + _request.serverName, theme.textPrimary, 600);
                QLabel* error =
                    line(_error.isEmpty() ? QStringLiteral("Unknown error") : _error, theme.danger);
                error->setObjectName(QStringLiteral("joinError"));
                setThemeStyleSheet(error, [](const TarvexTheme& t) {
                    return QStringLiteral(
                               "QLabel { background: %1; border: 1px solid %2; border-radius: "
                               "8px; padding: 10px; color: %3; }")
                        .arg(withAlpha(t.danger, 0.08).name(QColor::HexArgb),
                             withAlpha(t.danger, 0.2).name(QColor::HexArgb), t.danger.name());
                });
                body << error;
                actions << closeButton(QStringLiteral("Close"));
                break;
            }
        }
        if (_dots) {
            // The enum's order gives the dot index: requirements is 0, connect 1, verifying 2 and
            // success 3. The failed step would be 4, past the last dot, so it is mapped to 3. A
            // new step in TwitchJoinStep means a change here and in StepDots.
            const int lit = _step == TwitchJoinStep::failed ? 3 : static_cast<int>(_step);
            body << new StepDots(lit);
        }
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        for (QWidget* w : body) column->addWidget(w);
        auto* card = new TarvexDialog(title, content, actions);
        card->setObjectName(QStringLiteral("twitchJoinDialog"));
        showCard(_route, card);
    }

    // Cleared by Qt when the route is destroyed; render() and onJoinResult() do nothing from then
    // on.
    QPointer<TarvexDialogRoute> _route;
    TwitchJoinRequest _request;
    TwitchJoinStep _step = TwitchJoinStep::requirements;
    QString _error;
    // Both stay unset until the device flow has answered. render() reads that absence as a state
    // of its own, so an empty string would not do in its place.
    std::optional<QString> _userCode;
    std::optional<QString> _address;
    bool _dots = true;
    // joinResultSlot() holds the address of this member, so it has to stay in place for as long as
    // the flow lives.
    std::function<void(bool, QString)> _handler;
};

// The device-code sign-in on its own: spinner, code and wait, connected, or the error.
class TwitchDeviceCodeFlow : public QObject {
  public:
    // The route becomes the parent and frees the flow. The first render replaces the empty
    // placeholder card before the sign-in starts.
    TwitchDeviceCodeFlow(TarvexDialogRoute* route, std::function<void()> onConnected)
        : QObject(route), _route(route), _onConnected(std::move(onConnected)) {
        render();
        startDetached(start(), logs::app(u"Twitch sign-in failed: "));
    }

  private:
    QCoro::Task<void> start() {
        QPointer<TwitchDeviceCodeFlow> self(this);
        // One try covers the whole sign-in, so a failure to start and a failure while polling end
        // on the same error card.
        try {
            auto starting = api::twitchStartDeviceFlow();
            const wire::TwitchDeviceFlowResult flow = co_await starting;
            if (!self) co_return;
            _userCode = QString::fromStdString(flow.userCode);
            _address = QString::fromStdString(flow.verificationUrl);
            _polling = true;
            render();
            auto polling = api::twitchPollForToken(flow.deviceCode, flow.pollArgument);
            co_await polling;
            if (!self) co_return;
            _polling = false;
            _connected = true;
            render();
            // Runs after the connected card is up and before the close timer is set. It is still
            // inside the try, so an exception thrown by the callback is shown like a failed
            // sign-in.
            if (_onConnected) _onConnected();
        } catch (const std::exception& e) {
            if (!self) co_return;
            _polling = false;
            _error = QString::fromUtf8(e.what());
            render();
            // Leaves before the timer below, so an error card stays open until the user closes it.
            co_return;
        }
        QPointer<TarvexDialogRoute> route(_route);
        // As in the join dialog, the route is the timer's context and is tested for closing, so a
        // dialog the user has already dismissed is not closed again.
        QTimer::singleShot(kConnectedCloseMs, route, [route] {
            if (route && !route->isClosing()) route->close(QVariant(true));
        });
    }

    void render() {
        if (!_route) return;
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        QPointer<TarvexDialogRoute> guard(_route);
        const auto closeButton = [guard](const QString& text) {
            return new TarvexButton(text, TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
        };
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        QList<QWidget*> actions;
        // The order of these tests matters. A polling failure leaves _userCode set, so the error
        // has to be looked at before the code; a finished sign-in also still has its code, so
        // _connected comes before it too.
        if (_error) {
            QLabel* error = line(*_error, theme.danger);
            error->setObjectName(QStringLiteral("twitchError"));
            error->setAlignment(Qt::AlignCenter);
            column->addWidget(error);
            actions << closeButton(QStringLiteral("Close"));
        } else if (_connected) {
            // No button here: start() closes the route by itself shortly afterwards.
            column->addWidget(line(QStringLiteral("Twitch connected!"), theme.accent, 600));
        } else if (!_userCode) {
            column->addWidget(line(QStringLiteral("Starting Twitch authorization..."), theme.textSecondary));
            actions << closeButton(QStringLiteral("Cancel"));
        } else {
            column->addWidget(line(QStringLiteral("Enter this code on Twitch:"), theme.textPrimary));
            column->addWidget(codeBox(*_userCode, _route->parentWidget()));
            if (_polling)
                column->addWidget(line(QStringLiteral("Waiting for authorization..."), theme.textSecondary));
            actions << closeButton(QStringLiteral("Cancel"));
            if (_address) {
                actions << new TarvexButton(QStringLiteral("Open Twitch"), TarvexButtonVariant::filled,
                                            [address = *_address] { openWebLink(address); });
            }
        }
        showCard(_route, new TarvexDialog(QStringLiteral("Connect Twitch"), content, actions));
    }

    QPointer<TarvexDialogRoute> _route;
    std::function<void()> _onConnected;
    std::optional<QString> _userCode;
    std::optional<QString> _address;
    std::optional<QString> _error;
    bool _polling = false;
    bool _connected = false;
};

// A warning-coloured mark beside a message.
QWidget* warningRow(const QString& text, bool boldName = false) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* mark = new QLabel(QStringLiteral("!"));
    // The 14 px radius in the style sheet is half of this size, which turns the bordered square
    // into a circle. Change the two together.
    mark->setFixedSize(28, 28);
    mark->setAlignment(Qt::AlignCenter);
    setThemeStyleSheet(mark, [](const TarvexTheme& t) {
        return QStringLiteral(
                   "QLabel { color: %1; border: 2px solid %1; border-radius: 14px; font-weight: 700; }")
            .arg(t.warning.name());
    });
    // Top alignment keeps the mark level with the start of the text when the message is taller
    // than the mark.
    layout->addWidget(mark, 0, Qt::AlignTop);
    QLabel* message = line(text, theme.textPrimary, boldName ? 400 : 400);
    message->setObjectName(QStringLiteral("joinMessage"));
    layout->addWidget(message, 1);
    return row;
}

}  // namespace

TarvexDialogRoute* showTwitchJoinDialog(QWidget* context, const TwitchJoinRequest& request) {
    TarvexDialogRoute* route = showTarvexDialog(
        [](TarvexDialogRoute*) {
            // A placeholder with no content. The flow's constructor renders at once, by way of
            // fail() or directly, and showCard then discards this card.
            return new TarvexDialog(QStringLiteral("Twitch Verification"), new QWidget);
        },
        context);
    // Not a leak: the flow hands itself to the route as a child. The test is needed because the
    // flow's constructor uses the route as its parent and target.
    if (route) new TwitchJoinFlow(route, request);
    return route;
}

bool handleTwitchJoinResult(bool success, const QString& error) {
    std::function<void(bool, QString)>* slot = joinResultSlot();
    // With an empty slot the result is left to the caller. The slot stays filled until the flow is
    // destroyed, so a result that comes while the dialog is closing still counts as handled.
    if (!slot) return false;
    (*slot)(success, error);
    return true;
}

TarvexDialogRoute* showNsfwConfirmDialog(QWidget* context, const QString& serverName,
                                         std::function<void()> join) {
    return showTarvexDialog(
        [serverName, join](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(10);
            column->addWidget(warningRow(
                serverName + QStringLiteral(" is marked NSFW. It may contain adult or disturbing content.")));
            column->addWidget(
                line(QStringLiteral("This server is moderated only by its own moderators. Tarvex does "
                                    "not host, review, or take responsibility for its content. Proceed "
                                    "at your own risk."),
                     theme.textSecondary, 400, 12));
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            cancel->setObjectName(QStringLiteral("cancel"));
            auto* ok = new TarvexButton(QStringLiteral("Join"), TarvexButtonVariant::danger, [guard, join] {
                // The route is asked to close first, with true as its result, and then join runs.
                // Cancel closes with an empty QVariant and does not call join.
                if (guard) guard->close(QVariant(true));
                if (join) join();
            });
            ok->setObjectName(QStringLiteral("confirmJoin"));
            auto* card = new TarvexDialog(QStringLiteral("Sensitive content warning"), content, {cancel, ok});
            card->setObjectName(QStringLiteral("nsfwConfirmDialog"));
            return card;
        },
        context);
}

TarvexDialogRoute* showJoinRejectedDialog(QWidget* context, const QString& message, const QString& title) {
    return showTarvexDialog(
        [message, title](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            auto* ok = new TarvexButton(QStringLiteral("OK"), TarvexButtonVariant::filled, [guard] {
                // The notice has nothing to decide, so it closes with an empty result.
                if (guard) guard->close(QVariant());
            });
            ok->setObjectName(QStringLiteral("ok"));
            auto* card = new TarvexDialog(title, warningRow(message), {ok});
            card->setObjectName(QStringLiteral("joinRejectedDialog"));
            return card;
        },
        context);
}

TarvexDialogRoute* showTwitchDeviceCodeDialog(QWidget* context, std::function<void()> onConnected) {
    TarvexDialogRoute* route = showTarvexDialog(
        [](TarvexDialogRoute*) { return new TarvexDialog(QStringLiteral("Connect Twitch"), new QWidget); },
        context);
    // The callback is moved into the flow, which lives as long as the route.
    if (route) new TwitchDeviceCodeFlow(route, std::move(onConnected));
    return route;
}

void connectJoinDialogs(EventStreamNotifier& hub, QWidget* window) {
    // The hooks stored in the hub may outlive the window. They hold this weak pointer, so after
    // the window has gone hasContext answers false and the show hooks do nothing.
    QPointer<QWidget> w(window);
    auto& dialogs = hub.joinDialogs;
    dialogs.hasContext = [w] { return !w.isNull(); };
    // Needs no window: the result goes through the slot to whichever flow is registered there.
    dialogs.handleTwitchJoinResult = [](bool success, const QString& error) {
        return handleTwitchJoinResult(success, error);
    };
    dialogs.showTwitchJoinDialog = [w](const TwitchJoinRequest& request) {
        if (w) showTwitchJoinDialog(w, request);
    };
    dialogs.showJoinRejectedDialog = [w](const QString& message, const QString& title) {
        if (w) showJoinRejectedDialog(w, message, title);
    };
    dialogs.showNsfwConfirmDialog = [w](const QString& serverName, std::function<void()> confirm) {
        if (w) showNsfwConfirmDialog(w, serverName, std::move(confirm));
    };
}

}  // namespace tarvex
