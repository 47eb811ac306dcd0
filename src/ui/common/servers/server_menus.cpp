/*
 * Builds the context menus of servers, folders and the home button, the dialogs they lead to and
 * the popup that shows a folder's servers. The openers registered at the end turn a route into a
 * menu or popup over the given widget. Each menu is made from a function that reads the holders
 * afresh, and followHolders runs it again when one of them changes. Menu actions mostly write to
 * the holders, and an open menu or popup then updates through their change signals. Dialogs,
 * requests and menus can outlast the widget they started from, so it is held in a QPointer and
 * tested before use.
 */
#include "ui/common/servers/server_menus.h"

#include "app/providers/chat/tray_unread.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "bridge/api/crdt.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "ui/common/frame/dialog_parts.h"
#include "ui/common/people/people_dialogs.h"
#include "ui/common/startup/shell_dialogs.h"
#include "ui/common/shell_rules.h"
#include "theme/theme_ink.h"
#include "theme/color_from_id.h"
#include "theme/tarvex_theme.h"
#include "ui/components/picture_binding.h"
#include "ui/chat/text/tarvex_link.h"
#include "ui/components/flow_layout.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/routes/screen_registry.h"
#include "ui/routes/shell_navigator.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

QString quoted(const QString& name) {
    return QStringLiteral("\"") + name + QStringLiteral("\"");
}

// Rebuilds the open menu whenever one of the holders it shows changes.
void followHolders(TarvexMenu* menu, std::initializer_list<StateHolder*> holders) {
    if (!menu) return;
    // The menu is also the context object of each connection, so the connections end with it. A
    // menu that is already closing is left alone, since a click on an entry may change a holder
    // while the menu goes away.
    QPointer<TarvexMenu> ref(menu);
    for (StateHolder* holder : holders) {
        QObject::connect(holder, &StateHolder::changed, menu, [ref] {
            if (ref && !ref->isClosing()) ref->rebuild();
        });
    }
}

// Gives a copy, so the caller can keep the folder while the strip changes. None means that the
// folder is no longer on the strip, which callers treat as a normal case.
std::optional<FolderStripItem> folderById(const AppState& state, const QString& folderId) {
    for (const FolderStripItem& f : const_cast<AppState&>(state).serverStripLayoutProvider().folders()) {
        if (f.id == folderId) return f;
    }
    return std::nullopt;
}

// The fallback covers both a server that the list does not hold and one whose name is empty.
QString serverNameOr(AppState& state, const QString& serverId, const QString& fallback) {
    const ServerInfo* info = state.serverListProvider().state().find(serverId);
    return info && !info->name.isEmpty() ? info->name : fallback;
}

}  // namespace

// Asks for one line of text. Enter in the field and the confirm button share the same function, so
// both trim the text and close the dialog. `submit` is called only with a name that is not empty:
// "  Games " arrives as "Games", while spaces alone just close the dialog.
TarvexDialogRoute* promptForName(QWidget* context, const QString& title, const QString& placeholder,
                                 const QString& initial, const QString& confirm,
                                 std::function<void(QString)> submit) {
    return showTarvexDialog(
        [title, placeholder, initial, confirm, submit](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            // `run` is made before the text field exists and is copied into two callbacks. The
            // shared holder lets all copies see the field once it is stored below, and the
            // QPointer inside it turns null when the field is deleted.
            auto field = std::make_shared<QPointer<TarvexTextField>>();
            const auto run = [guard, field, submit] {
                // The text is read before the dialog is told to close, as the field belongs to the
                // dialog and may go with it.
                const QString text = *field ? (*field)->text().trimmed() : QString();
                if (guard) guard->close(QVariant());
                if (!text.isEmpty() && submit) submit(text);
            };
            auto* input = new TarvexTextField({.placeholder = placeholder,
                                               .onSubmitted = [run](const QString&) { run(); },
                                               .autofocus = true});
            input->setObjectName(QStringLiteral("nameField"));
            input->setText(initial);
            *field = input;
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            auto* ok = new TarvexButton(confirm, TarvexButtonVariant::filled, run);
            ok->setObjectName(QStringLiteral("confirmName"));
            return new TarvexDialog(title, input, {cancel, ok});
        },
        context);
}

// Marks each channel up to the last message held for it. A channel without a held list, or with an
// empty one, is passed over because there is no message id to mark. Each channel gets its own
// detached task, so a failure is logged and does not stop the others.
void markServerRead(AppState& state, const QString& serverId) {
    // The held conversations of the server, whether it is selected or not.
    const QString prefix = serverId + QStringLiteral(":");
    // Keys have the form server, colon, channel. For server "s1" the prefix is "s1:", so key
    // "s1:c9" gives channel "c9", and the colon keeps a server called "s12" from matching.
    for (const auto& [key, list] : state.channelChatProvider().state().lists()) {
        if (!key.startsWith(prefix) || !list || list->messages().empty()) continue;
        startDetached(state.unreadProvider().markChannelSeen(serverId, key.mid(prefix.size()),
                                                             list->messages().back().messageId),
                      logs::app(u"Marking a channel read failed: "));
    }
}

// Asks first, then sends the request, then clears what the app shows of the server. `owner`
// chooses between deleting and leaving, in the texts as well as in the request. The strings are
// taken by value because the coroutine is suspended twice while its caller goes on. `state` is
// kept as a plain pointer and has to outlive the whole run.
QCoro::Task<void> confirmAndLeaveServer(QWidget* context, AppState& state, QString serverId, QString name,
                                        bool owner) {
    QPointer<QWidget> ctx(context);
    AppState* s = &state;
    const QString title = owner ? QStringLiteral("Delete server") : QStringLiteral("Leave server");
    TarvexDialogRoute* route = showTarvexDialog(
        [name, owner, title](TarvexDialogRoute* dialogRoute) {
            // The guard makes a button harmless once the route is gone. Each button only closes
            // the dialog with false or true; the work itself happens after the wait below.
            QPointer<TarvexDialogRoute> guard(dialogRoute);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant(false));
            });
            auto* leave = new TarvexButton(title, TarvexButtonVariant::danger, [guard] {
                if (guard) guard->close(QVariant(true));
            });
            leave->setObjectName(QStringLiteral("confirmLeave"));
            const QString question = owner
                                         ? QStringLiteral("Are you sure you want to delete ") + quoted(name) +
                                               QStringLiteral("? This cannot be undone.")
                                         : QStringLiteral("Are you sure you want to leave ") + quoted(name) +
                                               QStringLiteral("? You will need a new invite to rejoin.");
            return new TarvexDialog(title, dialogLine(question, 14, theme.textSecondary), {cancel, leave});
        },
        context);
    auto waiting = awaitDialog(route);
    const std::optional<QVariant> result = co_await waiting;
    // No answer at all counts as a refusal, just like Cancel. If the context went away while the
    // question was open, nothing is sent, even after a yes.
    if (!result || !result->toBool() || !ctx) co_return;
    try {
        auto leaving =
            owner ? api::deleteServer(serverId.toStdString()) : api::leaveServer(serverId.toStdString());
        co_await leaving;
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        logs::app.warning() << (owner ? "Deleting a server failed: " : "Leaving a server failed: ") + text;
        // The failure is logged in any case, but a toast needs a living widget. Returning here
        // leaves the selection as it was, since the person is still in the server.
        if (ctx)
            TarvexToast::show(ctx,
                              (owner ? QStringLiteral("Failed to delete server: ")
                                     : QStringLiteral("Failed to leave server: ")) +
                                  text,
                              TarvexToastType::error);
        co_return;
    }
    if (!ctx) co_return;
    s->serverSettingsOpenProvider().set(false);
    // The selection is compared only now, after the request, because another server may have been
    // chosen during the wait. That newer selection must stay. Channel and channel list belong to
    // the selected server, so they are cleared together with it.
    if (s->selectedServerProvider().state() == serverId) {
        s->selectedServerProvider().set(std::nullopt);
        s->selectedChannelProvider().set(std::nullopt);
        s->channelListProvider().clear();
    }
    TarvexToast::show(ctx,
                      owner ? QStringLiteral("Server ") + quoted(name) + QStringLiteral(" deleted")
                            : QStringLiteral("Left ") + quoted(name),
                      TarvexToastType::info);
}

namespace {

// Runs a holder write and shows `failure` when it fails while the context lives.
void reporting(QPointer<QWidget> context, QCoro::Task<void> work, QString failure) {
    // The lambda captures nothing and gets everything as parameters. Parameters are moved into the
    // coroutine's own frame, whereas captures would live in the lambda object, which is gone after
    // this statement while the coroutine still waits.
    startDetached(
        [](QPointer<QWidget> context, QCoro::Task<void> work, QString failure) -> QCoro::Task<void> {
            try {
                co_await work;
            } catch (const std::exception& e) {
                logs::app.warning() << "" + failure + ": " + QString::fromUtf8(e.what());
                if (context) TarvexToast::show(context, failure, TarvexToastType::error);
            }
        }(std::move(context), std::move(work), std::move(failure)));
}

// Lists the folders with a tick at the one that holds the server, then the entry for a new folder.
// The actions carry ids rather than folder objects, so they act on the strip as it is when
// clicked.
QList<TarvexMenuEntry> folderSubmenu(AppState& state, QWidget* context, const QString& serverId) {
    AppState* s = &state;
    QPointer<QWidget> ctx(context);
    ServerStripLayoutNotifier& rail = state.serverStripLayoutProvider();
    const std::optional<QString> current = rail.folderIdOf(serverId);
    QList<TarvexMenuEntry> entries;
    const QList<FolderStripItem> folders = rail.folders();
    for (const FolderStripItem& f : folders) {
        entries << TarvexMenuItem{
            .label = f.name,
            .action = [s, id = f.id, serverId] { s->serverStripLayoutProvider().addToFolder(id, serverId); },
            .checked = current == f.id};
    }
    // Without folders there is nothing to separate, so the menu starts directly with the entry for
    // a new one.
    if (!folders.isEmpty()) entries << TarvexMenuDivider{};
    entries << TarvexMenuItem{
        .label = QStringLiteral("New folder"), .action = [s, ctx, serverId] {
            // The widget may be gone by the time the entry is clicked, and the prompt needs it to
            // open over.
            if (!ctx) return;
            promptForName(ctx, QStringLiteral("New folder"), QStringLiteral("Folder name"),
                          QStringLiteral("Folder"), QStringLiteral("Create"), [s, serverId](QString name) {
                              s->serverStripLayoutProvider().createFolderWith(serverId, name);
                          });
        }};
    // Offered only to a server that is in a folder, as there is nothing to take it out of
    // otherwise.
    if (current) {
        entries << TarvexMenuItem{.label = QStringLiteral("Remove from folder"), .action = [s, serverId] {
                                      s->serverStripLayoutProvider().moveOutOfFolder(serverId);
                                  }};
    }
    return entries;
}

}  // namespace

// Builds the entries from the state at the time of the call: name, mute state and folder are read
// here and stored in the actions. The list goes stale when one of them changes, so whoever shows
// it has to build it again, as openServerMenu does through followHolders. The state and the
// navigator are captured as plain pointers and must outlive the menu.
QList<TarvexMenuEntry> serverMenuEntries(AppState& state, ShellNavigator& navigator, QWidget* context,
                                         const QString& serverId) {
    AppState* s = &state;
    ShellNavigator* nav = &navigator;
    QPointer<QWidget> ctx(context);
    const QString name = serverNameOr(state, serverId, QStringLiteral("this server"));
    const bool muted = state.notificationSettingsProvider().state().isServerMuted(serverId);
    std::optional<QString> folderName;
    // The folder's name becomes the hint beside "Move to folder". It stays empty when the server
    // is in no folder or the folder cannot be found.
    if (const auto folderId = state.serverStripLayoutProvider().folderIdOf(serverId)) {
        if (const auto folder = folderById(state, *folderId)) folderName = folder->name;
    }
    QList<TarvexMenuEntry> entries;
    entries << TarvexMenuItem{.icon = KitIcon::check,
                              .label = QStringLiteral("Mark as read"),
                              .action = [s, serverId] { markServerRead(*s, serverId); }};
    // Icon, label and action all use the same `muted` value, so a click does what the label says.
    // Muting writes the level `nothing`, and unmuting writes `all`, whatever level was set before.
    entries << TarvexMenuItem{
        .icon = muted ? KitIcon::microphone : KitIcon::microphoneOff,
        .label = muted ? QStringLiteral("Unmute server") : QStringLiteral("Mute server"),
        .action = [s, ctx, serverId, muted] {
            reporting(ctx,
                      s->notificationSettingsProvider().setServerLevel(
                          serverId, muted ? NotificationLevel::all : NotificationLevel::nothing),
                      QStringLiteral("Could not change notifications"));
        }};
    entries << TarvexMenuDivider{};
    entries << TarvexMenuItem{
        .icon = KitIcon::people, .label = QStringLiteral("Invite people"), .action = [ctx, serverId] {
            if (ctx) showInviteDialog(ctx, webServerInviteLink(serverId), serverId);
        }};
    entries << TarvexMenuItem{
        .icon = KitIcon::settings, .label = QStringLiteral("Server settings"), .action = [nav, serverId] {
            nav->open(ScreenRoute::of(RouteKind::serverSettings, ConversationKey::server(serverId)));
        }};
    entries << TarvexMenuDivider{};
    // The submenu is filled together with the main menu rather than when it opens, so a rebuild of
    // the menu refreshes both.
    entries << TarvexMenuItem{.label = QStringLiteral("Move to folder"),
                              .valueHint = folderName.value_or(QString()),
                              .submenu = folderSubmenu(state, context, serverId)};
    entries << TarvexMenuDivider{};
    entries << TarvexMenuItem{.icon = KitIcon::close,
                              .label = QStringLiteral("Leave server"),
                              .action =
                                  [s, ctx, serverId, name] {
                                      // `owner` is left to its default here. The task is detached
                                      // because the menu does not wait for it; an exception that
                                      // escapes it ends in the log under this text.
                                      if (ctx)
                                          startDetached(confirmAndLeaveServer(ctx, *s, serverId, name),
                                                        logs::app(u"Leaving a server failed: "));
                                  },
                              .danger = true};
    return entries;
}

// Gives no entries when the folder is not on the strip. That also happens while the menu is open:
// dissolving the folder changes the strip holder, which makes openFolderMenu's function run again
// with the same id.
QList<TarvexMenuEntry> folderMenuEntries(AppState& state, QWidget* context, const QString& folderId) {
    AppState* s = &state;
    QPointer<QWidget> ctx(context);
    const std::optional<FolderStripItem> folder = folderById(state, folderId);
    if (!folder) return {};
    QList<TarvexMenuEntry> entries;
    entries << TarvexMenuItem{.icon = KitIcon::check,
                              .label = QStringLiteral("Mark all as read"),
                              .action = [s, ids = folder->serverIds] {
                                  for (const QString& id : ids) markServerRead(*s, id);
                              }};
    entries << TarvexMenuDivider{};
    // The whole folder is copied into the action, as the dialog needs both its id and its present
    // name.
    entries << TarvexMenuItem{.label = QStringLiteral("Rename folder"), .action = [s, ctx, f = *folder] {
                                  if (ctx) showFolderRenameDialog(ctx, *s, f);
                              }};
    entries << TarvexMenuItem{.label = QStringLiteral("Dissolve folder"), .action = [s, folderId] {
                                  s->serverStripLayoutProvider().dissolveFolder(folderId);
                              }};
    return entries;
}

// Builds the single entry for direct messages. Its hint is computed from the unread counts and the
// notification settings, which is why openHomeMenu follows those two holders.
QList<TarvexMenuEntry> homeMenuEntries(AppState& state, QWidget* context) {
    AppState* s = &state;
    QPointer<QWidget> ctx(context);
    const int badge =
        dmUnreadBadge(state.unreadProvider().state(), state.notificationSettingsProvider().state());
    return {TarvexMenuItem{.icon = KitIcon::check,
                           .label = QStringLiteral("Mark all DMs as read"),
                           .valueHint = badge > 0 ? QString::number(badge) : QString(),
                           .action = [s, ctx] {
                               // State and widget are passed as parameters for the same reason as
                               // in reporting(): captures would not survive the first wait.
                               startDetached(
                                   [](AppState* s, QPointer<QWidget> ctx) -> QCoro::Task<void> {
                                       auto marking = s->unreadProvider().markAllDmsSeen();
                                       const int n = co_await marking;
                                       // The marking is finished at this point, so a widget that
                                       // is gone costs only the toast.
                                       if (!ctx) co_return;
                                       TarvexToast::show(
                                           ctx,
                                           n > 0 ? QStringLiteral("Marked %1 conversation%2 as read")
                                                       .arg(n)
                                                       .arg(n == 1 ? QString() : QStringLiteral("s"))
                                                 : QStringLiteral("No unread direct messages"),
                                           TarvexToastType::success);
                                   }(s, ctx),
                                   logs::app(u"Marking direct messages read failed: "));
                           }}};
}

// ---- the folder popup ----

QPoint FolderPopupPlacement::topLeft(const QPoint& anchor, int windowWidth, int windowHeight, bool above,
                                     int cardHeight) {
    // Centres the card on the anchor, then pushes it in from the left edge and after that from the
    // right edge of the window.
    int left = std::max(kMargin, anchor.x() - kWidth / 2);
    if (left + kWidth > windowWidth - kMargin) left = windowWidth - kWidth - kMargin;
    int top = 0;
    if (above) {
        // The card ends 8 px above the anchor.
        const int bottomGap = std::max(kMargin, windowHeight - anchor.y() + kMargin);
        // With a margin of 8, a window 800 high, an anchor at 780 and a card of 300, the gap is 28
        // and the top 472. The card then ends at 772. The gap is measured from the window's bottom
        // and is at least the margin, which also holds for an anchor below the window.
        top = windowHeight - bottomGap - cardHeight;
    } else {
        // Downward, the test is for 200 of free height under the anchor, and `cardHeight` is not
        // used. In a window 800 high with a margin of 8, an anchor at 300 stays at 300, while one
        // at 650 would reach 850 and so gives 592. The next line keeps the top from going above
        // the margin in a very low window.
        top = anchor.y() + 200 > windowHeight - kMargin ? windowHeight - 208 : anchor.y();
        top = std::max(kMargin, top);
    }
    return {left, top};
}

namespace {

// A server of the folder: its tile with initials, its unread badge, its name, and a remove button
// while the folder holds more than one server.
class FolderServerItem : public QWidget {
  public:
    // The item knows nothing of folders: it reports clicks through the two callbacks. An empty
    // `remove` means that no button is drawn and that its corner acts like the rest of the item.
    FolderServerItem(const QString& serverId, const QString& name, int unread, std::function<void()> tap,
                     std::function<void()> remove, QWidget* parent)
        : QWidget(parent),
          _id(serverId),
          _name(name),
          _unread(unread),
          _tap(std::move(tap)),
          _remove(std::move(remove)) {
        setObjectName(QStringLiteral("folderServer:") + serverId);
        setFixedSize(46, 62);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(name.isEmpty() ? QStringLiteral("Server") : name);
        // Lets the item repaint when pictures change, so it can go from initials to the server's
        // picture without being rebuilt.
        PictureBinding::repaintOnChange(this);
    }
    bool hasRemove() const { return static_cast<bool>(_remove); }
    QRect removeRect() const { return {0, 0, 16, 16}; }

  protected:
    // The tile is painted first, because the unread badge and the remove button overlap its upper
    // corners and have to lie on top.
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(4, 4, 38, 38);
        QFont font = p.font();
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        // When no picture could be painted, the tile gets a colour derived from the id with
        // initials on it. The initials come from the id if the name is empty, so the tile has
        // something to show for an unknown server.
        if (!PictureBinding::paintServer(p, tile, 8, _id)) {
            p.setPen(Qt::NoPen);
            p.setBrush(colorFromId(_id));
            p.drawRoundedRect(tile, 8, 8);
            p.setPen(Qt::white);
            p.drawText(tile, Qt::AlignCenter, initialsFromName(_name.isEmpty() ? _id : _name));
        }
        if (_unread > 0) {
            // 99 is shown as it is, and from 100 on the text is "99+".
            const QString text = _unread > 99 ? QStringLiteral("99+") : QString::number(_unread);
            const QRectF badge(tile.right() - 12, 0, std::max(16.0, 8.0 + 6 * text.size()), 16);
            p.setPen(Qt::NoPen);
            p.setBrush(theme.danger);
            p.drawRoundedRect(badge, 8, 8);
            font.setPixelSize(9);
            font.setWeight(QFont::Bold);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, text);
        }
        if (_remove) {
            p.setPen(QPen(theme.border, 1));
            p.setBrush(theme.surface);
            p.drawEllipse(QRectF(removeRect()).adjusted(0.5, 0.5, -0.5, -0.5));
            p.setPen(QPen(theme.textSecondary, 1.4));
            p.drawLine(QPointF(5, 5), QPointF(11, 11));
            p.drawLine(QPointF(11, 5), QPointF(5, 11));
        }
        font.setPixelSize(9);
        font.setWeight(QFont::Normal);
        p.setFont(font);
        p.setPen(theme.textSecondary);
        const QRect label(0, 45, width(), 14);
        p.drawText(label, Qt::AlignCenter,
                   fontMetrics().elidedText(_name.isEmpty() ? QStringLiteral("Server") : _name,
                                            Qt::ElideRight, width()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
        // The button lies inside the item, so its corner has to be tested before the general
        // click. In the other order, removing a server would open it instead.
        if (_remove && removeRect().contains(event->position().toPoint())) {
            _remove();
        } else if (_tap) {
            _tap();
        }
    }

  private:
    QString _id;
    QString _name;
    int _unread = 0;
    std::function<void()> _tap;
    std::function<void()> _remove;
};

// Covers the window; a click outside the card or Escape closes it. Follows the folder live.
class FolderPopupOverlay : public QWidget {
  public:
    // Takes the window's whole area and is a child of it, so clicks beside the card land here. The
    // card is filled and placed before show(), so it does not appear empty first. Focus is taken
    // last, because Escape arrives only at the widget that has it.
    FolderPopupOverlay(QWidget* window, AppState& state, QString folderId, QPoint anchor, bool above,
                       std::function<void(QString)> select)
        : QWidget(window),
          _state(state),
          _folderId(std::move(folderId)),
          _anchor(anchor),
          _above(above),
          _select(std::move(select)) {
        setObjectName(QStringLiteral("folderPopup"));
        setGeometry(window->rect());
        setFocusPolicy(Qt::StrongFocus);
        _card = new QWidget(this);
        _card->setObjectName(QStringLiteral("folderPopupCard"));
        _card->setFixedWidth(FolderPopupPlacement::kWidth);
        // The strip gives the folder and its servers, the server list their names, and the other
        // two the unread badges. A change in any of them rebuilds the card.
        for (StateHolder* holder : std::initializer_list<StateHolder*>{
                 &state.serverStripLayoutProvider(), &state.serverListProvider(),
                 &state.notificationSettingsProvider(), &state.unreadProvider()}) {
            connect(holder, &StateHolder::changed, this, &FolderPopupOverlay::rebuild);
        }
        // The window is watched for size changes only; see eventFilter.
        window->installEventFilter(this);
        rebuild();
        show();
        raise();
        setFocus();
    }

  protected:
    // The card's shadow, fill and border are painted here on the overlay, behind the card widget,
    // which holds only the content. When the card moves or grows, the overlay therefore has to be
    // repainted.
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(_card->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawRoundedRect(card.translated(0, 4), 12, 12);
        p.setPen(QPen(theme.border, 1));
        p.setBrush(theme.surface);
        p.drawRoundedRect(card, 12, 12);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (!_card->geometry().contains(event->position().toPoint())) dismiss();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) dismiss();
    }
    // Follows the window's size, as a child widget is not resized along with its parent by itself.
    // It returns false so that the window still handles the event in its usual way.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            place();
        }
        return false;
    }

  private:
    // Hiding takes the popup away at once. The deletion waits for the event loop, because this
    // runs inside the overlay's own event handlers.
    void dismiss() {
        hide();
        deleteLater();
    }
    void place() {
        // The size has to be settled first: a popup that opens upward gets its top from the card's
        // height.
        _card->adjustSize();
        _card->move(FolderPopupPlacement::topLeft(_anchor, width(), height(), _above, _card->height()));
        update();
    }
    // Fills the card anew from the holders, both at the start and after each change. The folder is
    // looked up by id every time, as its name and servers may have changed or it may be gone.
    void rebuild() {
        const std::optional<FolderStripItem> folder = folderById(_state, _folderId);
        if (!folder) {
            // The folder was dissolved or emptied: close after this change has run.
            QMetaObject::invokeMethod(
                this, [this] { dismiss(); }, Qt::QueuedConnection);
            return;
        }
        // A widget takes no second layout, so the old one must go before the new one is made.
        // Deleting a layout leaves its widgets alive, hence the separate loop. They are deleted
        // later because a rebuild can be started by a click on one of them: its remove button
        // changes the strip, and its handler is still running.
        delete _card->layout();
        for (QWidget* child : _card->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->deleteLater();
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        auto* column = new QVBoxLayout(_card);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* header = new QWidget(_card);
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(12, 10, 8, 10);
        auto* title = textLabel(folder->name, 13, theme.textPrimary, 600);
        title->setObjectName(QStringLiteral("folderPopupName"));
        row->addWidget(title, 1);
        auto* rename = new TarvexButton(QStringLiteral("Rename"), TarvexButtonVariant::ghost, [this] {
            // The folder is read again at the click, so the dialog starts with its current name.
            // What the dialog needs is put into locals first, and it opens over the window because
            // this overlay is about to be deleted.
            const std::optional<FolderStripItem> f = folderById(_state, _folderId);
            QWidget* window = parentWidget();
            AppState& state = _state;
            hide();
            deleteLater();
            if (f && window) showFolderRenameDialog(window, state, *f);
        });
        rename->setObjectName(QStringLiteral("renameFolder"));
        rename->setAccessibleName(QStringLiteral("Rename folder"));
        row->addWidget(rename);
        column->addWidget(header);
        auto* line = new QWidget(_card);
        line->setFixedHeight(1);
        setThemeStyleSheet(line, [](const TarvexTheme& t) {
            return QStringLiteral("background: %1;").arg(cssColor(t.border));
        });
        column->addWidget(line);
        auto* flowBox = new QWidget(_card);
        auto* flow = new FlowLayout(flowBox, 6, 10);
        flow->setContentsMargins(12, 12, 12, 12);
        // The last server gets no remove button, so the popup itself cannot empty a folder.
        const bool removable = folder->serverIds.size() > 1;
        for (const QString& id : folder->serverIds) {
            // A muted server counts as 0 and so shows no badge, however many unread messages it
            // has.
            const int unread = _state.notificationSettingsProvider().state().isServerMuted(id)
                                   ? 0
                                   : _state.unreadProvider().state().serverUnreadCount(id);
            std::function<void()> remove;
            if (removable) {
                // Finds the folder's place on the strip and passes the one after it as the place
                // for the server: a folder at index 2 gives 3. The search runs at the click, since
                // the strip may have been reordered after the card was built. Capturing `this` is
                // possible because the item that holds the callback is a descendant of the
                // overlay.
                remove = [this, id] {
                    const QList<StripItem>& items = _state.serverStripLayoutProvider().state();
                    int index = 0;
                    for (int i = 0; i < items.size(); ++i) {
                        if (const auto* f = std::get_if<FolderStripItem>(&items[i]); f && f->id == _folderId)
                            index = i;
                    }
                    _state.serverStripLayoutProvider().removeFromFolder(_folderId, id, index + 1);
                };
            }
            flow->addWidget(new FolderServerItem(
                id, serverNameOr(_state, id, QString()), unread,
                [this, id] {
                    // The callback is copied to a local before the overlay is given up, so the
                    // call does not depend on a member of a widget that is due for deletion. The
                    // popup is hidden first and so does not cover what the selection opens.
                    const auto select = _select;
                    hide();
                    deleteLater();
                    if (select) select(id);
                },
                remove, flowBox));
        }
        column->addWidget(flowBox);
        place();
    }

    AppState& _state;
    QString _folderId;
    QPoint _anchor;
    bool _above;
    std::function<void(QString)> _select;
    QWidget* _card;
};

}  // namespace

// Gives null without a window or when the folder is unknown. The popup belongs to the window and
// deletes itself when dismissed, so a caller that keeps the pointer has to guard it.
QWidget* showServerFolderPopup(QWidget* context, AppState& state, const QString& folderId,
                               const QPoint& anchor, bool above, std::function<void(QString)> select) {
    QWidget* window = context ? context->window() : nullptr;
    if (!window || !folderById(state, folderId)) return nullptr;
    return new FolderPopupOverlay(window, state, folderId, anchor, above, std::move(select));
}

// Works like promptForName, but limits the name to 32 characters and writes it before closing. The
// folder is a copy and only its id is used for the write, so the strip may change while the dialog
// is open. A name that is empty after trimming closes the dialog and leaves the old name.
TarvexDialogRoute* showFolderRenameDialog(QWidget* context, AppState& state, const FolderStripItem& folder) {
    AppState* s = &state;
    return showTarvexDialog(
        [s, folder](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            auto field = std::make_shared<QPointer<TarvexTextField>>();
            const auto save = [s, guard, field, id = folder.id] {
                const QString name = *field ? (*field)->text().trimmed() : QString();
                if (!name.isEmpty()) s->serverStripLayoutProvider().renameFolder(id, name);
                if (guard) guard->close(QVariant());
            };
            auto* input = new TarvexTextField({.placeholder = QStringLiteral("Folder name"),
                                               .onSubmitted = [save](const QString&) { save(); },
                                               .autofocus = true,
                                               .maxLength = 32});
            input->setObjectName(QStringLiteral("folderName"));
            input->setText(folder.name);
            *field = input;
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            auto* ok = new TarvexButton(QStringLiteral("Save"), TarvexButtonVariant::filled, save);
            ok->setObjectName(QStringLiteral("saveFolderName"));
            return new TarvexDialog(QStringLiteral("Rename Folder"), input, {cancel, ok});
        },
        context);
}

namespace {

// Route anchors are in screen coordinates, and the menu needs a point within `over`. A route
// without an anchor uses the place of the mouse pointer.
QPointF menuPoint(const ScreenRoute& route, QWidget* over) {
    return QPointF(over->mapFromGlobal(route.anchor.value_or(QCursor::pos())));
}

// Does nothing for a route without a server. The function given to the menu is kept and run again
// at each rebuild, so it captures its own copies and pointers and not `route` or `context`, which
// are only borrowed for this call.
void openServerMenu(const ScreenRoute& route, ScreenContext& context, QWidget* over) {
    if (!over || !route.conversation.serverId) return;
    AppState* s = &context.state;
    ShellNavigator* nav = &context.navigator;
    QPointer<QWidget> window(over);
    const QString serverId = *route.conversation.serverId;
    TarvexMenu* menu = showTarvexMenu(
        menuPoint(route, over),
        [s, nav, window, serverId]() -> QList<TarvexMenuEntry> {
            if (!window) return {};
            return serverMenuEntries(*s, *nav, window, serverId);
        },
        over);
    // There may be no menu, and its name must not be set then.
    if (!menu) return;
    menu->setObjectName(QStringLiteral("serverMenu"));
    // These are the holders that serverMenuEntries reads: name, mute state and folder. An entry
    // that comes to depend on another holder needs it added here, or the open menu will not follow
    // it.
    followHolders(menu, {&s->serverListProvider(), &s->notificationSettingsProvider(),
                         &s->serverStripLayoutProvider()});
}

// The folder's id travels in the route's target, and an empty target opens nothing.
void openFolderMenu(const ScreenRoute& route, ScreenContext& context, QWidget* over) {
    if (!over || route.target.isEmpty()) return;
    AppState* s = &context.state;
    QPointer<QWidget> window(over);
    const QString folderId = route.target;
    TarvexMenu* menu = showTarvexMenu(
        menuPoint(route, over),
        [s, window, folderId]() -> QList<TarvexMenuEntry> {
            if (!window) return {};
            return folderMenuEntries(*s, window, folderId);
        },
        over);
    if (!menu) return;
    menu->setObjectName(QStringLiteral("folderMenu"));
    // The strip is enough here, since the entries depend on nothing but the folder.
    followHolders(menu, {&s->serverStripLayoutProvider()});
}

void openHomeMenu(const ScreenRoute& route, ScreenContext& context, QWidget* over) {
    if (!over) return;
    AppState* s = &context.state;
    QPointer<QWidget> window(over);
    TarvexMenu* menu = showTarvexMenu(
        menuPoint(route, over),
        [s, window]() -> QList<TarvexMenuEntry> {
            if (!window) return {};
            return homeMenuEntries(*s, window);
        },
        over);
    if (!menu) return;
    menu->setObjectName(QStringLiteral("homeMenu"));
    followHolders(menu, {&s->unreadProvider(), &s->notificationSettingsProvider()});
}

void openFolderPopup(const ScreenRoute& route, ScreenContext& context, QWidget* over) {
    if (!over || route.target.isEmpty()) return;
    const QPoint anchor = over->mapFromGlobal(route.anchor.value_or(QCursor::pos()));
    // The bottom bar opens its folders upward, the strip beside itself.
    const bool above = anchor.y() > over->height() / 2;
    ShellNavigator* nav = &context.navigator;
    // The popup hands back only the chosen id; going to the server is left to the navigator, which
    // has to outlive the popup.
    showServerFolderPopup(over, context.state, route.target, anchor, above, [nav](const QString& serverId) {
        nav->open(ScreenRoute::of(RouteKind::conversation, ConversationKey::server(serverId)));
    });
}

}  // namespace

// Ties each of the four route kinds to its opener, so code elsewhere can open these menus by route
// without knowing the functions, which are private to this file.
void registerServerMenus(ScreenRegistry& registry) {
    registry.addOpener(RouteKind::serverMenu, &openServerMenu);
    registry.addOpener(RouteKind::folderMenu, &openFolderMenu);
    registry.addOpener(RouteKind::homeMenu, &openHomeMenu);
    registry.addOpener(RouteKind::folderPopup, &openFolderPopup);
}

}  // namespace tarvex
