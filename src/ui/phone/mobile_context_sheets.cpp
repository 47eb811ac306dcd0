/*
 * Fills two bottom sheets with actions, one for a direct conversation and one for a server, from
 * the current state of their holders. Each show function opens a sheet, defines a `fill` closure
 * that clears it and adds the title and actions again, runs that once, connects it to the holders'
 * change signals and only then presents the sheet. Dialogs and toasts go on the widget the sheet
 * was opened over, held by a guarded pointer. Slow operations start as detached tasks that carry a
 * prefix for the log.
 */
#include "ui/phone/mobile_context_sheets.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <memory>
#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "ui/common/people/people_dialogs.h"
#include "ui/common/servers/server_menus.h"
#include "ui/common/startup/connect_screens.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/archive/archive_export_dialog.h"
#include "ui/chat/text/tarvex_link.h"
#include "ui/components/tarvex_toast.h"
#include "ui/phone/phone_rules.h"
#include "ui/phone/phone_sheet.h"

namespace tarvex {

namespace {

// `beneath` is used unchecked here, so a caller tests its guarded pointer first, as both callers
// do.
void copyWithToast(QWidget* beneath, const QString& text, const QString& toast) {
    QApplication::clipboard()->setText(text);
    TarvexToast::show(beneath, toast, TarvexToastType::success);
}

}  // namespace

PhoneSheet* showDmContextSheet(QWidget* context, AppState& state, const QString& peerId,
                               const QString& name) {
    PhoneSheet* sheet = PhoneSheet::open(context, QStringLiteral("dmContextSheet"));
    if (!sheet) return nullptr;
    // Reads as null once that widget is destroyed, so an action that runs late can skip its toast
    // or dialog.
    QPointer<QWidget> beneath(sheet->parentWidget());
    AppState* s = &state;
    // Everything is captured by value because copies of this closure live on in the connections
    // below, after the function's reference parameters have gone out of scope.
    const auto fill = [sheet, s, peerId, name, beneath] {
        sheet->clear();
        sheet->addTitle(name, TarvexTypography::body().withSize(12), &TarvexTheme::textSecondary);
        // The value at fill time picks the icon and label and is also what the action writes back.
        // A muted conversation has `muted` true, so the tap calls setDmEnabled(peerId, true),
        // which turns notifications on; an unmuted one passes false.
        const bool muted = !s->notificationSettingsProvider().isDmEnabled(peerId);
        sheet->addAction(
            muted ? KitIcon::successMark : KitIcon::ban,
            muted ? QStringLiteral("Unmute Notifications") : QStringLiteral("Mute Notifications"),
            [s, peerId, muted, beneath] {
                startDetached(s->notificationSettingsProvider().setDmEnabled(peerId, muted),
                              logs::app(u"Changing a conversation's notifications failed: "));
                if (beneath)
                    TarvexToast::show(beneath, muted ? QStringLiteral("Unmuted") : QStringLiteral("Muted"),
                                      TarvexToastType::success);
            });
        sheet->addAction(KitIcon::download, QStringLiteral("Export Archive"), [beneath, peerId, name] {
            if (!beneath) return;
            ArchiveExportRequest request;
            request.isDm = true;
            request.title = name;
            request.peerId = peerId;
            showExportArchiveDialog(beneath, request);
        });
        // The action captures this reference, which binds it to the notifier itself and not to a
        // local of `fill`. It therefore stays valid after `fill` returns, for as long as the
        // notifier lives.
        HiddenArchiveDmsNotifier& hidden = s->archiveArea().hiddenArchiveDmsProvider();
        const bool isHidden = hidden.isHidden(peerId);
        sheet->addAction(isHidden ? KitIcon::eye : KitIcon::eyeOff,
                         isHidden ? QStringLiteral("Show in Archive") : QStringLiteral("Hide from Archive"),
                         [&hidden, peerId, isHidden] {
                             startDetached(
                                 isHidden ? hidden.unhide(peerId) : hidden.hide(peerId),
                                 logs::app(u"Changing the archive's hidden conversations failed: "));
                         });
        sheet->addAction(KitIcon::copy, QStringLiteral("Copy Peer ID"), [beneath, peerId] {
            if (beneath) copyWithToast(beneath, peerId, QStringLiteral("Peer ID copied"));
        });
    };
    fill();
    // The sheet is the context object of both connections, so they end with it and `fill` never
    // runs with a dangling sheet pointer.
    QObject::connect(&state.notificationSettingsProvider(), &StateHolder::changed, sheet, fill);
    QObject::connect(&state.archiveArea().hiddenArchiveDmsProvider(), &StateHolder::changed, sheet, fill);
    sheet->present();
    return sheet;
}

PhoneSheet* showServerContextSheet(QWidget* context, AppState& state, ShellNavigator& navigator,
                                   const QString& serverId, const QString& name,
                                   std::function<void()> onSettings) {
    PhoneSheet* sheet = PhoneSheet::open(context, QStringLiteral("serverContextSheet"));
    if (!sheet) return nullptr;
    QPointer<QWidget> beneath(sheet->parentWidget());
    AppState* s = &state;
    ShellNavigator* nav = &navigator;
    // Watched for as long as the sheet is open; a role or the bits arriving fill it again.
    auto role = state.myRoleProvider().watch(serverId);
    // `fill` holds both watched holders by value and the connections hold `fill`, so the two stay
    // alive until the sheet is destroyed.
    auto permissions = state.myPermissionsProvider().watch(serverId);
    const auto fill = [sheet, s, nav, serverId, name, beneath, role, permissions, onSettings] {
        sheet->clear();
        // Worked out again on each fill, so a role or permission change while the sheet is open
        // adds or removes the rows below.
        const ServerSheetGate gate = serverSheetGate(role->state(), permissions->state());
        sheet->addTitle(name, TarvexTypography::heading(), &TarvexTheme::textPrimary);
        sheet->addAction(KitIcon::settings, QStringLiteral("Server Settings"), [onSettings] {
            // An empty callback is allowed: the row is still listed and a tap on it calls nothing.
            if (onSettings) onSettings();
        });
        if (gate.canCreateChannel) {
            sheet->addAction(KitIcon::plus, QStringLiteral("Create Channel"), [beneath, s, nav, serverId] {
                if (beneath) showCreateChannelDialog(beneath, *s, *nav, serverId, {});
            });
        }
        sheet->addAction(KitIcon::people, QStringLiteral("Invite"), [beneath, serverId] {
            if (beneath) showInviteDialog(beneath, webServerInviteLink(serverId), serverId);
        });
        sheet->addAction(KitIcon::copy, QStringLiteral("Copy Server ID"), [beneath, serverId] {
            if (beneath) copyWithToast(beneath, serverId, QStringLiteral("Server ID copied"));
        });
        sheet->addRule(16);
        // One row serves both cases. The owner gets "Delete Server", anyone else "Leave Server",
        // and the same flag goes on to confirmAndLeaveServer, so label and operation agree.
        const bool owner = gate.owner;
        sheet->addAction(
            owner ? KitIcon::trash : KitIcon::close,
            owner ? QStringLiteral("Delete Server") : QStringLiteral("Leave Server"),
            [beneath, s, serverId, name, owner] {
                if (beneath)
                    startDetached(confirmAndLeaveServer(beneath, *s, serverId, name, owner),
                                  logs::app(u"Leaving a server failed: "));
            },
            true);
    };
    // The first fill comes before present(), so the sheet has its rows when it appears.
    fill();
    QObject::connect(role.get(), &StateHolder::changed, sheet, fill);
    QObject::connect(permissions.get(), &StateHolder::changed, sheet, fill);
    sheet->present();
    return sheet;
}

}  // namespace tarvex
