/*
 * Adds openers for three routes to the screen registry: the invite link, channel creation and the
 * recovery phrase. An opener takes what it needs from the route or the screen context and raises
 * its dialog over the given widget; the two that concern a server do nothing when the route names
 * none. Channel creation goes on in a detached coroutine after the button press, so it holds the
 * text field through a QPointer and takes a living field as the sign that the dialog is still
 * there.
 */
#include "connect_screens.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include "bridge/api/crdt.h"
#include "bridge/api/storage.h"
#include "core/providers/app_state.h"
#include "core/providers/base/detached_task.h"
#include "dialog_parts.h"
#include "identity_actions.h"
#include "people_dialogs.h"
#include "shell_dialogs.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/text/tarvex_link.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/routes/screen_registry.h"
#include "ui/routes/shell_navigator.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// The selected server's web invite link.
void openInvite(const ScreenRoute& route, ScreenContext&, QWidget* over) {
    if (!route.conversation.serverId) return;
    const QString serverId = *route.conversation.serverId;
    showInviteDialog(over, webServerInviteLink(serverId), serverId);
}

// Creates the channel, reloads the server's channel list, then reports, closes and navigates, in
// that order. The strings come by value because the coroutine outlives the click handler that
// started it; state and navigator are references and must outlive the whole run.
QCoro::Task<void> createChannel(AppState& state, ShellNavigator& navigator, QPointer<TarvexTextField> field,
                                QString serverId, QString name, QString type,
                                std::function<void(QString)> onCreated) {
    // A name made only of blanks becomes empty here and ends with an error under the field, before
    // a request goes out.
    name = name.trimmed();
    if (name.isEmpty()) {
        if (field) field->setErrorText(QStringLiteral("Name the channel"));
        co_return;
    }
    QString channelId;
    try {
        auto creating =
            api::createChannel(serverId.toStdString(), name.toStdString(), std::nullopt, type.toStdString());
        channelId = QString::fromStdString(co_await creating);
        // The list is reloaded while the dialog is still open, before the new channel's route is
        // opened. An exception from either await ends in the catch below: the message stands under
        // the field and neither the callback nor the navigation runs.
        auto reloading = state.channelListProvider().loadForServer(serverId);
        co_await reloading;
    } catch (const std::exception& e) {
        if (field) field->setErrorText(QString::fromUtf8(e.what()));
        co_return;
    }
    // The callback does not depend on the dialog. If the field was destroyed during the request,
    // the caller still learns the new id, but the user is not taken to the channel.
    if (onCreated) onCreated(channelId);
    if (!field) co_return;
    if (auto* route = TarvexDialogRoute::of(field)) route->close(QVariant(channelId));
    // A voice channel is created and listed but not opened.
    if (type == QStringLiteral("text")) {
        navigator.open(
            ScreenRoute::of(RouteKind::conversation, ConversationKey::channel(serverId, channelId)));
    }
}

}  // namespace

// The route closes with the new channel's id after a creation and with an empty QVariant after
// Cancel, which tells the two apart.
TarvexDialogRoute* showCreateChannelDialog(QWidget* over, AppState& appState, ShellNavigator& nav,
                                           const QString& serverId, std::function<void(QString)> onCreated) {
    // The builder and the button handlers keep these pointers, so both objects must outlive the
    // dialog and a creation still running.
    AppState* state = &appState;
    ShellNavigator* navigator = &nav;
    return showTarvexDialog(
        [state, navigator, serverId, onCreated](TarvexDialogRoute* dialogRoute) {
            QPointer<TarvexDialogRoute> guard(dialogRoute);
            TarvexTextField::Options options;
            options.placeholder = QStringLiteral("new-channel");
            options.autofocus = true;
            options.maxLength = 100;
            auto* field = new TarvexTextField(options);
            field->setObjectName(QStringLiteral("channelName"));
            QPointer<TarvexTextField> fieldRef(field);
            // Shared by both buttons. The name is read from the field at the press, not when the
            // dialog is built.
            const auto create = [state, navigator, fieldRef, serverId, onCreated](const QString& type) {
                if (!fieldRef) return;
                startDetached(
                    createChannel(*state, *navigator, fieldRef, serverId, fieldRef->text(), type, onCreated),
                    logs::app(u"Channel creation failed: "));
            };
            QList<QWidget*> actions;
            actions << new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            auto* voice = new TarvexButton(QStringLiteral("Create Voice Channel"), TarvexButtonVariant::ghost,
                                           [create] { create(QStringLiteral("voice")); });
            voice->setObjectName(QStringLiteral("createVoiceChannel"));
            actions << voice;
            auto* text = new TarvexButton(QStringLiteral("Create Text Channel"), TarvexButtonVariant::filled,
                                          [create] { create(QStringLiteral("text")); });
            text->setObjectName(QStringLiteral("createTextChannel"));
            actions << text;
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            return new TarvexDialog(
                QStringLiteral("Create Channel"),
                dialogColumn({dialogLine(QStringLiteral("Channel name"), 12, theme.textSecondary), field}),
                actions);
        },
        over);
}

namespace {

// A new text or voice channel, named by the user.
void openCreateChannel(const ScreenRoute& route, ScreenContext& context, QWidget* over) {
    // Without this test the dereference below would read an empty optional.
    if (!route.conversation.serverId) return;
    showCreateChannelDialog(over, context.state, context.navigator, *route.conversation.serverId, {});
}

void openRecoveryPhrase(const ScreenRoute&, ScreenContext& context, QWidget* over) {
    startDetached(showRecoveryPhrase(over, context.state), logs::app(u"Recovery phrase failed to open: "));
}

}  // namespace

void registerConnectScreens(ScreenRegistry& registry) {
    registry.addOpener(RouteKind::invite, &openInvite);
    registry.addOpener(RouteKind::createChannel, &openCreateChannel);
    registry.addOpener(RouteKind::recoveryPhrase, &openRecoveryPhrase);
}

}  // namespace tarvex
