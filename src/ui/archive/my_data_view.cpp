/*
 * Lists the stored conversations, and shows the chosen one, the vault files or the recovery pool
 * beside the list. The widgets hardly call each other: a click or a typed query is written into
 * the providers of ArchiveArea, and their changed signals bring the widgets back to their sync()
 * methods. Each constructor connects first and then calls sync() once, so the first display takes
 * the same path as later ones. ArchiveConversationList empties its body and fills it again on such
 * a change, while ArchiveMessageViewer and MyDataView first compare the new choice with the one
 * they remember. Whatever runs later than the code that set it up, such as a button press or a
 * queued call, must not count on the rows of that moment still being there.
 */
#include "my_data_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>
#include <set>

#include "archive_export_dialog.h"
#include "archive_message_list.h"
#include "archive_text.h"
#include "ui/components/tarvex_spinner.h"
#include "archive_toolbar.h"
#include "archive_view_rules.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "recovery_pool_dialogs.h"
#include "theme/tarvex_theme.h"
#include "ui/components/picture_binding.h"
#include "ui/components/saved_messages_avatar.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/selector_pill.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_text_field.h"
#include "vault_files_view.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Holds the peer id on a direct conversation's row and the channel's key() on a channel row, so a
// click handler can tell what to select without reading the visible text.
constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kKindRole = Qt::UserRole + 2;
// dmItem is 0, which is also what toInt() gives for a row that had no kind set. The server headers
// in the channel list rely on this: they read as 0, which is not channelItem, and a click on them
// selects nothing.
enum ItemKind { dmItem, hiddenHeaderItem, channelItem };

// The list draws no frame or background of its own, so the surface behind it shows through. The
// custom menu policy makes it emit customContextMenuRequested, which fillDms() answers and
// fillChannels() leaves unconnected.
QListWidget* makeList(QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setFrameShape(QFrame::NoFrame);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setAutoFillBackground(false);
    list->viewport()->setAutoFillBackground(false);
    return list;
}

// One stored direct conversation: its avatar, name and message count, accent-tinted when chosen.
QWidget* dmRow(AppState& state, const ArchiveDmEntry& entry, bool selected) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("archiveDm:") + entry.peerId);
    // The row lies over its list item and would take the mouse itself. Passing the events through
    // lets the list see the press, so itemClicked and the context menu work anywhere on the row.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (selected) {
        // A plain widget paints its Window colour only with auto fill on, so the tint needs both
        // this flag and the palette. The count badge below does the same.
        row->setAutoFillBackground(true);
        QPalette pal = row->palette();
        pal.setColor(QPalette::Window, withAlpha(theme.accent, 0.12));
        row->setPalette(pal);
    }
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 4, 8, 4);
    line->setSpacing(10);
    if (isSavedMessagesPeer(state, entry.peerId))
        line->addWidget(new SavedMessagesAvatar(28));
    else
        line->addWidget(boundPeerAvatar(state, entry.peerId, 28));
    auto* name = archiveText(archiveDmName(state, entry.peerId),
                             selected ? theme.accentText : theme.textPrimary, 13, selected ? 600 : 400);
    name->setObjectName(QStringLiteral("archiveDmName"));
    // With no minimum width and an ignored size hint, a long name is cut by the row instead of
    // widening it, and the count stays visible at the right.
    name->setMinimumWidth(0);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(name, 1);
    auto* count = archiveText(QString::number(entry.messageCount), theme.textSecondary, 10, 600);
    count->setObjectName(QStringLiteral("archiveDmCount"));
    count->setContentsMargins(6, 1, 6, 1);
    count->setAutoFillBackground(true);
    QPalette badge = count->palette();
    badge.setColor(QPalette::Window, theme.surfaceAlt);
    count->setPalette(badge);
    line->addWidget(count);
    return row;
}

}  // namespace

// The order has to follow the values of MyDataInnerTab, because ArchiveConversationList::sync()
// lights pill i when the enum value equals i. A tab inserted here alone would light the wrong
// pill, and the loops and arrays sized 3 would miss it.
std::vector<MyDataInnerTabEntry> myDataInnerTabs(const QString& vaultLabel) {
    return {{QStringLiteral("DMs"), "tabDms", MyDataInnerTab::dms},
            {QStringLiteral("Channels"), "tabChannels", MyDataInnerTab::channels},
            {vaultLabel, "tabVault", MyDataInnerTab::vaultFiles}};
}

// Writes the three pills into the caller's array, which must have room for them, and leaves them
// all unselected; marking the current one is up to the caller. A press only sets the shared
// choice. The handlers keep a reference to area, so it must outlive the pills.
QHBoxLayout* myDataInnerPills(ArchiveArea& area, const QString& vaultLabel, SelectorPill* pills[3]) {
    auto* row = new QHBoxLayout();
    row->setSpacing(4);
    const std::vector<MyDataInnerTabEntry> tabs = myDataInnerTabs(vaultLabel);
    for (int i = 0; i < 3; ++i) {
        const MyDataInnerTab tab = tabs[size_t(i)].tab;
        pills[i] = new SelectorPill(tabs[size_t(i)].label, false,
                                    [&area, tab] { area.myDataInnerTabProvider().set(tab); });
        pills[i]->setObjectName(QString::fromLatin1(tabs[size_t(i)].name));
        row->addWidget(pills[i], 1);
    }
    return row;
}

// Every edit goes straight to the shared query, exactly as typed; the fill methods turn it to
// lower case themselves before filtering. The callback keeps a reference to area, which must
// outlive the field.
TarvexTextField* archiveListSearchField(ArchiveArea& area, QWidget* parent) {
    TarvexTextField::Options options;
    options.placeholder = QStringLiteral("Search...");
    options.prefixIcon = KitIcon::search;
    options.dense = true;
    options.showCounter = false;
    options.onChanged = [&area](const QString& text) { area.archiveSearchProvider().set(text); };
    auto* search = new TarvexTextField(options, parent);
    search->setObjectName(QStringLiteral("archiveListSearch"));
    // The field shows the query the lists are filtered by.
    search->setText(area.archiveSearchProvider().state());
    return search;
}

ArchiveConversationList::ArchiveConversationList(AppState& state, QWidget* parent)
    : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("archiveConversationList"));
    auto& area = _state.archiveArea();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    column->addLayout(myDataInnerPills(area, QStringLiteral("Vault Files"), _pills));
    _search = archiveListSearchField(area, this);
    column->addWidget(_search);
    _body = new QVBoxLayout();
    column->addLayout(_body, 1);

    // Keeping both notifiers as members holds them for the widget's whole life, so switching
    // between the tabs does not let go of either list.
    _dms = area.archiveDmList();
    _channels = area.archiveChannelList();
    // Any of these seven can change what the list shows: the tab, the query, the hidden set, the
    // highlighted row or the data itself. All members that sync() reads are set by now, which is
    // why the first call comes last.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &area.myDataInnerTabProvider(), &area.archiveSearchProvider(), &area.hiddenArchiveDmsProvider(),
             &area.archiveSelectedDmProvider(), &area.archiveSelectedChannelProvider(), _dms.get(),
             _channels.get()})
        connect(holder, &StateHolder::changed, this, &ArchiveConversationList::sync);
    sync();
}

// Draws the whole column anew for the current tab. The pills and the search field stay in place,
// so typing does not lose its field; everything in _body is replaced.
void ArchiveConversationList::sync() {
    auto& area = _state.archiveArea();
    const MyDataInnerTab tab = area.myDataInnerTabProvider().state();
    for (int i = 0; i < 3; ++i) _pills[i]->setSelected(static_cast<int>(tab) == i);
    _search->setVisible(tab != MyDataInnerTab::vaultFiles);
    clearArchiveLayout(_body);
    // The old list belonged to the body just cleared. The pointer is dropped before the branches
    // below, since several of them end without making a new list and list() would otherwise hand
    // out the old one.
    _list = nullptr;
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    if (tab == MyDataInnerTab::vaultFiles) {
        _body->addWidget(archiveCentred(QStringLiteral("Vault file details are shown in the right panel."),
                                        theme.textSecondary));
        return;
    }
    // Returns true when it has put a spinner or an error into the body, which tells the caller not
    // to fill in rows. It is generic because the two notifiers carry different value types.
    const auto showStatus = [&](const auto& value) {
        // The spinner is for a first load. When a reload runs with an earlier value still held,
        // this is false and the old rows stay up; an error, however, replaces them even if a value
        // exists.
        if (value.isLoading() && !value.value) {
            _body->addWidget(centredSpinner());
            return true;
        }
        if (value.hasError()) {
            _body->addWidget(archiveCentred(QStringLiteral("Failed to load: ") + value.error, theme.danger));
            return true;
        }
        return false;
    };
    if (tab == MyDataInnerTab::dms) {
        if (!showStatus(_dms->state())) fillDms();
    } else if (!showStatus(_channels->state())) {
        fillChannels();
    }
}

// Shows the matching conversations first, then one header for the hidden ones, and under it their
// rows if the section is open. Called by sync() with an empty body and a state that is neither a
// first load nor an error.
void ArchiveConversationList::fillDms() {
    auto& area = _state.archiveArea();
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const QString search = area.archiveSearchProvider().state().toLower();
    AppState* state = &_state;
    auto& hiddenSet = area.hiddenArchiveDmsProvider();
    const auto [shown, hidden] = filterArchiveDms(
        _dms->state().valueOr({}), search, [state](const QString& id) { return archiveDmName(*state, id); },
        [&hiddenSet](const QString& id) { return hiddenSet.isHidden(id); });
    // Both parts have to be empty for the message. If all matches are hidden, the list still
    // appears with its header, since that is the way to reach them and show them again.
    if (shown.empty() && hidden.empty()) {
        _body->addWidget(archiveCentred(
            search.isEmpty() ? QStringLiteral("No DM conversations") : QStringLiteral("No matches"),
            theme.textSecondary));
        return;
    }
    _list = makeList(this);
    _list->setObjectName(QStringLiteral("archiveDmList"));
    const auto selected = area.archiveSelectedDmProvider().state();
    auto add = [&](const ArchiveDmEntry& entry) {
        auto* item = new QListWidgetItem();
        item->setData(kKeyRole, entry.peerId);
        item->setData(kKindRole, dmItem);
        // The item has no text, as the row widget draws the name. This gives assistive tools
        // something to read.
        item->setData(Qt::AccessibleTextRole, archiveDmName(_state, entry.peerId));
        QWidget* row = dmRow(_state, entry, selected == entry.peerId);
        // A list does not measure the widget set on an item, so the height is handed over here.
        // The item must also be in the list before setItemWidget() can place the row on it.
        item->setSizeHint(row->sizeHint());
        _list->addItem(item);
        _list->setItemWidget(item, row);
    };
    for (const auto& e : shown) add(e);
    // With three hidden conversations the closed header reads "▸ Hidden 3". The count covers the
    // hidden ones that passed the search, not the whole hidden set.
    if (!hidden.empty()) {
        auto* header =
            new QListWidgetItem((_showHidden ? QStringLiteral("▾ Hidden ") : QStringLiteral("▸ Hidden ")) +
                                QString::number(hidden.size()));
        header->setData(kKindRole, hiddenHeaderItem);
        header->setForeground(theme.textSecondary);
        _list->addItem(header);
        if (_showHidden)
            for (const auto& e : hidden) add(e);
    }
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item->data(kKindRole).toInt() == hiddenHeaderItem) {
            _showHidden = !_showHidden;
            // sync() replaces the list that is delivering this very click. Queuing it lets the
            // signal finish before the list goes away. _showHidden lives in the widget, so the
            // section stays open or closed through later redraws.
            QMetaObject::invokeMethod(this, &ArchiveConversationList::sync, Qt::QueuedConnection);
            return;
        }
        _state.archiveArea().selectDm(item->data(kKeyRole).toString());
    });
    connect(_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QListWidgetItem* item = _list->itemAt(pos);
        // Empty space gives no item, and the hidden header is no conversation, so neither gets a
        // menu.
        if (!item || item->data(kKindRole).toInt() != dmItem) return;
        const QString peerId = item->data(kKeyRole).toString();
        auto& hiddenSet = _state.archiveArea().hiddenArchiveDmsProvider();
        // Read once when the menu opens and captured by value, so the action does what its label
        // said even if the hidden set changes while the menu is up.
        const bool isHidden = hiddenSet.isHidden(peerId);
        TarvexMenuItem toggle;
        toggle.label = isHidden ? QStringLiteral("Show conversation") : QStringLiteral("Hide conversation");
        toggle.action = [&hiddenSet, peerId, isHidden] {
            // Runs as a task of its own, with nothing here waiting for it. The row is not moved by
            // hand: the hidden set is among the providers that lead back to sync().
            startDetached(isHidden ? hiddenSet.unhide(peerId) : hiddenSet.hide(peerId), logs::app());
        };
        QList<TarvexMenuEntry> entries{toggle};
        // The position comes in viewport coordinates, as itemAt() wants it, while the menu is
        // given a point in the window, hence the mapping.
        showTarvexMenu(
            QPointF(_list->viewport()->mapTo(window(), pos)), [entries] { return entries; }, this);
    });
    _body->addWidget(_list, 1);
}

// Lists the channels under a header row per server, in the order the filter returns them. Unlike
// fillDms() it builds the list first and decides by its row count whether there is anything to
// show.
void ArchiveConversationList::fillChannels() {
    auto& area = _state.archiveArea();
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const QString search = area.archiveSearchProvider().state().toLower();
    _list = makeList(this);
    _list->setObjectName(QStringLiteral("archiveChannelList"));
    const auto selected = area.archiveSelectedChannelProvider().state();
    for (const auto& [group, kept] : filterArchiveChannels(_channels->state().valueOr({}), search)) {
        // The server's header exports the whole server, every channel included.
        auto* header = new QListWidgetItem();
        // Without flags the header can be neither selected nor activated by keyboard or mouse. The
        // button on it still works, because it is a widget of its own and this row does not pass
        // mouse events through.
        header->setFlags(Qt::NoItemFlags);
        _list->addItem(header);
        auto* headerRow = new QWidget();
        auto* row = new QHBoxLayout(headerRow);
        row->setContentsMargins(4, 8, 4, 2);
        row->addWidget(archiveText(group.serverName.toUpper(), theme.textSecondary, 9, 700), 1);
        const ArchiveExportRequest request = serverExportRequest(group);
        // The row is gone after the next redraw, so the button's handler holds it weakly and keeps
        // its own copy of the request, which outlives the loop variable.
        QPointer<QWidget> anchor(headerRow);
        auto* exporting =
            new TarvexButton(QStringLiteral("Export"), TarvexButtonVariant::ghost, [anchor, request] {
                if (anchor) showExportArchiveDialog(anchor, request);
            });
        exporting->setCompact(true);
        exporting->setAccessibleName(QStringLiteral("Export conversation"));
        exporting->setObjectName(QStringLiteral("exportServer_") + group.serverId);
        row->addWidget(exporting);
        header->setSizeHint(headerRow->sizeHint());
        _list->setItemWidget(header, headerRow);
        for (const auto& c : kept) {
            // A channel named general with 42 messages reads "# general   42". Plain item text is
            // enough here, so no row widget or size hint is needed.
            auto* item = new QListWidgetItem(QStringLiteral("# ") + c.channelName + QStringLiteral("   ") +
                                             QString::number(c.messageCount));
            item->setData(kKeyRole, c.key());
            item->setData(kKindRole, channelItem);
            if (selected == c.key()) item->setForeground(theme.accent);
            _list->addItem(item);
        }
    }
    // No rows means no group passed the filter. The list is not in the body yet, so clearing the
    // body would not reach it; it is deleted here and the pointer reset for list().
    if (_list->count() == 0) {
        delete _list;
        _list = nullptr;
        _body->addWidget(archiveCentred(
            search.isEmpty() ? QStringLiteral("No channel history") : QStringLiteral("No matches"),
            theme.textSecondary));
        return;
    }
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item->data(kKindRole).toInt() == channelItem)
            _state.archiveArea().selectChannel(item->data(kKeyRole).toString());
    });
    _body->addWidget(_list, 1);
}

ArchiveMessageViewer::ArchiveMessageViewer(AppState& state, QWidget* parent)
    : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("archiveMessageViewer"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    auto& area = _state.archiveArea();
    // The first two change which conversation is shown; the other two change only how it is shown.
    // All go to sync(), which tells them apart by comparing with _dm and _channel.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &area.archiveSelectedDmProvider(), &area.archiveSelectedChannelProvider(),
             &area.archiveMessageSearchOpenProvider(), &area.archiveFilterSenderProvider()})
        connect(holder, &StateHolder::changed, this, &ArchiveMessageViewer::sync);
    sync();
}

void ArchiveMessageViewer::sync() {
    auto& area = _state.archiveArea();
    const auto dm = area.archiveSelectedDmProvider().state();
    const auto channel = area.archiveSelectedChannelProvider().state();
    // When the widget starts with nothing chosen, the selection equals the empty members and would
    // count as unchanged. _first makes that initial pass go through, so the view settings left by
    // an earlier viewer are reset too.
    if (_first || dm != _dm || channel != _channel) {
        _first = false;
        // The new choice is stored before the reset. Should the reset signal one of the watched
        // providers, the nested sync() finds the selection unchanged and does not start the reset
        // again.
        _dm = dm;
        _channel = channel;
        area.resetConversationView();
        _messages.reset();
        _edits.reset();
        // A direct conversation wins if both are set. Messages and edits are always taken as a
        // pair, so testing _messages is enough before using _edits here and in rebuild().
        if (_dm) {
            _messages = area.archiveDmMessagesProvider().watch(*_dm);
            _edits = area.archiveDmEditsProvider().watch(*_dm);
        } else if (_channel) {
            _messages = area.archiveChannelMessagesProvider().watch(*_channel);
            _edits = area.archiveChannelEditsProvider().watch(*_channel);
        }
        if (_messages) {
            connect(_messages.get(), &StateHolder::changed, this, &ArchiveMessageViewer::rebuild);
            connect(_edits.get(), &StateHolder::changed, this, &ArchiveMessageViewer::rebuild);
        }
    }
    rebuild();
}

// Goes through the states in order: nothing chosen, failed, not loaded yet, loaded. An error hides
// messages that were loaded before, while a reload that still holds a value keeps them on screen.
void ArchiveMessageViewer::rebuild() {
    clearArchiveLayout(_column);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    if (!_messages) {
        _column->addWidget(archiveCentred(
            QStringLiteral("Select a conversation to browse your message history"), theme.textSecondary));
        return;
    }
    const auto& value = _messages->state();
    if (value.hasError()) {
        _column->addWidget(
            archiveCentred(QStringLiteral("Failed to load messages: ") + value.error, theme.danger));
        return;
    }
    if (!value.value) {
        _column->addWidget(centredSpinner());
        return;
    }
    auto& area = _state.archiveArea();
    AppState* state = &_state;
    const StoredConversationView view = storedConversationView(
        _state, _dm, _channel.value_or(QString()), *value.value, area.archiveFilterSenderProvider().state(),
        area.archiveChannelList()->state().valueOr({}));

    ArchiveListInputs inputs;
    // Edits load separately and may come later than the messages. Until then an empty set is used,
    // and their own changed signal runs rebuild() again.
    inputs.edits = _edits->state().valueOr({});
    // In a direct conversation a message is the user's own or the other person's.
    inputs.channel = !view.isDm;
    inputs.senderOf = view.senderOf;
    inputs.nameOf = [state](const QString& id) { return state->peerDirectory().displayNameFor(id); };
    inputs.proofOf = view.proofOf;
    inputs.emoteScope = view.emoteScope;
    inputs.messages = view.shown;
    if (!view.isDm) inputs.allMessages = view.all;

    ArchiveToolbarInputs bar;
    bar.leading = view.isDm ? QString() : QStringLiteral("#");
    bar.title = view.title;
    bar.subtitle = view.subtitle;
    bar.senders = view.senders;
    bar.senderNames = view.senderNames;
    if (!view.isDm) bar.totalCount = static_cast<int>(view.all.size());
    bar.shownCount = static_cast<int>(inputs.messages.size());
    // Taken from the messages on show rather than the full set, so the jump range matches the list
    // below the toolbar.
    bar.jumpRange = jumpRangeOf(inputs.messages);
    bindSearchAndFilter(bar, _state);
    // The view is local to this call, so the handler copies the export request, and it refers to
    // the viewer weakly in case the press comes after the viewer is gone.
    QPointer<ArchiveMessageViewer> self(this);
    bar.onExport = [self, request = view.exportRequest] {
        if (self) showExportArchiveDialog(self, request);
    };
    _column->addWidget(new ArchiveToolbar(bar, this));
    _column->addWidget(new ArchiveMessageList(_state, inputs, this), 1);
}

MyDataView::MyDataView(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("myDataView"));
    auto& area = _state.archiveArea();
    // On a phone's width a chosen conversation or the vault files take the list's place.
    _right =
        besideListColumn(this, new ArchiveConversationList(_state, this),
                         {.shown =
                              [&area] {
                                  return area.archiveSelectedDmProvider().state() ||
                                         area.archiveSelectedChannelProvider().state() ||
                                         area.myDataInnerTabProvider().state() == MyDataInnerTab::vaultFiles;
                              },
                          .back =
                              [&area] {
                                  // Back has to make every condition of shown false. Clearing the
                                  // two selections is not enough on the vault tab, which counts as
                                  // shown by itself, so that tab gives way to the DMs.
                                  area.archiveSelectedDmProvider().set(std::nullopt);
                                  area.archiveSelectedChannelProvider().set(std::nullopt);
                                  if (area.myDataInnerTabProvider().state() == MyDataInnerTab::vaultFiles)
                                      area.myDataInnerTabProvider().set(MyDataInnerTab::dms);
                              }});
    for (StateHolder* holder : std::initializer_list<StateHolder*>{&area.archiveSelectedDmProvider(),
                                                                   &area.archiveSelectedChannelProvider(),
                                                                   &area.myDataInnerTabProvider()})
        connect(holder, &StateHolder::changed, this, [this] { refreshArchiveDetail(this); });
    connect(&area.myDataInnerTabProvider(), &StateHolder::changed, this, &MyDataView::sync);
    connect(&area.recoveryPoolProvider(), &StateHolder::changed, this, &MyDataView::sync);
    sync();
}

// Picks what fills the right side: 0 the message viewer, 1 the vault files, 2 the recovery pool.
void MyDataView::sync() {
    auto& area = _state.archiveArea();
    int next = 0;
    if (area.myDataInnerTabProvider().state() == MyDataInnerTab::vaultFiles) {
        const auto& pool = area.recoveryPoolProvider().state();
        // The dashboard needs a pool that is active and no longer pending. A pool that is active
        // but pending gives 1, as does a stopped one, so the vault files stay up while joining and
        // return when the pool ends.
        next = pool && pool->isActive && !pool->isPending ? 2 : 1;
    }
    // Keeps the current widget, with its scroll position and loaded data, when the answer is the
    // same; going from DMs to Channels is 0 both times. _shown starts at -1, so the first call
    // always builds.
    if (next == _shown) return;
    _shown = next;
    clearArchiveLayout(_right);
    if (next == 0)
        _right->addWidget(new ArchiveMessageViewer(_state, this));
    else if (next == 1)
        _right->addWidget(new VaultFilesView(_state, this));
    else
        _right->addWidget(new RecoveryPoolDashboard(_state, this));
}

}  // namespace tarvex

#include "moc_my_data_view.cpp"
