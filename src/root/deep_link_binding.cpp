/*
 * Connects the deep link service to the running application through a set of hooks. The service
 * gets a link classified into a kind, a url and an id, and the other hooks ask the user, open
 * dialogs, show toasts or start a join. Hooks that need a widget look up the shell when they are
 * called and do nothing visible without one. Server actions go through the root view's binding,
 * while rooms and conferences go straight to the state container's holders. bindDeepLinks installs
 * the hooks first and then reports to the service when start-up has finished.
 */
#include "root/deep_link_binding.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "shell/app_link_opener.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "shell/servers/paste_link_dialog.h"
#include "ui/archive/recovery_pool_dialogs.h"
#include "shell/shell_binding.h"
#include "ui/common/startup/shell_dialogs.h"
#include "root/tarvex_app.h"
#include "shell/tarvex_shell.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/text/tarvex_link.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Translates the link parser's type into the service's own kind. The switch has no default, so a
// compiler that checks enum switches can point out a type added later without a case here.
DeepLinkKind kindOf(TarvexLinkType type) {
    switch (type) {
        case TarvexLinkType::share:
            return DeepLinkKind::share;
        case TarvexLinkType::serverInvite:
            return DeepLinkKind::serverInvite;
        case TarvexLinkType::roomInvite:
            return DeepLinkKind::roomInvite;
        case TarvexLinkType::recovery:
            return DeepLinkKind::recovery;
        case TarvexLinkType::conference:
            return DeepLinkKind::conference;
    }
    // Reached only by a value outside the listed types.
    return DeepLinkKind::share;
}

// The words used for a link's kind in the log. They are string literals, so the returned pointer
// stays valid for the whole run.
const char* kindName(DeepLinkKind kind) {
    switch (kind) {
        case DeepLinkKind::share:
            return "share";
        case DeepLinkKind::serverInvite:
            return "server invite";
        case DeepLinkKind::roomInvite:
            return "room invite";
        case DeepLinkKind::recovery:
            return "recovery pool invite";
        case DeepLinkKind::conference:
            return "conference invite";
    }
    return "link";
}

// Builds one line of the join question in the secondary text colour. Without `oneLine` the text
// wraps over as many lines as it needs; with it, wrapping is off and the text is shortened.
QLabel* confirmLine(const QString& text, const QFont& font, bool oneLine) {
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setWordWrap(!oneLine);
    if (oneLine) {
        // Set so that markup characters in an id show as they are in the label.
        label->setTextFormat(Qt::PlainText);
        // Text wider than 420 pixels ends in an ellipsis, and the tooltip holds all of it.
        label->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, 420));
        label->setToolTip(text);
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, TarvexTheme::applicationTheme().textSecondary);
    label->setPalette(palette);
    return label;
}

// The join question: the message, 12 logical pixels, the id in one monospaced line; true only
// for "Join" (a dismissed dialog joins nothing).
QCoro::Task<bool> confirmJoin(QPointer<QWidget> context, QString title, QString message, QString detail) {
    // The pointer is empty when there is no shell or it has gone; the answer is then no, and no
    // dialog opens.
    if (!context) co_return false;
    TarvexDialogRoute* route = showTarvexDialog(
        [=](TarvexDialogRoute* route) {
            // The buttons hold a guarded pointer, so a click that arrives after the route is gone
            // does nothing.
            QPointer<TarvexDialogRoute> guard(route);
            auto* content = new QWidget();
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(12);
            column->addWidget(confirmLine(message, TarvexTypography::body().font(), false));
            column->addWidget(confirmLine(detail, TarvexTypography::mono().withSize(11).font(), true));
            QList<QWidget*> actions;
            actions << new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(false);
            });
            actions << new TarvexButton(QStringLiteral("Join"), TarvexButtonVariant::filled, [guard] {
                if (guard) guard->close(true);
            });
            return new TarvexDialog(title, content, actions);
        },
        context);
    auto waiting = awaitDialog(route);
    const std::optional<QVariant> answer = co_await waiting;
    // No answer at all counts the same as Cancel.
    co_return answer && answer->toBool();
}

// Joins through the shell's binding, which lists and selects the server once the core has it.
QCoro::Task<void> joinThrough(QPointer<TarvexApp> root, QString serverId) {
    // Without the root view there is no binding to join through, so the task ends without joining.
    if (!root) co_return;
    auto joining = root->binding()->joinServer(serverId);
    co_await joining;
}

}  // namespace

// The toast text for a kind of link that is not handled. A server invite leaves the switch and
// takes the last return, as does a value outside the enum.
QString notYetAvailableText(DeepLinkKind kind) {
    switch (kind) {
        case DeepLinkKind::share:
            return QStringLiteral("This is a file share link; opening shares is not available yet");
        case DeepLinkKind::recovery:
            return QStringLiteral(
                "This is a recovery pool invite; joining recovery pools is not available yet");
        case DeepLinkKind::roomInvite:
            return QStringLiteral("This is a room invite; joining rooms is not available yet");
        case DeepLinkKind::conference:
            return QStringLiteral("This is a conference invite; joining meetings is not available yet");
        case DeepLinkKind::serverInvite:
            break;
    }
    return QStringLiteral("This is a server invite; joining servers is not available yet");
}

// Makes the hooks. The root view is held through a guarded pointer and may go before them, but
// `state` is kept as a plain pointer and must outlive every hook.
DeepLinkHooks shellDeepLinkHooks(TarvexApp& app, AppState& state,
                                 std::function<QCoro::Task<void>()> bringToFront) {
    QPointer<TarvexApp> root(&app);
    // Looked up on each call, not stored, because the shell can be absent at one call and present
    // at the next.
    const auto shell = [root]() -> QWidget* { return root ? root->shell() : nullptr; };
    DeepLinkHooks hooks;
    hooks.classify = [](const QString& link) -> std::optional<DeepLinkTarget> {
        const std::optional<TarvexLink> parsed = classifyTarvexLink(link);
        // Text that the parser does not recognise gives no target.
        if (!parsed) return std::nullopt;
        return DeepLinkTarget{kindOf(parsed->type), parsed->url, parsed->id};
    };
    hooks.bringToFront = std::move(bringToFront);
    hooks.hasViewContext = [shell] { return shell() != nullptr; };
    hooks.confirm = [shell](const QString& title, const QString& message, const QString& detail) {
        return confirmJoin(QPointer<QWidget>(shell()), title, message, detail);
    };
    hooks.toast = [shell](const QString& message, DeepLinkToastType type) {
        if (QWidget* context = shell()) {
            TarvexToast::show(
                context, message,
                type == DeepLinkToastType::error ? TarvexToastType::error : TarvexToastType::info);
        }
    };
    // Only the kind: the link itself may carry a share key.
    hooks.notYetAvailable = [shell](const DeepLinkTarget& target) {
        // Logged even without a shell; only the toast needs one.
        logs::app.info() << QStringLiteral("deep link not handled yet: ") +
                                QString::fromLatin1(kindName(target.kind));
        if (QWidget* context = shell())
            TarvexToast::show(context, notYetAvailableText(target.kind), TarvexToastType::info);
    };
    AppState* holders = &state;
    // A share link opens the dialog that downloads it.
    hooks.openShareLink = [shell, holders](const QString& url) {
        if (QWidget* context = shell()) showPasteLinkDialog(context, *holders, url);
    };
    // A recovery pool invite opens the join dialog with the whole link filled in.
    hooks.openRecoveryJoin = [shell, holders](const QString& url) {
        if (QWidget* context = shell()) showJoinRecoveryPoolDialog(context, *holders, url);
    };
    // Looks in the server list as it stands at the moment of the call.
    hooks.isJoinedServer = [holders](const QString& serverId) {
        return holders->serverListProvider().state().find(serverId) != nullptr;
    };
    hooks.openServer = [root](const QString& serverId) {
        // Detached: the hook returns without waiting for the selection, and a failure is meant for
        // the log, not the caller.
        if (root)
            startDetached(root->binding()->selectServer(serverId), logs::app(u"Server selection failed: "));
    };
    // Unlike openServer, this returns the task, so the caller can wait for the join and see its
    // failure. joinThrough takes its arguments by value, so the id stays valid while the task is
    // suspended.
    hooks.joinServer = [root](const QString& serverId) { return joinThrough(root, serverId); };
    hooks.joinRoom = [holders](const QString& url) {
        startDetached(holders->roomProvider().join(url), logs::app(u"Join room error: "));
    };
    // A meeting invite opens the conference tab and asks the host; the outcome shows there.
    hooks.joinConference = [holders](const QString& conferenceId) {
        // The tab opens before the request is sent, so it is already there when the host answers.
        holders->conferenceProvider().openTab();
        startDetached(holders->conferenceProvider().requestJoin(conferenceId), logs::conf(u"join failed: "));
    };
    return hooks;
}

void bindDeepLinks(DeepLinkService& service, TarvexApp& app, AppState& state,
                   std::function<QCoro::Task<void>()> bringToFront, const QStringList& startLinks) {
    // `service` is also the connection's context object, so the connection ends with either side.
    // Call this before the root view's bootstrap starts, as start-up does; a startupFinished
    // emitted earlier would be missed, and the service would not be told that the shell is ready.
    service.init(shellDeepLinkHooks(app, state, std::move(bringToFront)), startLinks);
    QObject::connect(&app, &TarvexApp::startupFinished, &service, [&service] { service.notifyShellReady(); });
    // Links the application opens itself take the same road.
    new AppLinkOpener(service, &app);
}

}  // namespace tarvex
