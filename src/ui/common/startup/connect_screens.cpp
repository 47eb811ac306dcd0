/*
 * Opens dialogs over a given widget for a server's invite link, for creating a channel and for the
 * recovery phrase, each tied to its route kind by registerConnectScreens. In the creation dialog
 * the controls share small heap-held values, and both the Create button and submitting the name
 * start the createChannel coroutine. That coroutine closes the dialog with the new id or shows the
 * error in the name field. It can outlive the dialog, so it holds the field through a guarded
 * pointer.
 */
#include "ui/common/startup/connect_screens.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include "bridge/api/crdt.h"
#include "bridge/api/storage.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "ui/common/frame/dialog_parts.h"
#include "ui/common/startup/recovery_phrase.h"
#include "ui/common/people/people_dialogs.h"
#include "ui/common/startup/shell_dialogs.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/text/tarvex_link.h"
#include "ui/components/kit_icon.h"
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

// A blank name does nothing; a refusal stays in the dialog under the name, which keeps its text.
QCoro::Task<void> createChannel(AppState& state, QPointer<TarvexTextField> field, QString serverId,
                                QString name, QString type, std::function<void(QString)> onCreated) {
    // The strings are the coroutine's own copies, because it runs on after the caller's are gone;
    // the app state is a reference and must outlive the request.
    name = name.trimmed();
    if (name.isEmpty()) co_return;
    QString channelId;
    try {
        auto creating =
            api::createChannel(serverId.toStdString(), name.toStdString(), std::nullopt, type.toStdString());
        channelId = QString::fromStdString(co_await creating);
        // Awaited before the dialog closes, so the channel list has been reloaded by the time
        // onCreated runs.
        auto reloading = state.channelListProvider().loadForServer(serverId);
        co_await reloading;
    } catch (const std::exception& e) {
        if (field) field->setErrorText(QString::fromUtf8(e.what()));
        co_return;
    }
    // The field is null once the dialog has been destroyed during the request. The channel exists
    // all the same, so onCreated below does not depend on the field.
    if (field)
        if (auto* route = TarvexDialogRoute::of(field)) route->close(QVariant(channelId));
    if (onCreated) onCreated(channelId);
}

// One kind of channel to choose: its icon and label, in the accent colours while chosen.
class ChannelKindTile : public QWidget {
  public:
    // A tile does not mark itself when activated: it only reports through onChoose, and its owner
    // calls setChosen on both tiles so that just one is marked.
    ChannelKindTile(KitIcon icon, const QString& label, std::function<void()> onChoose)
        : _icon(icon), _label(label), _onChoose(std::move(onChoose)) {
        setObjectName(QStringLiteral("channelKind:") + label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        // Takes focus by Tab as well as by click, without which keyPressEvent could not be reached
        // from the keyboard.
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(56);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setChosen(bool chosen) {
        _chosen = chosen;
        update();
    }
    bool chosen() const { return _chosen; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double edge = _chosen ? 1.5 : 1.0;
        // A pen is centred on its path, so the box is inset by half the pen's width to keep the
        // outline inside the widget: 0.75 on each side while chosen, 0.5 otherwise.
        const QRectF box = QRectF(rect()).adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2);
        p.setPen(QPen(_chosen ? theme.accent : theme.border, edge));
        p.setBrush(_chosen ? theme.accentMuted : theme.surfaceAlt);
        p.drawRoundedRect(box, theme.radiusSm, theme.radiusSm);
        const QColor ink = _chosen ? theme.accent : theme.textSecondary;
        QFont font = TarvexTypography::body().font();
        font.setWeight(_chosen ? QFont::DemiBold : QFont::Normal);
        const int textWidth = QFontMetrics(font).horizontalAdvance(_label);
        // Centres the 18 pixel icon, the 8 pixel gap and the label as one group. For a width of
        // 200 and a label of 34, left is (200 - 18 - 8 - 34) / 2 = 70 and the text starts at 70 +
        // 26 = 96.
        const double left = (width() - 18 - 8 - textWidth) / 2.0;
        paintKitIcon(p, _icon, QRectF(left, (height() - 18) / 2.0, 18, 18), ink);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QRectF(left + 26, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, _label);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Qt sends the release to the widget that was pressed, so the position is checked:
        // dragging off the tile before letting go cancels the choice.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) _onChoose();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Other keys go to the base class, which ignores them so that they travel on to the
        // parent, Escape for instance.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
            _onChoose();
        else
            QWidget::keyPressEvent(event);
    }

  private:
    KitIcon _icon;
    QString _label;
    std::function<void()> _onChoose;
    bool _chosen = false;
};

}  // namespace

TarvexDialogRoute* showCreateChannelDialog(QWidget* over, AppState& appState, ShellNavigator&,
                                           const QString& serverId, std::function<void(QString)> onCreated) {
    // The lambdas outlive this call, so they copy a pointer to the app state itself, which has to
    // live at least as long as the dialog.
    AppState* state = &appState;
    return showTarvexDialog(
        [state, serverId, onCreated](TarvexDialogRoute* dialogRoute) {
            QPointer<TarvexDialogRoute> guard(dialogRoute);
            auto voice = std::make_shared<bool>(false);
            // The field's options need create before the field exists, so create captures this
            // shared slot, which is filled once the field is built.
            auto field = std::make_shared<QPointer<TarvexTextField>>();
            const auto create = [state, field, voice, serverId, onCreated] {
                if (!*field) return;
                // Name and kind are read at the moment of confirming; later edits do not reach a
                // request already running.
                startDetached(
                    createChannel(*state, *field, serverId, (*field)->text(),
                                  *voice ? QStringLiteral("voice") : QStringLiteral("text"), onCreated),
                    logs::app(u"Channel creation failed: "));
            };
            TarvexTextField::Options options;
            options.placeholder = QStringLiteral("general");
            options.prefixIcon = KitIcon::textLines;
            options.autofocus = true;
            options.maxLength = 100;
            options.showCounter = false;
            options.onSubmitted = [create](const QString&) { create(); };
            auto* name = new TarvexTextField(options);
            name->setObjectName(QStringLiteral("channelName"));
            *field = name;
            // Each tile's callback has to reach both tiles, so the shared pair exists before
            // either is built. It holds plain pointers and does not own the tiles.
            auto tiles = std::make_shared<std::pair<ChannelKindTile*, ChannelKindTile*>>();
            const auto choose = [voice, field, tiles](bool isVoice) {
                *voice = isVoice;
                tiles->first->setChosen(!isVoice);
                tiles->second->setChosen(isVoice);
                // Only the placeholder and the icon follow the kind; a name already typed is left
                // alone.
                if (!*field) return;
                (*field)->setPlaceholder(isVoice ? QStringLiteral("General") : QStringLiteral("general"));
                (*field)->setPrefixIcon(isVoice ? KitIcon::microphone : KitIcon::textLines);
            };
            tiles->first =
                new ChannelKindTile(KitIcon::textLines, QStringLiteral("Text"), [choose] { choose(false); });
            tiles->second =
                new ChannelKindTile(KitIcon::microphone, QStringLiteral("Voice"), [choose] { choose(true); });
            // Matches the initial false in voice. Calling choose is not needed, as the field was
            // built with the text channel's placeholder and icon.
            tiles->first->setChosen(true);
            auto* kinds = new QWidget;
            auto* row = new QHBoxLayout(kinds);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(12);
            row->addWidget(tiles->first, 1);
            row->addWidget(tiles->second, 1);
            QList<QWidget*> actions;
            // Cancelling closes with an empty value, while a successful creation closes with the
            // channel id, so the route's result tells them apart.
            actions << new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            // The button does not close the dialog itself; createChannel does so after success,
            // which lets the user correct a refused name.
            auto* confirm = new TarvexButton(QStringLiteral("Create"), TarvexButtonVariant::filled, create);
            confirm->setObjectName(QStringLiteral("createChannel"));
            actions << confirm;
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            return new TarvexDialog(
                QStringLiteral("Create Channel"),
                dialogColumn({dialogLine(QStringLiteral("Choose a type and name for your new channel."), 13,
                                         theme.textSecondary),
                              kinds, name}),
                actions);
        },
        over);
}

namespace {

// A new text or voice channel, named by the user.
void openCreateChannel(const ScreenRoute& route, ScreenContext& context, QWidget* over) {
    if (!route.conversation.serverId) return;
    // The callback may be empty, since createChannel tests it before calling.
    showCreateChannelDialog(over, context.state, context.navigator, *route.conversation.serverId, {});
}

void openRecoveryPhrase(const ScreenRoute&, ScreenContext& context, QWidget* over) {
    // Openers are plain functions that return at once, so the coroutine is started detached, with
    // a log prefix for its failure.
    startDetached(showRecoveryPhrase(over, context.state), logs::app(u"Recovery phrase failed to open: "));
}

}  // namespace

void registerConnectScreens(ScreenRegistry& registry) {
    registry.addOpener(RouteKind::invite, &openInvite);
    registry.addOpener(RouteKind::createChannel, &openCreateChannel);
    registry.addOpener(RouteKind::recoveryPhrase, &openRecoveryPhrase);
}

}  // namespace tarvex
