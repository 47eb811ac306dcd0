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
#include "core/providers/detached_task.h"
#include "dialog_parts.h"
#include "identity_actions.h"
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

namespace tarvex {

namespace {

// A value the user hands to someone else: shown whole, selectable, with a Copy button that says
// when it has copied.
QWidget* copyableValue(const QString& caption, const QString& value, const QString& objectName) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(dialogLine(caption, 12, theme.textSecondary, box));
    auto* row = new QHBoxLayout();
    auto* text = dialogLine(value, 13, theme.textPrimary, box);
    text->setObjectName(objectName);
    text->setFont(TarvexTypography::mono().font());
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text, 1);
    QPointer<QWidget> guard(box);
    auto* copy = new TarvexButton(QStringLiteral("Copy"), TarvexButtonVariant::ghost, [guard, value] {
        QApplication::clipboard()->setText(value);
        if (guard) TarvexToast::show(guard, QStringLiteral("Copied"), TarvexToastType::success);
    });
    copy->setObjectName(objectName + QStringLiteral(":copy"));
    row->addWidget(copy);
    column->addLayout(row);
    return box;
}

QCoro::Task<void> sendFriendRequest(AppState& state, QPointer<TarvexTextField> field, QString peerId) {
    if (peerId.isEmpty()) co_return;
    if (peerId == state.identityProvider().state().ownId()) {
        if (field) field->setErrorText(QStringLiteral("That is your own peer ID"));
        co_return;
    }
    try {
        auto sending = state.friendsProvider().sendRequest(peerId);
        co_await sending;
    } catch (const std::exception& e) {
        if (field) field->setErrorText(QString::fromUtf8(e.what()));
        co_return;
    }
    if (!field) co_return;
    field->setText(QString());
    field->setErrorText(std::nullopt);
    TarvexToast::show(field, QStringLiteral("Friend request sent"), TarvexToastType::success);
}

// The friends screen's first steps: the user's own peer id to hand out, a request sent by peer
// id, and the requests waiting for an answer.
class AddFriendScreen : public QWidget {
  public:
    explicit AddFriendScreen(AppState& state) : _state(state) {
        setObjectName(QStringLiteral("friendsManager"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(copyableValue(QStringLiteral("Your peer ID"),
                                        state.identityProvider().state().ownId(),
                                        QStringLiteral("ownPeerId")));
        TarvexTextField::Options options;
        options.placeholder = QStringLiteral("Enter a peer ID");
        options.onSubmitted = [this](const QString& text) { submit(text); };
        _field = new TarvexTextField(options, this);
        _field->setObjectName(QStringLiteral("friendPeerId"));
        column->addWidget(_field);
        auto* send = new TarvexButton(QStringLiteral("Send Friend Request"), TarvexButtonVariant::filled,
                                      [this] { submit(_field->text()); });
        send->setObjectName(QStringLiteral("sendFriendRequest"));
        column->addWidget(send, 0, Qt::AlignLeft);
        _requests = new QVBoxLayout();
        _requests->setSpacing(6);
        column->addLayout(_requests);
        connect(&state.friendsProvider(), &StateHolder::changed, this, [this] { rebuildRequests(); });
        rebuildRequests();
    }

  private:
    void submit(const QString& text) {
        startDetached(sendFriendRequest(_state, QPointer<TarvexTextField>(_field), text.trimmed()),
                      "[TARVEX] Friend request failed: ");
    }

    void rebuildRequests() {
        while (QLayoutItem* item = _requests->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        bool any = false;
        for (const FriendInfo& f : _state.friendsProvider().state().friends) {
            if (f.status != QStringLiteral("pending")) continue;
            if (!any)
                _requests->addWidget(dialogLine(QStringLiteral("Pending requests"), 12, theme.textSecondary));
            any = true;
            auto* row = new QWidget();
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            const QString peerId = f.peerId;
            auto* name =
                dialogLine(_state.peerDirectory().displayNameFor(peerId), 13, theme.textPrimary, row);
            name->setToolTip(peerId);
            line->addWidget(name, 1);
            if (f.direction == QStringLiteral("incoming")) {
                AppState* state = &_state;
                auto* accept =
                    new TarvexButton(QStringLiteral("Accept"), TarvexButtonVariant::filled, [state, peerId] {
                        startDetached(state->friendsProvider().acceptRequest(peerId),
                                      "[TARVEX] Accepting a friend failed: ");
                    });
                accept->setObjectName(QStringLiteral("accept:") + peerId);
                line->addWidget(accept);
                auto* decline =
                    new TarvexButton(QStringLiteral("Decline"), TarvexButtonVariant::ghost, [state, peerId] {
                        startDetached(state->friendsProvider().rejectRequest(peerId),
                                      "[TARVEX] Declining a friend failed: ");
                    });
                line->addWidget(decline);
            } else {
                line->addWidget(dialogLine(QStringLiteral("Outgoing"), 12, theme.textMuted, row));
            }
            _requests->addWidget(row);
        }
    }

    AppState& _state;
    TarvexTextField* _field;
    QVBoxLayout* _requests;
};

QWidget* inviteScreen(const ScreenRoute& route, ScreenContext& context) {
    const std::optional<QString> serverId = route.conversation.serverId;
    if (!serverId) return nullptr;
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const ServerInfo* server = context.state.serverListProvider().state().find(*serverId);
    auto* box = dialogColumn({
        dialogLine(QStringLiteral("Send this link to the people you want in ") +
                       (server ? server->name : QStringLiteral("this server")) + '.',
                   13, theme.textPrimary),
        copyableValue(QStringLiteral("Invite link"), QStringLiteral("tarvex://join?server=") + *serverId,
                      QStringLiteral("inviteLink")),
        copyableValue(QStringLiteral("Server ID"), *serverId, QStringLiteral("serverId")),
    });
    box->setObjectName(QStringLiteral("invite"));
    return box;
}

QCoro::Task<void> createChannel(AppState& state, ShellNavigator& navigator, QPointer<TarvexTextField> field,
                                QString serverId, QString name, QString type) {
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
        auto reloading = state.channelListProvider().loadForServer(serverId);
        co_await reloading;
    } catch (const std::exception& e) {
        if (field) field->setErrorText(QString::fromUtf8(e.what()));
        co_return;
    }
    if (!field) co_return;
    if (auto* route = TarvexDialogRoute::of(field)) route->close(QVariant(channelId));
    if (type == QStringLiteral("text")) {
        navigator.open(
            ScreenRoute::of(RouteKind::conversation, ConversationKey::channel(serverId, channelId)));
    }
}

// A new text or voice channel, named by the user.
void openCreateChannel(const ScreenRoute& route, ScreenContext& context, QWidget* over) {
    if (!route.conversation.serverId) return;
    const QString serverId = *route.conversation.serverId;
    AppState* state = &context.state;
    ShellNavigator* navigator = &context.navigator;
    showTarvexDialog(
        [state, navigator, serverId](TarvexDialogRoute* dialogRoute) {
            QPointer<TarvexDialogRoute> guard(dialogRoute);
            TarvexTextField::Options options;
            options.placeholder = QStringLiteral("new-channel");
            options.autofocus = true;
            options.maxLength = 100;
            auto* field = new TarvexTextField(options);
            field->setObjectName(QStringLiteral("channelName"));
            QPointer<TarvexTextField> fieldRef(field);
            const auto create = [state, navigator, fieldRef, serverId](const QString& type) {
                if (!fieldRef) return;
                startDetached(createChannel(*state, *navigator, fieldRef, serverId, fieldRef->text(), type),
                              "[TARVEX] Channel creation failed: ");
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

void openRecoveryPhrase(const ScreenRoute&, ScreenContext& context, QWidget* over) {
    startDetached(showRecoveryPhrase(over, context.state), "[TARVEX] Recovery phrase failed to open: ");
}

}  // namespace

void registerConnectScreens(ScreenRegistry& registry) {
    registry.add(RouteKind::friendsManager, [](const ScreenRoute&, ScreenContext& context) -> QWidget* {
        return new AddFriendScreen(context.state);
    });
    registry.add(RouteKind::invite, &inviteScreen);
    registry.addOpener(RouteKind::createChannel, &openCreateChannel);
    registry.addOpener(RouteKind::recoveryPhrase, &openRecoveryPhrase);
}

}  // namespace tarvex
