/*
 * Lets someone who is not a member browse a server's public channels: a sidebar of saved servers
 * and their channels beside a read-only conversation pane. A tap in the sidebar writes the
 * selection to guestModeProvider and may send a request; the provider's change signal then makes
 * the sidebar rebuild its rows and the browser swap its pane. Requests do not return their results
 * to the caller, and the views read them from the provider's state. Background work can outlast a
 * widget, so it holds guarded pointers and tests them after waiting.
 */
#include "shell/servers/guest_browser.h"
#include "ui/chat/text/tarvex_link.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <stdexcept>

#include "ui/common/frame/bare_scroll_area.h"
#include "bridge/api/crdt.h"
#include "bridge/api/storage.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/providers/people/profile_provider.h"
#include "ui/common/frame/dialog_parts.h"
#include "ui/common/startup/shell_dialogs.h"
#include "theme/theme_ink.h"
#include "theme/color_from_id.h"
#include "theme/tarvex_theme.h"
#include "ui/chat/panes/header_button.h"
#include "ui/chat/panes/history_list_model.h"
#include "ui/chat/panes/history_list_view.h"
#include "ui/chat/panes/pane_empty_view.h"
#include "ui/components/animated_gif_image.h"
#include "ui/components/picture_binding.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/routes/screen_registry.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Raises the loading flag before the request goes out, so the sidebar can show "Loading..."
// meanwhile. The channels are not returned here; rebuild() reads them from the guest state.
void requestChannels(AppState& state, const QString& serverId) {
    state.guestModeProvider().setLoading(serverId, true);
    startDetached(api::requestPublicChannels(serverId.toStdString()),
                  logs::app(u"Guest: channel request failed: "));
}

// loadMore() passes the time of the oldest listed message as before, in milliseconds since the
// epoch; the other callers pass none.
void requestSync(const QString& serverId, const QString& channelId, std::optional<std::int64_t> before) {
    startDetached(
        api::requestPublicChannelSync(wire::ops::RequestPublicChannelSync::Args{
            .serverId = serverId.toStdString(), .channelId = channelId.toStdString(), .before = before}),
        logs::app(u"Guest: channel sync request failed: "));
}

// A server without a name goes by the first 8 characters of its id.
QString shownName(const SavedGuestServer& s) {
    return s.serverName.isEmpty() ? s.serverId.left(8) : s.serverName;
}

// The messages a guest pane lists: those not hidden, oldest first.
class GuestHistorySource : public HistorySource {
  public:
    // The function given to followTail yields the address of this conversation's message list, or
    // null while the state has none. It looks the entry up on each call, since an iterator kept
    // from an earlier one could have become invalid. guest is held by reference and must outlive
    // the source.
    GuestHistorySource(GuestModeNotifier& guest, QString key) : _guest(guest), _key(std::move(key)) {
        followTail(_guest, [this]() -> const void* {
            const auto it = _guest.state().conversations.find(_key);
            return it == _guest.state().conversations.end() ? nullptr : it->second.get();
        });
    }
    std::vector<HistoryMessage> tail() const override {
        std::vector<HistoryMessage> out;
        for (const ChannelChatMessage& m : _guest.state().messages(_key)) {
            if (!m.hiddenAt) out.push_back(historyMessageOf(m));
        }
        return out;
    }
    // Older pages arrive as events after "Load more"; nothing is stored to page through.
    QCoro::Task<std::vector<HistoryMessage>> page(HistoryPoint, int) override { co_return {}; }

  private:
    GuestModeNotifier& _guest;
    QString _key;
};

QLabel* glyphLabel(const QString& text, const QColor& color, double size = 13) {
    return textLabel(text, size, color);
}

// The section header's mark of the fetch mode: live, on launch, by hand, or on a clock.
QString guestFetchModeGlyph(GuestFetchMode mode) {
    switch (mode) {
        case GuestFetchMode::realtime:
            return QStringLiteral("\u25C9");
        case GuestFetchMode::onLaunch:
            return QStringLiteral("\u21BB");
        case GuestFetchMode::manual:
            return QStringLiteral("\u270E");
        default:
            return QStringLiteral("\u25F7");
    }
}

}  // namespace

// Reads a server id out of typed or pasted text, trying the most specific form first.
// inviteIdFromInput gives back its input when it finds no invite, hence the comparison. Next come
// a URL's server query item and then the text after the last slash, so "a/b/srv1" gives "srv1"; a
// bare id is returned trimmed.
QString guestServerIdFromInput(const QString& input) {
    const QString text = input.trimmed();
    const QString invite = inviteIdFromInput(text, TarvexLinkType::serverInvite);
    if (invite != text) return invite;
    const QUrl url(text, QUrl::StrictMode);
    // A bare id can also parse as a valid relative URL, so a scheme is required before the query
    // is read. A URL without a server item falls through to the slash rule.
    if (url.isValid() && !url.scheme().isEmpty()) {
        const QString server = QUrlQuery(url).queryItemValue(QStringLiteral("server"));
        if (!server.isEmpty()) return server;
    }
    if (text.contains(u'/')) return text.mid(text.lastIndexOf(u'/') + 1);
    return text;
}

// ---- sidebar ----

GuestServerSidebar::GuestServerSidebar(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("guestSidebar"));
    setFixedWidth(kWidth);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    header->setFixedHeight(48);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 8, 0);
    headerRow->addWidget(textLabel(QStringLiteral("Public Channels"), 14, theme.textPrimary, 600), 1);
    _addToggle =
        new TarvexButton(QStringLiteral("+"), TarvexButtonVariant::ghost, [this] { setAddOpen(!_addOpen); });
    _addToggle->setObjectName(QStringLiteral("guestAddToggle"));
    _addToggle->setAccessibleName(QStringLiteral("Add channel"));
    headerRow->addWidget(_addToggle);
    column->addWidget(header);
    _fieldBox = new QWidget(this);
    auto* fieldRow = new QVBoxLayout(_fieldBox);
    fieldRow->setContentsMargins(12, 0, 12, 8);
    _field = new TarvexTextField({.placeholder = QStringLiteral("Server ID or invite link"),
                                  .onSubmitted = [this](const QString&) { submitAdd(); }});
    _field->setObjectName(QStringLiteral("guestAddField"));
    fieldRow->addWidget(_field);
    _fieldBox->hide();
    column->addWidget(_fieldBox);
    const BareScroll scroll = bareScrollArea(this, QBoxLayout::TopToBottom);
    _list = scroll.content;
    _listLayout = scroll.layout;
    _listLayout->setContentsMargins(8, 0, 8, 8);
    _listLayout->setSpacing(2);
    column->addWidget(scroll.area, 1);
    // Both providers feed rebuild(): names and fetch modes come from the saved servers; expansion,
    // channels and selection from the guest state. They are connected before load() starts, so
    // what it brings in is not missed.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{&state.savedGuestServersProvider(),
                                                                   &state.guestModeProvider()}) {
        connect(holder, &StateHolder::changed, this, &GuestServerSidebar::rebuild);
    }
    startDetached(state.savedGuestServersProvider().load(),
                  logs::app(u"Guest: loading saved servers failed: "));
    rebuild();
}

// Opens or closes the field for a new server. _addOpen is set first because rebuild() reads it to
// leave out the "Add Server" button while the field is open. The field is emptied on opening and
// gets the focus after it has been made visible.
void GuestServerSidebar::setAddOpen(bool open) {
    _addOpen = open;
    if (open) _field->setText(QString());
    _fieldBox->setVisible(open);
    _addToggle->setLabel(open ? QStringLiteral("×") : QStringLiteral("+"));
    if (open) _field->setFocus();
    rebuild();
}

// Closes the field at once and saves the server in the background; the user learns of a failure, a
// duplicate or the manual mode by toast. Blank input does nothing and leaves the field open.
void GuestServerSidebar::submitAdd() {
    const QString text = _field->text().trimmed();
    if (text.isEmpty()) return;
    const QString serverId = guestServerIdFromInput(text);
    SavedGuestServersNotifier& saved = _state.savedGuestServersProvider();
    // A new server is real-time while there is room: with a limit of 7, six real-time servers
    // still allow one more and the eighth is added as manual.
    const GuestFetchMode mode = saved.realtimeCount() < SavedGuestServersNotifier::kMaxRealtime
                                    ? GuestFetchMode::realtime
                                    : GuestFetchMode::manual;
    _field->setText(QString());
    setAddOpen(false);
    // This lambda is a coroutine, and the temporary that holds it is gone after the statement. It
    // therefore captures nothing and gets what it needs as parameters, which live in the
    // coroutine's frame; a capture would dangle after the first suspension. The sidebar may close
    // during the wait, hence the QPointer, while state has to outlive the task.
    startDetached(
        [](QPointer<GuestServerSidebar> self, AppState* state, QString serverId,
           GuestFetchMode mode) -> QCoro::Task<void> {
            bool added = false;
            try {
                auto adding = state->savedGuestServersProvider().addServer(serverId, mode);
                added = co_await adding;
            } catch (const std::exception& e) {
                logs::app.warning() << "Guest: saving a server failed: " + QString::fromUtf8(e.what());
                if (self)
                    TarvexToast::show(self, QStringLiteral("Could not save the server"),
                                      TarvexToastType::error);
                co_return;
            }
            // With the sidebar gone nothing is expanded or selected, though a server that was
            // added stays saved.
            if (!self) co_return;
            if (!added) {
                TarvexToast::show(self, QStringLiteral("Server already saved"), TarvexToastType::info);
                co_return;
            }
            if (mode == GuestFetchMode::manual)
                TarvexToast::show(self, QStringLiteral("Added as manual: 7 real-time servers reached"),
                                  TarvexToastType::info);
            // Opens the new server with no channel chosen and then asks for its channels. This
            // waits for the save, as the rows are drawn from the saved servers.
            state->guestModeProvider().setExpanded(serverId);
            state->guestModeProvider().select(serverId, std::nullopt);
            requestChannels(*state, serverId);
        }(QPointer<GuestServerSidebar>(this), &_state, serverId, mode),
        logs::app(u"Guest: adding a server failed: "));
}

// One server is expanded at a time, since the guest state holds a single value for it. Collapsing
// leaves the selection alone, so an open conversation stays in the pane.
void GuestServerSidebar::toggleExpand(const QString& serverId) {
    GuestModeNotifier& guest = _state.guestModeProvider();
    if (guest.state().expandedServer == serverId) {
        guest.setExpanded(std::nullopt);
        return;
    }
    guest.setExpanded(serverId);
    // Expanding the server that is already selected keeps its channel. For another server the
    // channel is cleared, which closes the pane of the old conversation.
    guest.select(serverId,
                 guest.state().selectedServer == serverId ? guest.state().selectedChannel : std::nullopt);
    // An empty list counts like a missing one, so a server that gave no channels is asked again
    // each time it is expanded.
    const auto it = guest.state().channels.find(serverId);
    if (it == guest.state().channels.end() || it->second.isEmpty()) requestChannels(_state, serverId);
}

// Selects the channel, upon which the browser opens its pane, and asks for messages just when none
// are held. Going back to a channel with messages sends no request; the pane's Retry button does.
void GuestServerSidebar::selectChannel(const QString& serverId, const QString& channelId) {
    GuestModeNotifier& guest = _state.guestModeProvider();
    guest.select(serverId, channelId);
    if (guest.state().messages(GuestModeState::key(serverId, channelId)).empty())
        requestSync(serverId, channelId, std::nullopt);
}

void GuestServerSidebar::refresh(const QString& serverId) {
    requestChannels(_state, serverId);
}

// Takes a screen position and maps it to the window the menu opens in. The menu gets a function
// that makes its entries, not a finished list: the function looks the server up when called, so
// the check mark shows the mode of that moment and a removed server gives no entries.
void GuestServerSidebar::openServerMenu(const QString& serverId, QPoint global) {
    QWidget* window = this->window();
    AppState* s = &_state;
    QPointer<GuestServerSidebar> self(this);
    TarvexMenu* menu = showTarvexMenu(
        QPointF(window->mapFromGlobal(global)),
        [s, self, serverId]() -> QList<TarvexMenuEntry> {
            // The pointer is used in this function alone. The actions keep the server id, because
            // the saved entry may be gone by the time they run.
            const SavedGuestServer* saved = s->savedGuestServersProvider().find(serverId);
            if (!saved) return {};
            QList<TarvexMenuEntry> entries{TarvexMenuSection{QStringLiteral("Fetch mode")}};
            for (GuestFetchMode mode : allGuestFetchModes()) {
                entries << TarvexMenuItem{
                    .label = guestFetchModeLabel(mode),
                    .action =
                        [s, self, serverId, mode] {
                            // As in submitAdd(), a coroutine lambda without captures: its values
                            // are passed in, since the menu item that holds this action may be
                            // destroyed while the update is awaited.
                            startDetached(
                                [](AppState* s, QPointer<GuestServerSidebar> self, QString serverId,
                                   GuestFetchMode mode) -> QCoro::Task<void> {
                                    bool ok = false;
                                    try {
                                        auto updating =
                                            s->savedGuestServersProvider().updateFetchMode(serverId, mode);
                                        ok = co_await updating;
                                    } catch (const std::exception& e) {
                                        logs::app.warning() << "Guest: fetch mode change failed: " +
                                                                   QString::fromUtf8(e.what());
                                    }
                                    if (!ok && self)
                                        TarvexToast::show(
                                            self, QStringLiteral("Maximum 7 real-time servers reached"),
                                            TarvexToastType::error);
                                }(s, self, serverId, mode),
                                logs::app(u"Guest: fetch mode change failed: "));
                        },
                    .checked = saved->fetchMode == mode};
            }
            entries << TarvexMenuDivider{};
            entries << TarvexMenuItem{
                .icon = KitIcon::copy, .label = QStringLiteral("Copy server ID"), .action = [self, serverId] {
                    QApplication::clipboard()->setText(serverId);
                    if (self)
                        TarvexToast::show(self, QStringLiteral("Server ID copied"), TarvexToastType::success);
                }};
            entries << TarvexMenuItem{.icon = KitIcon::trash,
                                      .label = QStringLiteral("Remove"),
                                      .action =
                                          [s, serverId] {
                                              startDetached(
                                                  s->savedGuestServersProvider().removeServer(serverId),
                                                  logs::app(u"Guest: removing a server failed: "));
                                          },
                                      .danger = true};
            return entries;
        },
        window);
    if (menu) menu->setObjectName(QStringLiteral("guestServerMenu"));
}

namespace {

// A pressable row whose secondary click reports where it was asked.
class GuestRow : public TarvexPressable {
  public:
    GuestRow(QWidget* content, Options options, std::function<void(QPoint)> menu)
        : TarvexPressable(content, std::move(options)), _menu(std::move(menu)) {}

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (_menu) _menu(event->globalPos());
    }

  private:
    std::function<void(QPoint)> _menu;
};

// A saved server's 20 px face with soft corners: its icon, else its first letter on its colour.
class GuestServerFace : public QWidget {
  public:
    GuestServerFace(const QString& serverId, const QString& letter, QWidget* parent)
        : QWidget(parent), _id(serverId), _letter(letter) {
        setObjectName(QStringLiteral("guestServerFace:") + serverId);
        setFixedSize(20, 20);
        // An icon may turn up after the row was built; the repaint then puts it in place of the
        // letter.
        PictureBinding::repaintOnChange(this);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        // A false result means that no icon was drawn, and the letter on its colour fills the box
        // instead.
        if (PictureBinding::paintServer(p, box, 5, _id)) return;
        p.setPen(Qt::NoPen);
        p.setBrush(colorFromId(_id));
        p.drawRoundedRect(box, 5, 5);
        QFont font = p.font();
        font.setPixelSize(11);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, _letter);
    }

  private:
    QString _id;
    QString _letter;
};

}  // namespace

// Empties the list and builds it again from the saved servers and the guest state. It runs on each
// change of either provider and from setAddOpen(), so a row must not keep state of its own: it
// would be lost with the row.
void GuestServerSidebar::rebuild() {
    // takeAt() hands over the layout item, which must be deleted here, but not its widget. The
    // widget is hidden at once, so it does not show among the new rows, and deleted later: a tap
    // on a row can lead straight back here while that row's handler is still running, and
    // toggleExpand() reads its server id by reference from that handler.
    while (QLayoutItem* item = _listLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const GuestModeState& guest = _state.guestModeProvider().state();
    const QList<SavedGuestServer>& servers = _state.savedGuestServersProvider().state();
    if (servers.isEmpty()) {
        auto* empty = new QWidget(_list);
        auto* column = new QVBoxLayout(empty);
        column->setContentsMargins(8, 32, 8, 8);
        QLabel* text =
            dialogLine(QStringLiteral("Add a server to browse\npublic channels"), 13, theme.textSecondary);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        if (!_addOpen) {
            auto* add = new TarvexButton(QStringLiteral("Add Server"), TarvexButtonVariant::ghost,
                                         [this] { setAddOpen(true); });
            add->setObjectName(QStringLiteral("guestAddServer"));
            column->addWidget(add, 0, Qt::AlignHCenter);
        }
        _listLayout->addWidget(empty);
        _listLayout->addStretch(1);
        return;
    }
    for (const SavedGuestServer& server : servers) {
        const QString id = server.serverId;
        const bool expanded = guest.expandedServer == id;
        auto* headerContent = new QWidget;
        auto* row = new QHBoxLayout(headerContent);
        row->setContentsMargins(6, 4, 6, 4);
        row->setSpacing(8);
        row->addWidget(new GuestServerFace(id, shownName(server).left(1).toUpper(), headerContent));
        QLabel* name = textLabel(shownName(server), 13, expanded ? theme.textPrimary : theme.textSecondary,
                                 expanded ? 600 : 500);
        name->setObjectName(QStringLiteral("guestServerName:") + id);
        name->setMinimumWidth(0);
        // With the Ignored policy and no minimum width a long server name cannot widen the row.
        // The label takes what the controls leave, and the tooltip holds the full name.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setToolTip(shownName(server));
        row->addWidget(name, 1);
        QColor faint = theme.textSecondary;
        faint.setAlphaF(0.5);
        QLabel* mode = glyphLabel(guestFetchModeGlyph(server.fetchMode), faint, 11);
        mode->setToolTip(guestFetchModeLabel(server.fetchMode));
        row->addWidget(mode);
        // Width set aside for the rest of the row: 68 px of fixed parts plus the fetch mode mark,
        // so a mark 11 px wide makes 79. An expanded row adds the Refresh button and its 8 px gap.
        int taken = 12 + 20 + 8 + 8 + mode->sizeHint().width() + 8 + 12;
        if (expanded) {
            auto* refreshButton = new TarvexButton(QStringLiteral("Refresh"), TarvexButtonVariant::ghost,
                                                   [this, id] { refresh(id); });
            refreshButton->setObjectName(QStringLiteral("guestRefresh:") + id);
            row->addWidget(refreshButton);
            taken += refreshButton->sizeHint().width() + 8;
        }
        // One line: the name gives way to the controls, with an ellipsis.
        name->setText(
            name->fontMetrics().elidedText(shownName(server), Qt::ElideRight, std::max(0, kWidth - taken)));
        row->addWidget(glyphLabel(expanded ? QStringLiteral("▾") : QStringLiteral("▸"), theme.textSecondary));
        QColor tint = theme.accent;
        tint.setAlphaF(0.06);
        auto* header = new GuestRow(headerContent,
                                    {.onTap = [this, id] { toggleExpand(id); },
                                     .cornerRadius = 6,
                                     .restColor = expanded ? std::optional<QColor>(tint) : std::nullopt,
                                     .semanticLabel = shownName(server)},
                                    [this, id](QPoint at) { openServerMenu(id, at); });
        header->setObjectName(QStringLiteral("guestServer:") + id);
        _listLayout->addWidget(header);
        if (!expanded) continue;
        if (PictureBinding* pictures = PictureBinding::current()) {
            if (const QByteArray banner = pictures->serverBanner(id); !banner.isEmpty()) {
                // The banner gets a box three times as wide as high, and an animated one stands
                // still.
                const double width = kWidth - 24;
                auto* image = new AnimatedGifImage(
                    banner, {.width = width, .height = width / 3, .fit = BoxFit::cover, .play = false});
                image->setObjectName(QStringLiteral("guestBanner:") + id);
                _listLayout->addWidget(image, 0, Qt::AlignHCenter);
            }
        }
        const auto channels = guest.channels.find(id);
        // Loading is tested first, so a refresh shows the notice even in place of a channel list
        // that is already known.
        if (guest.loading.count(id)) {
            QLabel* wait = dialogLine(QStringLiteral("Loading..."), 12, theme.textSecondary);
            wait->setAlignment(Qt::AlignCenter);
            _listLayout->addWidget(wait);
        } else if (channels == guest.channels.end() || channels->second.isEmpty()) {
            QLabel* none = dialogLine(QStringLiteral("No public channels found.\nMembers may be offline."),
                                      12, theme.textSecondary);
            none->setObjectName(QStringLiteral("guestNoChannels"));
            none->setAlignment(Qt::AlignCenter);
            _listLayout->addWidget(none);
        } else {
            const QList<GuestChannelEntry>& list = channels->second;
            for (int i = 0; i < list.size(); ++i) {
                const GuestChannelEntry& c = list[i];
                // Both ids have to match, as a conversation is known by its server and channel
                // together.
                const bool selected = guest.selectedServer == id && guest.selectedChannel == c.id;
                auto* content = new QWidget;
                auto* line = new QHBoxLayout(content);
                line->setContentsMargins(16, 3, 6, 3);
                line->setSpacing(6);
                QColor connector = theme.textSecondary;
                connector.setAlphaF(0.4);
                line->addWidget(
                    glyphLabel(i + 1 == list.size() ? QStringLiteral("└") : QStringLiteral("├"), connector));
                line->addWidget(glyphLabel(QStringLiteral("#"), theme.textSecondary));
                line->addWidget(textLabel(c.name, 13, selected ? theme.textPrimary : theme.textSecondary,
                                          selected ? 600 : 400),
                                1);
                // c refers into the guest state, which may have changed by the time of the tap, so
                // the handler keeps its own copy of the channel id.
                auto* tile = new TarvexPressable(
                    content, {.onTap = [this, id, cid = c.id] { selectChannel(id, cid); },
                              .cornerRadius = 6,
                              .restColor = selected ? std::optional<QColor>(theme.accentMuted) : std::nullopt,
                              .semanticLabel = c.name});
                tile->setObjectName(QStringLiteral("guestChannel:") + c.id);
                _listLayout->addWidget(tile);
            }
        }
    }
    _listLayout->addStretch(1);
}

// ---- the read-only pane ----

GuestChatPane::GuestChatPane(AppState& app, QString serverId, QString channelId, QWidget* parent)
    : ConversationPane(app,
                       std::make_unique<GuestHistorySource>(app.guestModeProvider(),
                                                            GuestModeState::key(serverId, channelId)),
                       parent),
      _serverId(std::move(serverId)),
      _channelId(std::move(channelId)),
      _key(GuestModeState::key(_serverId, _channelId)) {
    // The base class got its history source while serverId and channelId were still intact; they
    // were moved into the members after that. _key is made from the members and not from the
    // emptied parameters, so _serverId and _channelId must be declared before it in the class.
    setObjectName(QStringLiteral("guestPane"));
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* header = new QWidget;
    header->setFixedHeight(48);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 8, 0);
    row->addWidget(textLabel(QStringLiteral("#"), 16, theme.textSecondary, 600));
    _title = textLabel(QString(), 15, theme.textPrimary, 600);
    _title->setObjectName(QStringLiteral("guestChannelTitle"));
    row->addWidget(_title, 1);
    auto* retryButton =
        new TarvexButton(QStringLiteral("Retry"), TarvexButtonVariant::ghost, [this] { retry(); });
    retryButton->setObjectName(QStringLiteral("guestRetry"));
    row->addWidget(retryButton);
    auto* searchButton =
        new TarvexButton(QStringLiteral("Search messages"), TarvexButtonVariant::ghost, [this] {
            // Whether the search is open is held by a provider of the app, so the button flips
            // that value and keeps none of its own.
            auto& open = this->app().chatSearchOpenProvider();
            open.set(!open.state());
        });
    row->addWidget(searchButton);
    build(header, QStringLiteral("guest:") + _key);
    _loadMore =
        new TarvexButton(QStringLiteral("Load more"), TarvexButtonVariant::ghost, [this] { loadMore(); });
    _loadMore->setObjectName(QStringLiteral("guestLoadMore"));
    insertBelowHeader(_loadMore);
    // Writing is for members: the foot says so and offers no field.
    auto* foot = new QWidget;
    auto* footRow = new QHBoxLayout(foot);
    footRow->setContentsMargins(16, 10, 16, 12);
    QLabel* join = textLabel(QStringLiteral("🔒 Join this server to send messages"), 13, theme.textSecondary);
    join->setObjectName(QStringLiteral("guestJoinNotice"));
    footRow->addWidget(join, 1, Qt::AlignCenter);
    setComposer(foot);
    // refreshHeader() writes to _title and _loadMore, so it is hooked up after both exist.
    app.guestModeProvider().observe(this, [this](const GuestModeState&) { refreshHeader(); });
    followConversation();
    _fetchTimer = new QTimer(this);
    // Each change of the list's position starts this timer again, and start() on a running timer
    // begins the interval anew. Scrolling through a long history thus requests no pictures until
    // the list has rested for kFetchSettleMs.
    _fetchTimer->setSingleShot(true);
    _fetchTimer->setInterval(kFetchSettleMs);
    connect(_fetchTimer, &QTimer::timeout, this, [this] { fetchNearViewport(); });
    connect(listView(), &HistoryListView::positionsChanged, _fetchTimer, qOverload<>(&QTimer::start));
    // Gives a list that is never scrolled its first round too.
    _fetchTimer->start();
}

// Requests the pictures in and around the visible rows that are not on this device yet. It does
// nothing while the pane is hidden, no rows are shown or the auto-download limit for this server
// is 0. One pane asks for a file at most once.
void GuestChatPane::fetchNearViewport() {
    if (!isVisible()) return;
    const auto shown = listView()->visibleRows();
    const int n = model().rowCount();
    if (!shown || n == 0) return;
    if (app().effectiveAutoDownloadMbRead(("server:" + _serverId).toStdString()) == 0) return;
    const auto& transfers = app().fileTransferProvider().state();
    // With rows 3 to 12 of 20 visible and a margin of 5, say, this covers rows 0 to 17. The bounds
    // keep messageAt() within the model.
    const int from = std::max(shown->first - kFetchMargin, 0);
    const int to = std::min(shown->second + kFetchMargin, n - 1);
    for (int row = from; row <= to; ++row) {
        const HistoryMessage& m = model().messageAt(row);
        if (!m.attachment || !m.attachment->isImage || m.attachment->isComplete) continue;
        const FileAttachment& file = *m.attachment;
        // A known path is not enough, as the file may have been deleted since; then it is fetched
        // again.
        if (file.diskPath && QFileInfo::exists(*file.diskPath)) continue;
        // Running and finished transfers are left alone; one that is neither is requested like a
        // new file.
        if (const auto it = transfers.find(file.fileId);
            it != transfers.end() && (it->second.isComplete || it->second.isDownloading))
            continue;
        if (file.fileId.isEmpty() || _requestedFiles.contains(file.fileId)) continue;
        // Marked before the request starts, so a round that comes while it is still running does
        // not send it twice.
        _requestedFiles.insert(file.fileId);
        std::optional<std::string> hint;
        if (!m.senderId.isEmpty()) hint = m.senderId.toStdString();
        startDetached(fetchPicture(&app(), _serverId, file.fileId, hint),
                      logs::app(u"Guest: image request failed: "));
    }
}

// A picture fetched in an earlier run is on this device already: the transfers learn its path
// (nothing else would tell them); any other is asked of the members.
QCoro::Task<void> GuestChatPane::fetchPicture(AppState* app, QString serverId, QString fileId,
                                              std::optional<std::string> hint) {
    // From here on the work uses app and its own copies of the ids and nothing of the pane, which
    // may close meanwhile. alive tells after the wait whether the transfer provider still exists.
    QPointer<QObject> alive(&app->fileTransferProvider());
    auto reading = api::getFileMetadata(fileId.toStdString());
    const std::optional<wire::StoredFileInfo> record = co_await reading;
    if (!alive) co_return;
    // The stored record counts when it is marked complete, has a path and the file is still there.
    // If one of these fails, the picture is requested from the members.
    if (record && record->completedAt && record->diskPath &&
        QFileInfo::exists(QString::fromStdString(*record->diskPath))) {
        app->fileTransferProvider().onFileCompleted(fileId, QString::fromStdString(*record->diskPath));
        co_return;
    }
    auto requesting = api::requestPublicFile(serverId.toStdString(), fileId.toStdString(), hint);
    co_await requesting;
}

// The base fills in the rest; sender and context are set here, with the server and channel key
// naming the conversation.
MessageProofData GuestChatPane::proofDataOf(int row) const {
    const HistoryMessage& m = model().messageAt(row);
    MessageProofData d = ConversationPane::proofDataOf(row);
    d.peerId = m.senderId;
    d.senderName = nameOf(m.senderId);
    d.contextId = _key;
    d.contextType = QStringLiteral("ch");
    return d;
}

// The channel list may not hold this channel, for example before it has arrived; the id then
// serves as the title.
QString GuestChatPane::channelName() const {
    const auto& channels = app().guestModeProvider().state().channels;
    if (const auto it = channels.find(_serverId); it != channels.end()) {
        for (const GuestChannelEntry& c : it->second) {
            if (c.id == _channelId) return c.name;
        }
    }
    return _channelId;
}

// Runs on changes of the guest state, because the channel's name or the word on older messages may
// come after the pane was opened. Without an entry in hasMore the button stays hidden.
void GuestChatPane::refreshHeader() {
    _title->setText(channelName());
    const auto& more = app().guestModeProvider().state().hasMore;
    const auto it = more.find(_key);
    _loadMore->setVisible(it != more.end() && it->second);
}

// Asks for messages without a time bound. The toast appears at once and does not wait for an
// answer.
void GuestChatPane::retry() {
    requestSync(_serverId, _channelId, std::nullopt);
    TarvexToast::show(this, QStringLiteral("Refreshing..."), TarvexToastType::info);
}

// The list runs from oldest to newest, so the first message that is not hidden is the oldest one
// the pane lists, and its time becomes the bound: with a hidden message at 1000 and visible ones
// at 2000 and 3000, before is 2000. With nothing visible it stays empty, and the request equals
// that of retry().
void GuestChatPane::loadMore() {
    std::optional<std::int64_t> before;
    for (const ChannelChatMessage& m : app().guestModeProvider().state().messages(_key)) {
        if (!m.hiddenAt) {
            before = m.timestamp.toMSecsSinceEpoch();
            break;
        }
    }
    requestSync(_serverId, _channelId, before);
}

// Takes the last message held, hidden or not, and gives nothing when that message has no id.
std::optional<QString> GuestChatPane::newestId() const {
    const auto& list = app().guestModeProvider().state().messages(_key);
    if (list.empty() || list.back().messageId.isEmpty()) return std::nullopt;
    return list.back().messageId;
}

// The sender names in the guest state go first; a missing or empty one falls back to the name from
// the profiles.
QString GuestChatPane::nameOf(const QString& peerId) const {
    const auto& senders = app().guestModeProvider().state().senders;
    if (const auto it = senders.find(peerId); it != senders.end() && !it->second.name.isEmpty())
        return it->second.name;
    return QString::fromStdString(displayNameFor(app().profileProvider().state(), peerId.toStdString()));
}

BubbleContent GuestChatPane::contentFor(int row) const {
    BubbleContent c = baseContent(
        row, [](const HistoryMessage& m) { return m.senderId; },
        [this](const QString& id) { return nameOf(id); });
    c.channel = true;
    return c;
}

// Nothing to load here: selectChannel() requests the messages, and the history source reads them
// from the guest state.
QCoro::Task<void> GuestChatPane::loadHistory() {
    co_return;
}

QWidget* GuestChatPane::makeEmptyView() {
    return makePaneEmptyView(HeaderGlyph::hash, QStringLiteral("No messages yet"), QString(), this);
}

MessageActionContext GuestChatPane::actionContext(int row) const {
    MessageActionContext c = ConversationPane::actionContext(row);
    // A guest only reads: copying, saving and the message proof.
    c.readOnly = true;
    // Cleared even for a message whose sender is the user, who is a guest here all the same.
    c.isOwn = false;
    c.mayPin = false;
    return c;
}

QCoro::Task<void> GuestChatPane::setReaction(QString, QString, bool) {
    throw std::runtime_error("Join this server to react");
    // Never reached, but it makes the function a coroutine: the exception is then kept in the task
    // and thrown where the task is awaited, not at the call. saveEdit() and removeMessage() work
    // the same way.
    co_return;
}

QCoro::Task<void> GuestChatPane::saveEdit(QString, QString) {
    throw std::runtime_error("Join this server to edit");
    co_return;
}

QCoro::Task<void> GuestChatPane::removeMessage(QString) {
    throw std::runtime_error("Join this server to delete");
    co_return;
}

QString GuestChatPane::senderNameOf(int row) const {
    return nameOf(model().messageAt(row).senderId);
}

// Searches the messages already held, newest first and without regard to case, and stops at kLimit
// hits. It sends no request, so older messages that were not loaded are not found. The reference
// to the list holds throughout because nothing is awaited during the search. An empty query
// matches all messages that are not hidden.
QCoro::Task<std::vector<SearchHit>> GuestChatPane::search(QString query) {
    std::vector<SearchHit> hits;
    const QString needle = query.toLower();
    const auto& list = app().guestModeProvider().state().messages(_key);
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->hiddenAt || !it->text.toLower().contains(needle)) continue;
        hits.push_back(SearchHit{it->messageId, nameOf(it->peerId), it->text, it->timestamp});
        if (int(hits.size()) >= ConversationSearchBar::kLimit) break;
    }
    co_return hits;
}

// ---- the browser ----

PublicChannelBrowser::PublicChannelBrowser(AppState& state, QWidget* parent)
    : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("publicChannelBrowser"));
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The notice bar, tinted with the accent: the guest glyph, whose server this is, its fetch mode.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("guestNoticeBar"));
    bar->setAutoFillBackground(true);
    QPalette tint = bar->palette();
    QColor accent = theme.accent;
    accent.setAlphaF(0.10f);
    tint.setColor(QPalette::Window, accent);
    bar->setPalette(tint);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 8, 16, 8);
    barRow->setSpacing(8);
    barRow->addWidget(textLabel(QStringLiteral("👁"), 13, theme.accent));
    _notice = textLabel(QString(), 12, theme.textPrimary, 500);
    _notice->setObjectName(QStringLiteral("guestNotice"));
    barRow->addWidget(_notice, 1);
    _modePill = textLabel(QString(), 11, theme.accent, 600);
    _modePill->setObjectName(QStringLiteral("guestFetchModePill"));
    _modePill->setContentsMargins(8, 2, 8, 2);
    setThemeStyleSheet(_modePill, [](const TarvexTheme& t) {
        return QStringLiteral("border: 1px solid %1; border-radius: 9px;").arg(t.accent.name());
    });
    barRow->addWidget(_modePill);
    column->addWidget(bar);
    auto* body = new QWidget(this);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _sidebar = new GuestServerSidebar(state, body);
    row->addWidget(_sidebar);
    _paneBox = new QWidget(body);
    _paneLayout = new QVBoxLayout(_paneBox);
    _paneLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(_paneBox, 1);
    column->addWidget(body, 1);
    for (StateHolder* holder : std::initializer_list<StateHolder*>{&state.savedGuestServersProvider(),
                                                                   &state.guestModeProvider()}) {
        connect(holder, &StateHolder::changed, this, &PublicChannelBrowser::refresh);
    }
    refresh();
}

// Brings the notice bar and the pane in line with the state. The bar is updated on every call, the
// pane just when the selected conversation has changed.
void PublicChannelBrowser::refresh() {
    const GuestModeState& guest = _state.guestModeProvider().state();
    // Null when nothing is selected and also when the selected server is not among the saved ones;
    // either way the bar shows the general title and no fetch mode.
    const SavedGuestServer* saved =
        guest.selectedServer ? _state.savedGuestServersProvider().find(*guest.selectedServer) : nullptr;
    _notice->setText(saved && !saved->serverName.isEmpty()
                         ? QStringLiteral("Viewing ") + saved->serverName + QStringLiteral(" as guest")
                         : QStringLiteral("Public Channel Browser"));
    _modePill->setVisible(saved != nullptr);
    if (saved) _modePill->setText(guestFetchModeLabel(saved->fetchMode));
    const QString key = guest.selectedServer && guest.selectedChannel
                            ? GuestModeState::key(*guest.selectedServer, *guest.selectedChannel)
                            : QString();
    // The guest state also changes when messages arrive or a server starts loading. A new pane
    // each time would lose the reading position and the record of requested pictures, so the pane
    // stays as long as the key does.
    if (key == _paneKey) return;
    _paneKey = key;
    if (_pane) {
        // Deleted later, since the change that leads here may have been set off from within the
        // pane.
        _pane->hide();
        _pane->deleteLater();
        _pane = nullptr;
    }
    // Clears what the layout still holds, such as the empty view, before the new content goes in.
    while (QLayoutItem* item = _paneLayout->takeAt(0)) {
        if (QWidget* w = item->widget(); w && w != _pane) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (key.isEmpty()) {
        _paneLayout->addWidget(
            makePaneEmptyView(HeaderGlyph::hash, QStringLiteral("Select a channel to browse"), QString(),
                              _paneBox),
            1);
        return;
    }
    _pane = new GuestChatPane(_state, *guest.selectedServer, *guest.selectedChannel, _paneBox);
    _paneLayout->addWidget(_pane, 1);
    _pane->show();
}

void registerGuestBrowser(ScreenRegistry& registry) {
    // The factory builds a new browser on each call and gives it no parent; it takes nothing from
    // the route.
    registry.add(RouteKind::guestBrowser, [](const ScreenRoute&, ScreenContext& context) -> QWidget* {
        return new PublicChannelBrowser(context.state);
    });
}

}  // namespace tarvex

#include "moc_guest_browser.cpp"
