/*
 * Starts, joins, shows and ends a recovery pool, in which former members of a server exchange
 * vault shards. The two dialogs only gather input and hand it to the coroutines of
 * RecoveryPoolFlows, which call the core and report back through callbacks. The dashboard draws
 * the state kept by recoveryPoolProvider() and redraws when that changes. Dialogs and widgets can
 * close while a coroutine waits, so they are held through QPointer and tested again after each
 * co_await before being used.
 */
#include "recovery_pool_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <qcoro/qcorotimer.h>

#include "archive_text.h"
#include "bridge/api/crdt.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "theme/tarvex_theme.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/wrap_anywhere.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Fixed colours that do not follow the theme: green for rebuildable files and an active pool,
// orange for files with some shards but too few to rebuild.
const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kOrange(0xFF, 0xA7, 0x26);

// A count on a tint of its colour: the number large in that colour over its label.
class StatCard : public QWidget {
  public:
    StatCard(const QString& label, const QString& value, QColor color) : _color(color) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        auto* number = archiveText(value, color, 20, 700);
        // The name carries the label, for example "poolCount:Partial", so the three cards can be
        // told apart when looked up.
        number->setObjectName(QStringLiteral("poolCount:") + label);
        column->addWidget(number);
        column->addWidget(archiveText(label, TarvexTheme::applicationTheme().textSecondary, 11));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The tint is made on a copy, so _color keeps its full strength. The card is painted by
        // hand because the corners are rounded.
        QColor fill = _color;
        fill.setAlphaF(0.1);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }

  private:
    QColor _color;
};

// The share of rebuildable files as a ring on a border-coloured track.
class ProgressRing : public QWidget {
  public:
    // The share is held between 0 and 1, so the arc never runs past a full circle whatever counts
    // come in.
    ProgressRing(double share, QColor color) : _share(std::clamp(share, 0.0, 1.0)), _color(color) {
        setFixedSize(120, 120);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is 8 wide and centred on the outline, so it reaches 4 beyond the box. Moving the
        // box in by 6 on each side keeps the whole stroke inside the widget, with 2 to spare.
        const QRectF box = QRectF(rect()).adjusted(6, 6, -6, -6);
        p.setPen(QPen(TarvexTheme::applicationTheme().border, 8));
        p.drawEllipse(box);
        p.setPen(QPen(_color, 8, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree from three o'clock, with positive values
        // running counterclockwise. 90 * 16 starts at the top and the minus sign turns clockwise:
        // a share of 0.25 gives -1440, a quarter turn to the right.
        p.drawArc(box, 90 * 16, -static_cast<int>(_share * 360 * 16));
    }

  private:
    double _share;
    QColor _color;
};

// The started form: the invite link to hand out, with its copy button.
void showStartedDialog(QWidget* context, const QString& serverName, const QString& link) {
    showTarvexDialog(
        [serverName, link](TarvexDialogRoute* route) {
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* content = new QWidget();
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(12);
            column->addWidget(
                archiveText(QStringLiteral("Share this invite link with other ex-members of ") + serverName +
                                QStringLiteral(". They can join to contribute their vault shards "
                                               "and help reconstruct files."),
                            theme.textSecondary, 12, 400, true));
            auto* box = new QFrame();
            box->setFrameShape(QFrame::StyledPanel);
            auto* row = new QHBoxLayout(box);
            // The visible text has break chances put into it so that a long link can wrap. The
            // accessible name and the copy button use the plain link instead; text selected by
            // mouse may carry the break chances, which the join dialog removes.
            auto* shown = archiveText(wrappableAnywhere(link), theme.accentText, 11, 400, true);
            shown->setAccessibleName(link);
            shown->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            shown->setObjectName(QStringLiteral("recoveryInviteLink"));
            shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
            row->addWidget(shown, 1);
            // Both buttons hold the route weakly, so a press that arrives once the dialog is gone
            // does nothing to it.
            QPointer<TarvexDialogRoute> guard(route);
            auto* copy = new TarvexButton(QString(), TarvexButtonVariant::ghost, [guard, link] {
                // The clipboard does not depend on the dialog, so the copy is made first and only
                // the toast needs the route.
                QApplication::clipboard()->setText(link);
                if (guard)
                    TarvexToast::show(guard, QStringLiteral("Invite link copied"), TarvexToastType::success);
            });
            copy->setIcon(KitIcon::copy);
            copy->setCompact(true);
            copy->setObjectName(QStringLiteral("copyRecoveryLink"));
            copy->setAccessibleName(QStringLiteral("Copy"));
            row->addWidget(copy);
            column->addWidget(box);
            auto* done = new TarvexButton(QStringLiteral("Done"), TarvexButtonVariant::filled, [guard] {
                if (guard) guard->close(QVariant());
            });
            return new TarvexDialog(QStringLiteral("Recovery Pool Started"), content, {done});
        },
        context);
}

}  // namespace

// Asks the core to start a pool and swaps the dialog for one with the invite link. The parameters
// are taken by value because the coroutine outlives the button press that started it, and
// references to the caller's variables would not last through the wait.
QCoro::Task<void> RecoveryPoolFlows::initiate(QPointer<TarvexDialogRoute> route, QString serverId,
                                              QString serverName, std::function<void(bool)> busy) {
    busy(true);
    try {
        auto starting = api::initiateRecoveryPool(serverId.toStdString());
        const std::string link = co_await starting;
        // The user may have closed the dialog during the wait. The core has answered by then, but
        // there is no window to show the link over, so the flow ends quietly.
        if (!route) co_return;
        // The window is read while the route is still there, since after close() the route can no
        // longer be asked for it. The link dialog then opens over that same window.
        QWidget* over = route->window();
        route->close(QVariant());
        if (over) showStartedDialog(over, serverName, QString::fromStdString(link));
    } catch (const std::exception& e) {
        if (!route) co_return;
        // On failure the dialog stays open with its buttons usable again, so the user can retry.
        // The success path does not reset them, as it closes the dialog.
        busy(false);
        TarvexToast::show(route, QStringLiteral("Failed to start pool: ") + QString::fromUtf8(e.what()),
                          TarvexToastType::error);
    }
}

// Joins through the core, then polls the provider until a member shows up, since the call
// returning does not mean that anyone answered. The wait lasts about polls times pollMs: 10 polls
// of 500 ms give up after some 5 seconds. The state is held by reference and must outlive the
// task, while outcome is copied into it.
QCoro::Task<void> RecoveryPoolFlows::join(AppState& state, QPointer<QObject> shown, QString link,
                                          Outcome outcome, int polls, int pollMs) {
    outcome.busy(true);
    RecoveryPoolNotifier& pool = state.archiveArea().recoveryPoolProvider();
    try {
        auto joining = api::joinRecoveryPool(link.toStdString());
        co_await joining;
        bool answered = false;
        for (int i = 0; i < polls && !answered; ++i) {
            // The sleep comes before the check, so there is always at least one interval between
            // joining and the first look. With polls at 0 the loop is skipped and the join counts
            // as unanswered.
            co_await QCoro::sleepFor(std::chrono::milliseconds(pollMs));
            // shown stands for the dialog. Once it is closed the polling ends without calling any
            // of the outcome's callbacks.
            if (!shown) co_return;
            // A pool state alone is not an answer; it must list at least one member.
            answered = pool.state() && !pool.state()->memberPeerIds.empty();
        }
        // Needed besides the check in the loop, because with no polls the loop body never runs
        // after the wait for the core.
        if (!shown) co_return;
        if (answered) {
            // The provider is told first, so the pool is already confirmed when joined() closes
            // the dialog and the views behind it come back into sight.
            pool.confirmJoin();
            outcome.joined();
            co_return;
        }
        if (pool.state()) {
            // The id is copied out before the wait, during which the provider's state may change
            // or become empty.
            const std::string serverId = pool.state()->serverId.toStdString();
            // Has its own try, so that a failed stop does not skip clear() or turn the message
            // below into a join error.
            try {
                auto stopping = api::stopRecoveryPool(serverId);
                co_await stopping;
            } catch (const std::exception&) {
                // The pool is given up here either way.
            }
            pool.clear();
        }
        if (!shown) co_return;
        // The buttons are released before the error is shown, so the dialog is ready for another
        // link when the message appears.
        outcome.busy(false);
        outcome.failed(QStringLiteral("No active pool found. Nobody responded"));
    } catch (const std::exception& e) {
        if (!shown) co_return;
        outcome.busy(false);
        outcome.failed(QStringLiteral("Failed to join: ") + QString::fromUtf8(e.what()));
    }
}

// Keeps the first and last keep characters. With keep at 6, an id of 12 or fewer characters comes
// back whole, and a 20-character one becomes 6 + 3 + 6 = 15. Past the check the two ends cannot
// overlap.
QString shortenedId(const QString& id, int keep) {
    if (id.size() <= keep * 2) return id;
    return id.left(keep) + QStringLiteral("...") + id.right(keep);
}

void showInitiateRecoveryPoolDialog(QWidget* context, AppState& state, const QString& serverId,
                                    const QString& serverName) {
    Q_UNUSED(state);
    showTarvexDialog(
        [serverId, serverName](TarvexDialogRoute* route) {
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* content = new QWidget();
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(12);
            auto* server = new QHBoxLayout();
            server->addWidget(new KitIconView(KitIcon::people, &TarvexTheme::textSecondary, 18));
            server->addWidget(archiveText(serverName, theme.textPrimary, 13, 600), 1);
            column->addLayout(server);
            column->addWidget(archiveText(
                QStringLiteral(
                    "Start a Recovery Pool to cooperatively gather vault shards from other ex-members. "
                    "This exchanges erasure-coded file shards to reconstruct large files (videos, "
                    "attachments) that were distributed across the server.\n\nYour local data stays "
                    "encrypted. Only vault shards are shared."),
                theme.textSecondary, 12, 400, true));
            QPointer<TarvexDialogRoute> guard(route);
            const std::function<void()> cancelPress = [guard] {
                if (guard) guard->close(QVariant());
            };
            auto* cancel =
                new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, cancelPress);
            // Made without a press handler, because the handler needs busy, and busy needs both
            // buttons. setOnPress() closes the circle further down.
            auto* start = new TarvexButton(QStringLiteral("Start Pool"), TarvexButtonVariant::filled);
            start->setIcon(KitIcon::shield);
            start->setObjectName(QStringLiteral("startRecoveryPool"));
            QPointer<TarvexButton> cancelRef(cancel), startRef(start);
            // Handed to the flow, which may call it after a wait, so it checks that both buttons
            // still exist before changing them.
            const auto busy = [cancelRef, startRef](bool on) {
                if (cancelRef && startRef)
                    setDialogBusy(cancelRef, startRef, on, QStringLiteral("Starting..."));
            };
            // The handler carries its own copies of the ids, the route guard and busy, so nothing
            // in it depends on this builder still running. Errors from the core are dealt with
            // inside the flow.
            start->setOnPress([guard, serverId, serverName, busy] {
                startDetached(RecoveryPoolFlows::initiate(guard, serverId, serverName, busy),
                              logs::recoveryPool(u""));
            });
            return new TarvexDialog(QStringLiteral("Start Recovery Pool"), content, {cancel, start});
        },
        context);
}

void showJoinRecoveryPoolDialog(QWidget* context, AppState& state, std::optional<QString> prefillLink) {
    // A pointer is captured so that the lambdas copy an address and not the state; the state has
    // to outlive the dialog and the join task.
    AppState* app = &state;
    showTarvexDialog(
        [prefillLink, app](TarvexDialogRoute* route) {
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* content = new QWidget();
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(
                archiveText(QStringLiteral("Paste the recovery pool invite link to join. You'll contribute "
                                           "your vault shards and receive shards from other ex-members to "
                                           "reconstruct files."),
                            theme.textSecondary, 12, 400, true));
            TarvexTextField::Options options;
            options.placeholder = QStringLiteral("tarvex://recovery?server=...&token=...");
            options.showCounter = false;
            options.autofocus = true;
            auto* field = new TarvexTextField(options, content);
            field->setObjectName(QStringLiteral("recoveryLinkField"));
            field->editor()->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            // A link passed in by the caller fills the field but is not sent by itself: the user
            // still presses the button, and the same checks apply to it.
            field->setText(prefillLink.value_or(QString()));
            column->addWidget(field);
            QPointer<TarvexDialogRoute> guard(route);
            QPointer<TarvexTextField> input(field);
            const std::function<void()> cancelPress = [guard] {
                if (guard) guard->close(QVariant());
            };
            auto* cancel =
                new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, cancelPress);
            auto* joinButton = new TarvexButton(QStringLiteral("Join Pool"), TarvexButtonVariant::filled);
            joinButton->setIcon(KitIcon::people);
            joinButton->setObjectName(QStringLiteral("joinRecoveryPool"));
            QPointer<TarvexButton> cancelRef(cancel), joinRef(joinButton);
            const auto busy = [cancelRef, joinRef](bool on) {
                if (cancelRef && joinRef) setDialogBusy(cancelRef, joinRef, on, QStringLiteral("Joining..."));
            };
            joinButton->setOnPress([guard, input, app, busy] {
                if (!guard || !input) return;
                // A link selected from the started form comes with its break chances.
                const QString link = input->text().remove(kWrapChance).trimmed();
                if (link.isEmpty()) return;
                // A light check that catches a wrong paste before the core is asked: text with
                // "server=" but no "token=" is refused with a toast and the dialog stays open.
                // What the two parts contain is left to the core.
                if (!link.contains(QLatin1String("server=")) || !link.contains(QLatin1String("token="))) {
                    TarvexToast::show(guard, QStringLiteral("Invalid invite link format"),
                                      TarvexToastType::error);
                    return;
                }
                RecoveryPoolFlows::Outcome outcome{
                    .busy = busy,
                    .joined =
                        [guard] {
                            if (!guard) return;
                            // The toast has to outlast the dialog, so it is shown over the window
                            // behind it, which must be read before the route closes.
                            QWidget* over = guard->window();
                            // Closes with true, whereas Cancel closes with an empty QVariant, so
                            // whoever opened the route can tell a join from a dismissal.
                            guard->close(QVariant(true));
                            TarvexToast::show(over, QStringLiteral("Joined recovery pool"),
                                              TarvexToastType::success);
                        },
                    .failed =
                        [guard](const QString& text) {
                            if (guard) TarvexToast::show(guard, text, TarvexToastType::error);
                        }};
                // The route serves as the shown object of join(): closing the dialog empties the
                // pointer and ends the polling. Copying the outcome also copies the guards within
                // its callbacks.
                startDetached(RecoveryPoolFlows::join(*app, QPointer<QObject>(guard.data()), link, outcome),
                              logs::recoveryPool(u""));
            });
            return new TarvexDialog(QStringLiteral("Join Recovery Pool"), content, {cancel, joinButton});
        },
        context);
}

RecoveryPoolDashboard::RecoveryPoolDashboard(AppState& state, QWidget* parent)
    : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("recoveryPoolDashboard"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(20, 16, 20, 16);
    _column->setSpacing(10);
    connect(&_state.archiveArea().recoveryPoolProvider(), &StateHolder::changed, this,
            &RecoveryPoolDashboard::rebuild);
    rebuild();
}

// Draws everything anew from the provider's state. It runs when the pool changes and, once a pool
// is known, when the file status of its server changes.
void RecoveryPoolDashboard::rebuild() {
    clearArchiveLayout(_column);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const auto& pool = _state.archiveArea().recoveryPoolProvider().state();
    if (!pool) {
        _column->addWidget(archiveCentred(QStringLiteral("No active recovery pool"), theme.textSecondary));
        return;
    }
    // The file status is watched anew only for another server or the first time. Connecting on
    // every pass would add one more connection per redraw, and a single change would then rebuild
    // the dashboard several times.
    if (pool->serverId != _serverId || !_files) {
        _serverId = pool->serverId;
        _files = _state.archiveArea().vaultFileStatusProvider().watch(_serverId);
        connect(_files.get(), &StateHolder::changed, this, &RecoveryPoolDashboard::rebuild);
    }
    int total = pool->totalFiles;
    int rebuildable = pool->reconstructable;
    int partial = pool->partial;
    int missing = pool->noShards;
    // The pool's own figures come first. While it reports no files at all, the counts are worked
    // out from the loaded vault status, so the ring does not stand at 0/0 when files are known.
    if (total == 0 && _files->state().hasData()) {
        const auto files = _files->state().valueOr({});
        total = static_cast<int>(files.size());
        rebuildable = partial = missing = 0;
        for (const auto& f : files) {
            // Tested first, so a file that can be rebuilt is not also counted as partial. Of three
            // files, one rebuildable, one with 2 shards at hand and one with none, the result is 1
            // recovered, 1 partial, 1 missing and a total of 3.
            if (f.reconstructable)
                ++rebuildable;
            else if (f.availableShards > 0)
                ++partial;
            else
                ++missing;
        }
    }
    auto* header = new QHBoxLayout();
    header->addWidget(archiveText(QStringLiteral("Recovery Pool"), theme.textPrimary, 16, 600));
    header->addStretch(1);
    if (pool->isActive) {
        // Copied out because pool refers to the provider's state, which can change before the
        // button is pressed. The wording, the colour and the later toast all follow from this one
        // flag.
        const bool initiator = pool->isInitiator;
        auto* end = new TarvexButton(initiator ? QStringLiteral("Stop Pool") : QStringLiteral("Leave Pool"),
                                     initiator ? TarvexButtonVariant::danger : TarvexButtonVariant::ghost,
                                     [this, initiator] { stop(initiator); });
        end->setObjectName(QStringLiteral("endRecoveryPool"));
        header->addWidget(end);
    }
    _column->addLayout(header);
    _column->addWidget(archiveText(
        pool->isActive ? QStringLiteral("Active: exchanging shards") : QStringLiteral("Pool stopped"),
        pool->isActive ? kGreen : theme.textSecondary, 11));
    if (!pool->inviteLink.isEmpty()) {
        auto* box = new QFrame();
        box->setFrameShape(QFrame::StyledPanel);
        auto* row = new QHBoxLayout(box);
        row->addWidget(new KitIconView(KitIcon::network, &TarvexTheme::textSecondary, 14));
        auto* link = archiveText(pool->inviteLink, theme.accentText, 11);
        link->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        link->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Lets the link be cut to the space left over; its full length would otherwise push the
        // copy button out or widen the dashboard.
        link->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(link, 1);
        QPointer<RecoveryPoolDashboard> self(this);
        // The press uses this copy of the link, as the pool state may have changed or gone by
        // then.
        const QString text = pool->inviteLink;
        auto* copy = new TarvexButton(QStringLiteral("Copy"), TarvexButtonVariant::ghost, [self, text] {
            QApplication::clipboard()->setText(text);
            if (self) TarvexToast::show(self, QStringLiteral("Link copied"), TarvexToastType::success);
        });
        copy->setCompact(true);
        copy->setIcon(KitIcon::copy);
        row->addWidget(copy);
        _column->addWidget(box);
    }
    // With no files the share is 0 and the division is skipped. The cast comes before the
    // division, since 1 / 3 in whole numbers would be 0 and leave the ring empty until every file
    // is done.
    auto* ring = new ProgressRing(total < 1 ? 0.0 : static_cast<double>(rebuildable) / total, kGreen);
    // The layout sits on the ring itself, so the figures are child widgets drawn in the middle of
    // the painted circle.
    auto* ringText = new QVBoxLayout(ring);
    ringText->setAlignment(Qt::AlignCenter);
    auto* figures = archiveText(QStringLiteral("%1/%2").arg(rebuildable).arg(total), kGreen, 20, 700);
    figures->setObjectName(QStringLiteral("poolProgress"));
    figures->setAlignment(Qt::AlignCenter);
    ringText->addWidget(figures);
    auto* filesWord = archiveText(QStringLiteral("files"), theme.textSecondary, 11);
    filesWord->setAlignment(Qt::AlignCenter);
    ringText->addWidget(filesWord);
    _column->addWidget(ring, 0, Qt::AlignHCenter);
    auto* cards = new QHBoxLayout();
    cards->addWidget(new StatCard(QStringLiteral("Recovered"), QString::number(rebuildable), kGreen), 1);
    cards->addWidget(new StatCard(QStringLiteral("Partial"), QString::number(partial), kOrange), 1);
    cards->addWidget(new StatCard(QStringLiteral("Missing"), QString::number(missing), theme.textSecondary),
                     1);
    _column->addLayout(cards);
    _column->addWidget(archiveText(QStringLiteral("MEMBERS (%1)").arg(pool->memberPeerIds.size()),
                                   theme.textSecondary, 10, 700));
    // An empty list shows this line in place of the ids, and the loop after it adds nothing.
    if (pool->memberPeerIds.isEmpty())
        _column->addWidget(
            archiveText(QStringLiteral("Waiting for members to join..."), theme.textMuted, 11));
    for (const auto& id : pool->memberPeerIds)
        _column->addWidget(archiveText(shortenedId(id, 6), theme.textPrimary, 11));
    if (!pool->recoveredFiles.empty()) {
        _column->addWidget(
            archiveText(QStringLiteral("RECOVERED FILES (%1)").arg(pool->recoveredFiles.size()),
                        theme.textSecondary, 10, 700));
        // File ids keep 8 characters at each end, the member ids above 6.
        for (const auto& f : pool->recoveredFiles)
            _column->addWidget(archiveText(shortenedId(f.contentId, 8), kGreen, 11));
    }
    // Takes up the spare height, so the rows stay together at the top.
    _column->addStretch(1);
}

// Ends the pool for both kinds of member; the flag changes only the messages, not the call to the
// core.
QCoro::Task<void> RecoveryPoolDashboard::stop(bool initiator) {
    QPointer<RecoveryPoolDashboard> self(this);
    // The dashboard may be deleted during the wait, so what is needed afterwards is copied into
    // locals and no member is touched after the co_await.
    AppState* state = &_state;
    const QString serverId = _serverId;
    try {
        auto stopping = api::stopRecoveryPool(serverId.toStdString());
        co_await stopping;
        // Clears the pool through the state and not through the dashboard, so it happens even when
        // the user has moved to another view.
        state->archiveArea().recoveryPoolProvider().clear();
        // Tested after clear(), because the provider's change also reaches MyDataView, which puts
        // the vault files in this dashboard's place once no pool is active.
        if (self)
            TarvexToast::show(
                self,
                initiator ? QStringLiteral("Recovery pool stopped") : QStringLiteral("Left recovery pool"),
                TarvexToastType::info);
    } catch (const std::exception& e) {
        // The pool was not cleared in this case, so the dashboard keeps showing it and the button
        // can be pressed again.
        if (self)
            TarvexToast::show(self,
                              (initiator ? QStringLiteral("Failed to stop pool: ")
                                         : QStringLiteral("Failed to leave pool: ")) +
                                  QString::fromUtf8(e.what()),
                              TarvexToastType::error);
    }
}

}  // namespace tarvex

#include "moc_recovery_pool_dialogs.cpp"
