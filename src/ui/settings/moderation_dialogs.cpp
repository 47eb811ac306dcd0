/*
 * Each show function asks first and, once the user agrees, hands one core call to runModeration,
 * which starts it detached, waits for it and reports the outcome. The calling view is held through
 * a QPointer, as it can be destroyed while a dialog is open or a call is running; the AppState is
 * held as a plain pointer and so must outlive both. The mute dialog differs in that its answer is
 * an index into kMuteDurations, which it passes on to muteMemberFor. Strings are captured by
 * value, since the callers' references may be gone when the answer comes.
 */
#include "moderation_dialogs.h"

#include <QDebug>
#include <QPointer>
#include <QVBoxLayout>

#include "admin_parts.h"
#include "bridge/api/crdt.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

// Both lists are marked stale whatever the action was, because runModeration doesn't know whether
// it ran a ban, a kick, a mute or a change of role.
void refreshMembers(AppState& state, const QString& serverId) {
    state.serverMembersProvider().invalidate(serverId);
    state.mutedMembersProvider().invalidate(serverId);
}

// One moderation call: on success the lists are read again and `success` shown; on failure the
// prefix and the core's text. Nothing is shown once the calling view has gone.
template <typename Action>
QCoro::Task<void> runModeration(QPointer<QWidget> context, AppState* state, QString serverId,
                                QString failurePrefix, Action action, QString success) {
    // The action is started inside the try, so an exception thrown while starting the call and one
    // thrown while waiting for it end in the same failure toast.
    try {
        // The result is kept in a named local, so it lives in the coroutine frame until the wait
        // is over.
        auto running = action();
        co_await running;
    } catch (const std::exception& e) {
        // The text is copied out of the exception here, because `e` doesn't outlive the handler.
        const QString error = QString::fromUtf8(e.what());
        logs::admin.warning() << "" + failurePrefix + ": " + error;
        adminToast(context, failurePrefix + QStringLiteral(": ") + error, TarvexToastType::error);
        co_return;
    }
    // The view may have been destroyed during the wait. In that case neither the refresh nor the
    // toast runs, and `state` isn't touched.
    if (!context) co_return;
    refreshMembers(*state, serverId);
    adminToast(context, success, TarvexToastType::success);
}

}  // namespace

QString capitalisedRole(const QString& role) {
    // Past this point there is a first character to raise: "admin" is split into "A" and "dmin".
    // The rest of the name keeps its case.
    if (role.isEmpty()) return role;
    return role.left(1).toUpper() + role.mid(1);
}

void showBanMemberDialog(QWidget* context, AppState& state, const QString& name, const QString& peerId,
                         const QString& serverId) {
    // The confirmation arrives later, through the lambda below, so the view is tracked from here
    // and tested again before the call starts.
    QPointer<QWidget> caller(context);
    AppState* app = &state;
    adminConfirm(context, QStringLiteral("Ban member"),
                 QStringLiteral("Are you sure you want to ban ") + name +
                     QStringLiteral("? They will be removed and unable to rejoin."),
                 QStringLiteral("Ban"), true, [caller, app, name, peerId, serverId] {
                     if (!caller) return;
                     startDetached(runModeration(
                         caller, app, serverId, QStringLiteral("Failed to ban member"),
                         [serverId, peerId] { return api::banMember(s(serverId), s(peerId)); },
                         name + QStringLiteral(" has been banned")));
                 });
}

// Follows the same path as the ban dialog: confirm, test the view, then run the call detached with
// its own failure prefix and success text.
void showKickMemberDialog(QWidget* context, AppState& state, const QString& name, const QString& peerId,
                          const QString& serverId) {
    QPointer<QWidget> caller(context);
    AppState* app = &state;
    adminConfirm(context, QStringLiteral("Kick member"),
                 QStringLiteral("Are you sure you want to kick ") + name +
                     QStringLiteral(" from the server? They can rejoin with an invite."),
                 QStringLiteral("Kick"), true, [caller, app, name, peerId, serverId] {
                     if (!caller) return;
                     startDetached(runModeration(
                         caller, app, serverId, QStringLiteral("Failed to kick member"),
                         [serverId, peerId] { return api::kickMember(s(serverId), s(peerId)); },
                         name + QStringLiteral(" has been kicked")));
                 });
}

// Zero seconds stands for a permanent mute: 3600 with the label "1 hour" gives "... is muted for 1
// hour", while 0 gives the permanent wording and leaves `label` unused. The number itself goes to
// the core unchanged.
void muteMemberFor(QWidget* context, AppState& state, const QString& name, std::int64_t seconds,
                   const QString& label, const QString& peerId, const QString& serverId) {
    const QString success = seconds > 0 ? name + QStringLiteral(" is muted for ") + label
                                        : name + QStringLiteral(" is now muted (permanent)");
    // `success` is built before the call starts and copied into the coroutine, so it doesn't
    // depend on the caller's `name` or `label` still existing.
    startDetached(runModeration(
        QPointer<QWidget>(context), &state, serverId, QStringLiteral("Failed to mute member"),
        [serverId, peerId, seconds] { return api::muteMember(s(serverId), s(peerId), seconds); }, success));
}

void showMuteMemberDialog(QWidget* context, AppState& state, const QString& name, const QString& peerId,
                          const QString& serverId) {
    QPointer<QWidget> caller(context);
    AppState* app = &state;
    showTarvexDialog(
        [name](TarvexDialogRoute* route) {
            // The buttons' handlers can outlive the route, so they reach it through this guard and
            // not through the raw pointer.
            QPointer<TarvexDialogRoute> guard(route);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* body = new QWidget();
            auto* column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(4);
            column->addWidget(adminText(
                name + QStringLiteral(
                           " will not be able to send messages in any channel of this server. How long?"),
                13, theme.textSecondary));
            column->addSpacing(8);
            // Counts along with the loop and is captured by value, so each button answers with its
            // own position in kMuteDurations: "1 hour" closes the route with 1.
            int index = 0;
            for (const MuteDuration& duration : kMuteDurations) {
                auto* button = new TarvexButton(QString::fromUtf8(duration.label), TarvexButtonVariant::ghost,
                                                [guard, index] {
                                                    if (guard) guard->close(QVariant(index));
                                                });
                // The name is built from the seconds, not the position, so "1 hour" becomes
                // "mute-3600" and keeps that name if the table is reordered.
                button->setObjectName(QStringLiteral("mute-") + QString::number(duration.seconds));
                button->setExpand(true);
                if (duration.seconds == 0) button->setDestructive(true);
                column->addWidget(button);
                ++index;
            }
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->dismiss();
            });
            return new TarvexDialog(QStringLiteral("Mute member"), body, {cancel});
        },
        context,
        [caller, app, name, peerId, serverId](std::optional<QVariant> answer) {
            // Nothing is muted without an answer, or when the view has gone while the dialog was
            // open.
            if (!answer || !caller) return;
            const int index = answer->toInt();
            // The answer is used as an array index, so it's checked against the table first; with
            // five durations, 0 to 4 pass.
            if (index < 0 || index >= int(std::size(kMuteDurations))) return;
            const MuteDuration& chosen = kMuteDurations[index];
            muteMemberFor(caller, *app, name, chosen.seconds, QString::fromUtf8(chosen.label), peerId,
                          serverId);
        });
}

void showChangeRoleDialog(QWidget* context, AppState& state, const QString& name, const QString& role,
                          const QString& peerId, const QString& serverId) {
    QPointer<QWidget> caller(context);
    AppState* app = &state;
    // Two forms of the role are carried along: `shown`, such as "Moderator", for the question and
    // the toast, and the unchanged `role`, such as "moderator", for the core call.
    const QString shown = capitalisedRole(role);
    adminConfirm(
        context, QStringLiteral("Change role"),
        QStringLiteral("Change ") + name + QStringLiteral("'s role to ") + shown + '?',
        QStringLiteral("Change"), false, [caller, app, name, role, shown, peerId, serverId] {
            if (!caller) return;
            startDetached(runModeration(
                caller, app, serverId, QStringLiteral("Failed to change role"),
                [serverId, peerId, role] { return api::changeMemberRole(s(serverId), s(peerId), s(role)); },
                name + QStringLiteral(" is now ") + shown));
        });
}

}  // namespace tarvex
