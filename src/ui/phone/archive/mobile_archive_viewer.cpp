/*
 * Shows one archived conversation full screen on the phone, either from the stored messages or
 * from an imported archive file. Each route watches its data and the shared filter and search
 * state, and any change leads to rebuild(), which empties the page's column and fills it again
 * with a toolbar, a spinner or error text, or the message list. The toolbar's buttons and the
 * filter sheet write to the shared state rather than to the page, so their effect arrives through
 * that same rebuild. Widgets live only until the next rebuild, so callbacks that can outlast them
 * hold guarded pointers or copies. On destruction a route marks itself as leaving before it resets
 * the shared state.
 */
#include "ui/phone/archive/mobile_archive_viewer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "app/providers/archive/imported_archive_prep.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/archive/archive_export_dialog.h"
#include "ui/archive/archive_message_list.h"
#include "ui/archive/archive_text.h"
#include "ui/archive/archive_view_rules.h"
#include "ui/archive/imported_archives_view.h"
#include "ui/archive/message_proof_dialog.h"
#include "ui/chat/panes/message_actions.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/picture_binding.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/phone/archive/mobile_archive_lists.h"
#include "ui/phone/archive/mobile_archive_message_actions.h"
#include "ui/phone/calls/phone_call_routes.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_sheet.h"
#include "ui/phone/settings/phone_settings_parts.h"

namespace tarvex {

namespace {

// One icon button of the toolbar, named.
QWidget* toolbarButton(KitIcon icon, const QColor& color, const QString& label, const QString& name,
                       std::function<void()> onTap, QWidget* parent) {
    QWidget* button = archiveIconButton(icon, color, 18, label, std::move(onTap), parent);
    button->setObjectName(name);
    return button;
}

QWidget* hashMark(QWidget* parent) {
    return phoneLabel(QStringLiteral("#"), TarvexTypography::body().withSize(18).withWeight(700),
                      &TarvexTheme::textSecondary, parent);
}

// The part of the list's inputs that both viewers share; each rebuild adds the messages and
// callbacks of its own conversation.
ArchiveListInputs phoneListInputs(AppState& state) {
    ArchiveListInputs inputs;
    AppState* s = &state;
    inputs.nameOf = [s](const QString& id) { return s->peerDirectory().displayNameFor(id); };
    inputs.embeddedTools = false;
    return inputs;
}

// The list's held press opens the actions of its row on `page`.
void bindLongPress(ArchiveListInputs& inputs, QWidget* page, AppState& state, ArchiveMessageList** list) {
    // The caller must have set senderOf and proofOf already, because they are copied into the
    // press handler here, and must call this before it hands the inputs to the list.
    QPointer<QWidget> guard(page);
    AppState* s = &state;
    // What is captured is the address of the page's list pointer, not the list, which doesn't
    // exist yet at this point. Reading it at press time finds the current list, or null between
    // rebuilds. The guard is tested first because that address lies inside the page.
    inputs.onLongPress = [guard, s, list, senderOf = inputs.senderOf, proofOf = inputs.proofOf](int row) {
        if (guard && *list) showArchiveMessageActionsFor(guard, *s, *list, row, senderOf, proofOf);
    };
}

}  // namespace

ArchiveMobileToolbar::ArchiveMobileToolbar(ArchiveToolbarInputs inputs, QWidget* leadingMark,
                                           std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), _inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("archiveMobileToolbar"));
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 6, 8, 6);
    row->setSpacing(4);
    row->addWidget(toolbarButton(KitIcon::chevronLeft, theme.textPrimary, QStringLiteral("Back"),
                                 QStringLiteral("archiveBack"), std::move(onBack), this));
    // The mark is optional; when given, it becomes the toolbar's child and is destroyed with it.
    if (leadingMark) {
        leadingMark->setParent(this);
        row->addWidget(leadingMark);
    }
    auto* names = new QVBoxLayout();
    names->setSpacing(0);
    auto* title =
        phoneElidedLabel(_inputs.title, TarvexTypography::body().withWeight(600), &TarvexTheme::textPrimary);
    title->setObjectName(QStringLiteral("archiveTitle"));
    names->addWidget(title);
    if (_inputs.subtitle) {
        auto* subtitle =
            phoneElidedLabel(*_inputs.subtitle, TarvexTypography::caption(), &TarvexTheme::textSecondary);
        subtitle->setObjectName(QStringLiteral("archiveSubtitle"));
        names->addWidget(subtitle);
    }
    row->addLayout(names, 1);
    // The sheet and the date picker read the toolbar's own copy of the inputs, which lives as long
    // as the buttons that use it.
    const ArchiveToolbarInputs* own = &_inputs;
    // Filtering needs a handler and at least two senders: with one sender the button is left out,
    // with two it appears. It takes the accent colour while a filter is set.
    if (_inputs.senders.size() >= 2 && _inputs.onFilter)
        row->addWidget(toolbarButton(
            KitIcon::people, _inputs.filter ? theme.accent : theme.textSecondary,
            QStringLiteral("Filter by sender"), QStringLiteral("archiveFilter"),
            [this, own] { showArchiveFilterSheet(this, *own); }, this));
    // A conversation without a date range to jump within gets no calendar button, even if a
    // handler was given.
    if (_inputs.jumpRange && _inputs.onJumpToDate)
        row->addWidget(toolbarButton(
            KitIcon::calendar, theme.textSecondary, QStringLiteral("Jump to date"),
            QStringLiteral("archiveJumpToDate"), [this, own] { showArchiveDatePicker(this, *own); }, this));
    row->addWidget(toolbarButton(KitIcon::search, _inputs.searchOpen ? theme.accent : theme.textSecondary,
                                 QStringLiteral("Search messages"), QStringLiteral("archiveSearchToggle"),
                                 _inputs.onToggleSearch, this));
    // The button depends on the handler alone; the viewer of stored conversations supplies one.
    if (_inputs.onExport)
        row->addWidget(toolbarButton(KitIcon::download, theme.accent, QStringLiteral("Export conversation"),
                                     QStringLiteral("archiveExport"), _inputs.onExport, this));
    auto* readOnly = archiveText(QStringLiteral("read-only"), theme.textMuted, 9, 600);
    readOnly->setObjectName(QStringLiteral("archiveReadOnly"));
    readOnly->setContentsMargins(4, 2, 2, 2);
    row->addWidget(readOnly);
}

// Draws the closing line on the lowest pixel row inside the widget: at a height of 40 that is y =
// 39.
void ArchiveMobileToolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), TarvexTheme::of(this).border);
}

// Opens the list of participants to filter by and returns null if no sheet could be opened. The
// sheet works on copies of the inputs, since choosing a sender makes the page rebuild and replace
// the toolbar that opened it.
PhoneSheet* showArchiveFilterSheet(QWidget* context, const ArchiveToolbarInputs& inputs) {
    PhoneSheet* sheet = PhoneSheet::open(context, QStringLiteral("archiveFilterSheet"));
    if (!sheet) return nullptr;
    const TarvexTheme& theme = TarvexTheme::of(sheet);
    // The colours are copied out because the rows are made again on each search, long after this
    // function has returned.
    const QColor accent = theme.accent;
    const QColor primary = theme.textPrimary;
    const QColor secondary = theme.textSecondary;
    QWidget* body = nullptr;
    QScrollArea* scroll = phoneScrollArea(sheet->card(), &body);
    scroll->setObjectName(QStringLiteral("archiveSenderList"));
    // The list may take at most 40% of the window's height, 320 px of 800, and scrolls beyond
    // that.
    scroll->setMaximumHeight(int(context->window()->height() * 0.4));
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(8, 0, 8, 0);
    rows->setSpacing(0);
    QPointer<PhoneSheet> guard(sheet);
    // One row: the mark, the name (accent and semi-bold when chosen) and a check mark.
    const auto addRow = [rows, body, guard, onFilter = inputs.onFilter, accent, primary](
                            QWidget* mark, const QString& name, bool chosen, std::optional<QString> id) {
        auto* row = new PhoneRow(body);
        row->setObjectName(id ? QStringLiteral("archiveSender:") + *id : QStringLiteral("archiveSenderAll"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 8, 8, 8);
        line->setSpacing(10);
        mark->setParent(row);
        line->addWidget(mark);
        line->addWidget(phoneElidedLabel(name, TarvexTypography::body().withWeight(chosen ? 600 : 400),
                                         chosen ? &TarvexTheme::accentText : &TarvexTheme::textPrimary),
                        1);
        if (chosen) line->addWidget(new KitIconView(KitIcon::check, accent, 14, row));
        // The sheet is told to close before the filter changes, as the change rebuilds the page
        // below. An id of nullopt, which the first row passes, stands for no filter.
        row->onTap = [guard, onFilter, id] {
            if (guard) guard->dismiss();
            if (onFilter) onFilter(id);
        };
        rows->addWidget(row);
    };
    // Runs once for the opening list and again on every edit of the search field, making all rows
    // anew. The row for all participants is added outside the search, so the filter can be lifted
    // whatever the query says.
    const auto fill = [rows, addRow, inputs, accent, secondary](const QString& query) {
        clearPhoneLayout(rows);
        addRow(new KitIconView(KitIcon::people, inputs.filter ? secondary : accent, 18),
               QStringLiteral("All participants"), !inputs.filter, std::nullopt);
        for (const QString& id : filterSenders(inputs.senders, inputs.senderNames, query)) {
            // A sender without a known name is listed under the id itself.
            const auto it = inputs.senderNames.find(id);
            // Without an avatar maker an empty widget takes its place, because addRow() needs a
            // mark to put in the row.
            QWidget* avatar = inputs.senderAvatar ? inputs.senderAvatar(id, 24) : new QWidget();
            addRow(avatar, it != inputs.senderNames.end() ? it->second : id, inputs.filter == id, id);
        }
        // The stretch takes up the spare height, so a few matches stay together at the top.
        rows->addStretch(1);
    };
    TarvexTextField::Options options;
    options.placeholder = QStringLiteral("Search participants...");
    options.prefixIcon = KitIcon::search;
    options.dense = true;
    options.showCounter = false;
    options.onChanged = fill;
    auto* field = new TarvexTextField(options, sheet->card());
    field->setObjectName(QStringLiteral("archiveSenderSearch"));
    auto* margins = new QVBoxLayout();
    margins->setContentsMargins(16, 0, 16, 8);
    margins->addWidget(field);
    sheet->column()->addLayout(margins);
    sheet->column()->addWidget(scroll);
    // Filled with an empty query before the sheet is presented, so that it comes up with its rows
    // in place.
    fill(QString());
    sheet->present();
    return sheet;
}

void showArchiveMessageActionsFor(QWidget* page, AppState& state, ArchiveMessageList* list, int row,
                                  const std::function<QString(const ArchiveMessage&)>& senderOf,
                                  const std::function<MessageProofData(const ArchiveMessage&)>& proofOf) {
    // The message is copied, because new data or a changed filter can replace the list while the
    // sheet is open and the row number would then mean nothing.
    const ArchiveMessage m = list->messageAt(row);
    const ArchiveMessageOffers offers = archiveMessageOffers(m);
    ArchiveMessageActions actions;
    actions.text = m.text;
    actions.senderName = state.peerDirectory().displayNameFor(senderOf(m));
    actions.timeLabel = archiveTimeLabel(m.timestampMs);
    QPointer<QWidget> guard(page);
    QPointer<ArchiveMessageList> shown(list);
    AppState* s = &state;
    // An action is set only if the message offers it, and the sheet leaves out rows without one.
    // Copying holds its own text and works even if the page has gone; only the toast needs the
    // page.
    if (offers.copy)
        actions.copy = [guard, text = m.text] {
            QGuiApplication::clipboard()->setText(text);
            if (guard)
                TarvexToast::show(guard, QStringLiteral("Copied to clipboard"), TarvexToastType::success);
        };
    // The attachment is dereferenced without a further test, so archiveMessageOffers() may offer
    // saving only for a message that has one. The saving itself is done by the list and is skipped
    // if that list has since been destroyed.
    if (offers.save)
        actions.save = [shown, file = *m.fileAttachment] {
            if (shown) shown->saveFile(file);
        };
    // The proof data is gathered now, while the callback's sources are still in place, and only
    // for a message that offers it.
    if (offers.proof)
        actions.info = [guard, s, proof = proofOf(m)] {
            if (guard) showMessageProofDialog(guard, *s, proof);
        };
    showMobileArchiveMessageActions(page, actions);
}

MobileArchivePage::MobileArchivePage(AppState& state, const QString& name, QWidget* parent)
    : QWidget(parent), _state(state) {
    setObjectName(name);
    setAutoFillBackground(true);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
}

// Viewers call this from their destructors, while their signal connections still exist. The flag
// has to be set before the reset, since the reset can bring a change signal back to rebuild(),
// which then returns at once instead of filling a page that is being destroyed.
void MobileArchivePage::leaveClean() {
    // The next page opens with the search closed and no filter; this one no longer follows it.
    _leaving = true;
    _state.archiveArea().resetConversationView();
}

// Does nothing when the page isn't inside a navigator.
void MobileArchivePage::back() {
    if (MobileNavigator* navigator = phoneNavigatorOf(this)) navigator->pop();
}

// The system's back key and Escape both leave the page and count as handled; other keys take the
// usual way to the parent.
void MobileArchivePage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) return back();
    QWidget::keyPressEvent(event);
}

// Picks the data by the kind of conversation: a direct one is watched by its peer id, a channel by
// a combined key. The watched holders are kept as members, so that rebuild() can read their state
// at any time.
MobileArchiveViewerRoute::MobileArchiveViewerRoute(AppState& state, ConversationKey key, QWidget* parent)
    : MobileArchivePage(state, QStringLiteral("mobileArchiveViewer"), parent) {
    auto& area = _state.archiveArea();
    if (key.isDirect()) {
        _dm = key.peerId;
        _messages = area.archiveDmMessagesProvider().watch(*_dm);
        _edits = area.archiveDmEditsProvider().watch(*_dm);
    } else {
        // Server and channel joined by a colon: "s1" and "c7" give "s1:c7", and a channel without
        // a server gives ":c7".
        _channelKey = key.serverId.value_or(QString()) + QLatin1Char(':') + key.channelId.value_or(QString());
        _messages = area.archiveChannelMessagesProvider().watch(_channelKey);
        _edits = area.archiveChannelEditsProvider().watch(_channelKey);
        // Channels also follow the channel list, which storedConversationView() is given in
        // rebuild(); when it loads later, the page is built again with it.
        _channels = area.archiveChannelList();
        connect(_channels.get(), &StateHolder::changed, this, &MobileArchiveViewerRoute::rebuild);
    }
    for (StateHolder* holder : std::initializer_list<StateHolder*>{_messages.get(), _edits.get(),
                                                                   &area.archiveFilterSenderProvider(),
                                                                   &area.archiveMessageSearchOpenProvider()})
        connect(holder, &StateHolder::changed, this, &MobileArchiveViewerRoute::rebuild);
    rebuild();
}

MobileArchiveViewerRoute::~MobileArchiveViewerRoute() {
    leaveClean();
}

// Makes the whole page from the current state. The toolbar goes in before the data is judged, so
// the way back is there during loading and after a failure too.
void MobileArchiveViewerRoute::rebuild() {
    if (_leaving) return;
    clearArchiveLayout(_column);
    // Cleared together with the layout, so a held press finds null rather than the old list when
    // loading or an error ends this method early.
    _list = nullptr;
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto& area = _state.archiveArea();
    const auto& value = _messages->state();
    // While the messages load or failed, the toolbar works on none.
    StoredConversationView view = storedConversationView(
        _state, _dm, _channelKey, value.valueOr({}), area.archiveFilterSenderProvider().state(),
        _channels ? _channels->state().valueOr({}) : std::vector<ArchiveChannelGroup>());

    ArchiveToolbarInputs bar;
    bar.title = view.title;
    bar.subtitle = view.subtitle;
    bar.senders = view.senders;
    bar.senderNames = view.senderNames;
    // The range covers the messages shown, so an active filter narrows the dates that can be
    // jumped to.
    bar.jumpRange = jumpRangeOf(view.shown);
    bindSearchAndFilter(bar, _state);
    QPointer<MobileArchiveViewerRoute> self(this);
    // The request is copied as it stands at this rebuild; a later change of filter or messages
    // makes a new toolbar with a new request.
    bar.onExport = [self, request = view.exportRequest] {
        if (self) showExportArchiveDialog(self, request);
    };
    QWidget* mark =
        view.isDm ? static_cast<QWidget*>(boundPeerAvatar(_state, view.peerId, 24)) : hashMark(this);
    _column->addWidget(new ArchiveMobileToolbar(
        bar, mark,
        [self] {
            if (self) self->back();
        },
        this));

    // An error is tested first and hides any value still held; a missing value without an error
    // means loading.
    if (value.hasError()) {
        _column->addWidget(archiveCentred(QStringLiteral("Failed to load: ") + value.error, theme.danger), 1);
        return;
    }
    if (!value.value) {
        _column->addWidget(centredSpinner(), 1);
        return;
    }
    ArchiveListInputs inputs = phoneListInputs(_state);
    inputs.messages = view.shown;
    inputs.allMessages = view.all;
    // The edits load separately from the messages. Until they arrive the list works with none, and
    // their change signal rebuilds it.
    inputs.edits = _edits->state().valueOr({});
    inputs.channel = !view.isDm;
    inputs.senderOf = view.senderOf;
    inputs.proofOf = view.proofOf;
    inputs.emoteScope = view.emoteScope;
    bindLongPress(inputs, this, _state, &_list);
    _list = new ArchiveMessageList(_state, inputs, this);
    _column->addWidget(_list, 1);
}

MobileImportedArchiveViewerRoute::MobileImportedArchiveViewerRoute(AppState& state, QString path,
                                                                   QWidget* parent)
    : MobileArchivePage(state, QStringLiteral("mobileImportedArchiveViewer"), parent),
      _path(std::move(path)) {
    auto& area = _state.archiveArea();
    // Whatever an earlier viewer left in the shared view state does not carry over.
    area.resetConversationView();
    // Done before the connections below are made, so these resets can't call rebuild() on a
    // half-constructed page.
    area.importedArchiveSelectedChannelProvider().set(std::nullopt);
    // The file is read afresh, also while another view still holds its contents.
    const bool held = area.importedArchiveDataProvider().contains(_path);
    // Whether the path was held is asked before watch(), which makes this page a holder too. A
    // path held already is reloaded explicitly; a new one is only watched.
    _data = area.importedArchiveDataProvider().watch(_path);
    if (held) _data->reload();
    // The identity is among the watched holders because the own id goes into the preparation of
    // the archive.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             _data.get(), &area.archiveFilterSenderProvider(), &area.archiveMessageSearchOpenProvider(),
             &area.importedArchiveSelectedChannelProvider(), &_state.identityProvider()})
        connect(holder, &StateHolder::changed, this, &MobileImportedArchiveViewerRoute::rebuild);
    rebuild();
}

// The order matters: leaveClean() sets the leaving flag, and only then is the channel choice
// cleared, a change this page is still connected to.
MobileImportedArchiveViewerRoute::~MobileImportedArchiveViewerRoute() {
    leaveClean();
    _state.archiveArea().importedArchiveSelectedChannelProvider().set(std::nullopt);
}

// Unlike the viewer of stored conversations, it can't build its toolbar first, since title,
// senders and type of conversation all come out of the file.
void MobileImportedArchiveViewerRoute::rebuild() {
    if (_leaving) return;
    clearArchiveLayout(_column);
    _list = nullptr;
    const TarvexTheme& theme = TarvexTheme::of(this);
    const auto& value = _data->state();
    QPointer<MobileImportedArchiveViewerRoute> self(this);
    const auto back = [self] {
        if (self) self->back();
    };
    if (!value.value && !value.hasError()) {
        // While the file is read there is nothing to go back from yet.
        _column->addWidget(centredSpinner(), 1);
        return;
    }
    // With no file contents to name the conversation, a plain bar with a fixed title still offers
    // the way back.
    if (value.hasError()) {
        auto* bar = new QWidget(this);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(4, 6, 8, 6);
        row->addWidget(toolbarButton(KitIcon::chevronLeft, theme.textPrimary, QStringLiteral("Back"),
                                     QStringLiteral("archiveBack"), back, bar));
        row->addWidget(phoneElidedLabel(QStringLiteral("Imported Archive"),
                                        TarvexTypography::body().withWeight(600), &TarvexTheme::textPrimary),
                       1);
        _column->addWidget(bar);
        _column->addWidget(archiveCentred(QStringLiteral("Failed to load: ") + value.error, theme.danger), 1);
        return;
    }
    // The value is present here: both the case without value and error and the case with an error
    // have returned above.
    const wire::ArchiveData& data = *value.value;
    auto& area = _state.archiveArea();
    AppState* state = &_state;
    const QString own = _state.identityProvider().state().ownId();
    const ImportedArchivePrep prep = prepareImportedArchive(
        data, [state](const QString& id) { return state->peerDirectory().displayNameFor(id); },
        area.archiveFilterSenderProvider().state(), own, true,
        area.importedArchiveSelectedChannelProvider().state());

    ArchiveToolbarInputs bar;
    bar.title = prep.title;
    bar.subtitle = prep.subtitle;
    bar.jumpRange = jumpRangeOf(prep.messages);
    bindSearchAndFilter(bar, _state);
    // In a direct conversation the senders stay empty, which keeps the toolbar below its minimum
    // of two and so without a filter button.
    if (!prep.isDm) {
        bar.senders = prep.senders;
        bar.senderNames = prep.senderNames;
    }
    QWidget* mark =
        prep.isDm ? static_cast<QWidget*>(boundPeerAvatar(_state, prep.otherPeerId, 24)) : hashMark(this);
    _column->addWidget(new ArchiveMobileToolbar(bar, mark, back, this));
    _column->addWidget(new ArchiveVerificationBanner(prep.signatureValid, prep.signatureLine,
                                                     prep.hasFailures, prep.messagesLine, this));
    // A choice of channel makes sense only for a server archive with two or more channels; with a
    // single one the strip is left out.
    if (prep.isServer && data.channels.size() >= 2) {
        // The chips scroll sideways on a narrow screen.
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("archiveChannelSelector"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QWidget* chips = archiveChannelChips(_state, data, prep.selectedChannelId, scroll);
        scroll->setWidget(chips);
        // Fixed to the height the chips ask for, so the strip takes no room from the message list
        // below it.
        scroll->setFixedHeight(chips->sizeHint().height());
        _column->addWidget(scroll);
    }
    ArchiveListInputs inputs = phoneListInputs(_state);
    inputs.messages = prep.messages;
    inputs.allMessages = prep.allMessages;
    inputs.edits = prep.messageEdits;
    inputs.channel = !prep.isDm;
    inputs.senderOf = importedSenderOf();
    inputs.proofOf = importedProofOf(_state, prep, data);
    inputs.imageCopiedText = QStringLiteral("Image copied");
    // Placed after senderOf and proofOf are set, as it copies both, and before the list is made
    // from the inputs.
    bindLongPress(inputs, this, _state, &_list);
    _list = new ArchiveMessageList(_state, inputs, this);
    _column->addWidget(_list, 1);
}

}  // namespace tarvex

#include "moc_mobile_archive_viewer.cpp"
