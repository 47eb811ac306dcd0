/*
 * Archive files are loaded by button or drop, listed with the result of their verification, and
 * the selected one is opened for reading. The selected path in the shared archive area joins the
 * two sides: a click in the list sets it, the list redraws its highlight from it, and the view
 * puts a new viewer in place. A file is verified before its path is added, and the changed path
 * list then redraws the cards. The viewer prepares the file's contents for the chosen channel and
 * sender and rebuilds itself when these change. Loading can outlast the widgets, so its coroutines
 * hold them through QPointers.
 */
#include "imported_archives_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "archive_file_dialogs.h"
#include "archive_message_list.h"
#include "archive_text.h"
#include "ui/components/tarvex_spinner.h"
#include "archive_toolbar.h"
#include "archive_view_rules.h"
#include "bridge/api/archive.h"
#include "app/providers/app_state.h"
#include "app/providers/archive/imported_archive_prep.h"
#include "app/detached_task.h"
#include "theme/tarvex_theme.h"
#include "ui/components/selector_pill.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// The item role that stores the archive's full path, which the click and the context menu read
// back.
constexpr int kPathRole = Qt::UserRole + 1;

// A card of the list: tapping it selects its archive; its remove button takes it off the list.
class ArchiveEntryCard : public QWidget {
  public:
    ArchiveEntryCard(std::function<void()> onTap, QWidget* parent = nullptr)
        : QWidget(parent), _onTap(std::move(onTap)) {}

  protected:
    // A tap counts on release and only inside the card, so pressing and then dragging off it
    // selects nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }

  private:
    std::function<void()> _onTap;
};

// The card's content for the verification's state: the file name while it is checked or when it
// cannot be, else the archive's kind, title and signature state over its counts and signing day.
void fillEntryCard(QWidget* card, AppState& state, const QString& path,
                   const AsyncValue<wire::ArchiveVerifyResult>& value, bool selected) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 8, 6, 8);
    column->setSpacing(2);
    auto* first = new QHBoxLayout();
    first->setSpacing(6);
    column->addLayout(first);
    const QString fileName = QFileInfo(path).fileName();
    // The button is made only in the states that show it, so a card still being checked has none;
    // the list's context menu can remove that one too. The click handler copies the path because
    // it runs after this function has returned.
    const auto removeButton = [&] {
        auto* remove = new TarvexButton(QString(), TarvexButtonVariant::ghost, [&state, path] {
            startDetached(state.archiveArea().importedArchivePathsProvider().removePath(path),
                          logs::app(u"Failed to remove archive: "));
        });
        remove->setCompact(true);
        remove->setIcon(KitIcon::close);
        remove->setAccessibleName(QStringLiteral("Remove archive"));
        remove->setObjectName(QStringLiteral("removeArchive"));
        return remove;
    };
    // The title gives way to the icons beside it (cut with an ellipsis); the second line is short.
    const auto named = [](QLabel* label, const char* name) {
        label->setObjectName(QString::fromLatin1(name));
        // Only the title gets the Ignored policy: its text then no longer sets a minimum width,
        // and a long title cannot push the status icon and the remove button out of the card.
        if (qstrcmp(name, "archiveEntryTitle") == 0) {
            label->setMinimumWidth(0);
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        }
        return label;
    };
    // Neither a value nor an error means that the check is still running.
    if (!value.value && !value.hasError()) {
        first->addWidget(new TarvexSpinner(14, 2, card));
        first->addWidget(named(archiveText(fileName, theme.textSecondary, 12), "archiveEntryTitle"), 1);
        return;
    }
    // An error is shown even if a value is there as well. Past this branch a value is certain,
    // which the dereference below relies on.
    if (value.hasError()) {
        auto* alert = new KitIconView(KitIcon::errorMark, &TarvexTheme::danger, 14, card);
        alert->setAccessibleName(QStringLiteral("Not verified"));
        alert->setObjectName(QStringLiteral("archiveEntryStatus"));
        first->addWidget(alert);
        first->addWidget(named(archiveText(fileName, theme.danger, 12), "archiveEntryTitle"), 1);
        first->addWidget(removeButton());
        return;
    }
    const auto& v = *value.value;
    // Any kind other than "dm" and "server" falls through to the last icon.
    const KitIcon kind = v.kind == "dm"       ? KitIcon::people
                         : v.kind == "server" ? KitIcon::grid
                                              : KitIcon::info;
    first->addWidget(new KitIconView(kind, &TarvexTheme::textSecondary, 14, card));
    first->addWidget(named(archiveText(importedArchiveTitle(state, v),
                                       selected ? theme.accent : theme.textPrimary, 12, selected ? 600 : 400),
                           "archiveEntryTitle"),
                     1);
    // The verdict picks the icon, the colour and the accessible name together, so a reader who
    // cannot see the colour gets the same answer. A new verdict would fall into the invalid case
    // of both choices here.
    const ImportedArchiveVerdict verdict = importedArchiveVerdict(v);
    auto* status =
        new KitIconView(verdict == ImportedArchiveVerdict::failures   ? KitIcon::info
                        : verdict == ImportedArchiveVerdict::verified ? KitIcon::shield
                                                                      : KitIcon::errorMark,
                        importedArchiveVerdictColor(verdict, theme.accent, theme.danger), 14, card);
    status->setObjectName(QStringLiteral("archiveEntryStatus"));
    status->setAccessibleName(
        verdict == ImportedArchiveVerdict::failures   ? QStringLiteral("Some messages failed verification")
        : verdict == ImportedArchiveVerdict::verified ? QStringLiteral("Verified")
                                                      : QStringLiteral("Signature invalid"));
    first->addWidget(status);
    first->addWidget(removeButton());
    auto* second = new QHBoxLayout();
    // The indent of 20 is the first line's 14 icon plus its spacing of 6, which puts the counts
    // under the title.
    second->setContentsMargins(20, 0, 0, 0);
    second->setSpacing(0);
    // `lead` is the text joined to the count in one label. For a prefix "P" and 120 messages, a
    // server archive shows a bold "P" followed by a label "  ·  120 msgs", another archive shows
    // the single label "P  ·  120 msgs", and without a prefix it is just "120 msgs".
    QString lead;
    if (const auto prefix = importedArchivePrefix(state, v)) {
        // A server archive's channel count stands out; a channel archive's server does not.
        if (v.kind == "server") {
            second->addWidget(archiveText(*prefix, theme.textSecondary, 10, 700));
            lead = QStringLiteral("  ·  ");
        } else {
            lead = *prefix + QStringLiteral("  ·  ");
        }
    }
    second->addWidget(named(archiveText(lead + QString::number(v.messageCount) + QStringLiteral(" msgs"),
                                        theme.textSecondary, 10),
                            "archiveEntryCount"));
    second->addSpacing(6);
    second->addWidget(
        named(archiveText(importedArchiveDate(v.signedAt), theme.textMuted, 10), "archiveEntryDate"));
    second->addStretch(1);
    column->addLayout(second);
}

}  // namespace

// The signals are connected before the stored paths are asked for, so the change that brings them
// in is not missed. The closing sync() draws the state as it is until then.
ImportedArchiveList::ImportedArchiveList(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("importedArchiveList"));
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    _load = new TarvexButton(QStringLiteral("Load Archive"), TarvexButtonVariant::filled, [this] { pick(); });
    _load->setExpand(true);
    _load->setObjectName(QStringLiteral("loadArchive"));
    column->addWidget(_load);
    _body = new QVBoxLayout();
    column->addLayout(_body, 1);
    auto& area = _state.archiveArea();
    connect(&area.importedArchivePathsProvider(), &StateHolder::changed, this, &ImportedArchiveList::sync);
    connect(&area.selectedImportedArchiveProvider(), &StateHolder::changed, this, &ImportedArchiveList::sync);
    startDetached(area.importedArchivePathsProvider().ensureLoaded(), logs::app());
    sync();
}

// Rebuilds the whole body, for a changed path list as well as for a changed selection, because the
// highlight is fixed when a card is built.
void ImportedArchiveList::sync() {
    auto& area = _state.archiveArea();
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    clearArchiveLayout(_body);
    // Cleared ahead of the early returns, so that no pointer to the previous list stays behind
    // when the error, loading or empty state is shown.
    _list = nullptr;
    _verifications.clear();
    const auto& paths = area.importedArchivePathsProvider().state();
    if (paths.hasError()) {
        _body->addWidget(archiveCentred(QStringLiteral("Error: ") + paths.error, theme.danger));
        return;
    }
    if (!paths.value) {
        _body->addWidget(centredSpinner());
        return;
    }
    if (paths.value->isEmpty()) {
        _body->addWidget(archiveCentred(QStringLiteral("No imported archives"), theme.textSecondary));
        _body->addWidget(
            archiveCentred(QStringLiteral("Load or drag a .tarvex-archive file"), theme.textMuted));
        _body->addStretch(1);
        return;
    }
    _list = new QListWidget(this);
    _list->setObjectName(QStringLiteral("importedArchives"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setContextMenuPolicy(Qt::CustomContextMenu);
    const auto selected = area.selectedImportedArchiveProvider().state();
    for (const auto& path : *paths.value) {
        // Each path has its own verification, so the cards fill in one by one as the checks
        // finish. The member vector keeps these states for as long as the list shows them.
        auto verification = area.importedArchiveVerifyProvider().watch(path);
        _verifications.push_back(verification);
        auto* item = new QListWidgetItem();
        item->setData(kPathRole, path);
        item->setToolTip(path);
        _list->addItem(item);
        AppState* state = &_state;
        const bool isSelected = selected == path;
        // Builds or replaces the card of one item. It captures copies because it runs again after
        // sync() has returned. The items belong to the list widget, so the check of `list` also
        // covers the raw `item` pointer.
        const auto build = [state, path, isSelected, verification, item,
                            list = QPointer<QListWidget>(_list)] {
            if (!list) return;
            auto* card = new ArchiveEntryCard(
                [state, path] { state->archiveArea().selectedImportedArchiveProvider().set(path); });
            card->setObjectName(QStringLiteral("archiveEntry"));
            if (isSelected) {
                card->setAutoFillBackground(true);
                QPalette pal = card->palette();
                pal.setColor(QPalette::Window, withAlpha(TarvexTheme::applicationTheme().accent, 0.12));
                card->setPalette(pal);
            }
            fillEntryCard(card, *state, path, verification->state(), isSelected);
            // A list item does not take its height from the widget placed on it, so the height is
            // passed on by hand, and again on each rebuild because a verified card has a second
            // line. The width of 0 leaves the row to the list.
            item->setSizeHint(QSize(0, card->sizeHint().height()));
            list->setItemWidget(item, card);
        };
        // Draws the present state at once, since a verification that has already finished need not
        // signal again.
        build();
        // The list is the connection's context, so the connection ends when sync() replaces the
        // list and the old one is destroyed.
        connect(verification.get(), &StateHolder::changed, _list, build);
    }
    // A click that reaches the list itself selects the same path as a tap on the card.
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        _state.archiveArea().selectedImportedArchiveProvider().set(item->data(kPathRole).toString());
    });
    connect(_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QListWidgetItem* item = _list->itemAt(pos);
        // A click below the last card hits no item and opens no menu.
        if (!item) return;
        const QString path = item->data(kPathRole).toString();
        // The menu can stay open while sync() replaces the items, so its action keeps the path and
        // a weak pointer to this widget, not the item.
        QPointer<ImportedArchiveList> self(this);
        TarvexMenuItem remove;
        remove.label = QStringLiteral("Remove archive");
        remove.danger = true;
        remove.action = [self, path] {
            if (!self) return;
            startDetached(self->_state.archiveArea().importedArchivePathsProvider().removePath(path),
                          logs::app(u"Failed to remove archive: "));
        };
        QList<TarvexMenuEntry> entries{remove};
        // The position arrives in the coordinates of the list's viewport and is mapped to those of
        // the window for the menu.
        showTarvexMenu(
            QPointF(_list->viewport()->mapTo(window(), pos)), [entries] { return entries; }, this);
    });
    _body->addWidget(_list, 1);
}

// Asks for a file and loads it. The widget is checked again after the dialog, because it can be
// destroyed while the dialog is open; an empty path loads nothing.
void ImportedArchiveList::pick() {
    if (_loading) return;
    QPointer<ImportedArchiveList> self(this);
    const QString path = ArchiveFileDialogs::open()(this, QStringLiteral("Load .tarvex-archive"), QString(),
                                                    QStringLiteral("Tarvex archive (*.tarvex-archive)"));
    if (self && !path.isEmpty()) loadArchive(path);
}

// Accepts whatever carries URLs, without looking at the file's suffix; verification decides later
// whether the file is an archive. A drag that is not accepted here gets no drop event.
void ImportedArchiveList::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    showDropHint(true);
}

void ImportedArchiveList::dragLeaveEvent(QDragLeaveEvent*) {
    showDropHint(false);
}

// The hint is made on first use and then kept. It is a direct child outside the layouts, so sync()
// does not remove it when it empties the body, and no layout sizes it: its geometry is set again
// on each call.
void ImportedArchiveList::showDropHint(bool shown) {
    if (!_dropHint) {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        _dropHint = archiveCentred(QStringLiteral("Drop .tarvex-archive file"), theme.accent);
        _dropHint->setParent(this);
        _dropHint->setObjectName(QStringLiteral("archiveDropHint"));
        _dropHint->setAutoFillBackground(true);
        QPalette pal = _dropHint->palette();
        QColor dim = theme.background;
        dim.setAlphaF(0.85);
        pal.setColor(QPalette::Window, dim);
        _dropHint->setPalette(pal);
        _dropHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    _dropHint->setGeometry(rect());
    _dropHint->setVisible(shown);
    // Lists made by sync() after the hint are stacked above it, so it has to be raised each time
    // it is shown.
    if (shown) _dropHint->raise();
}

void ImportedArchiveList::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the hint has to be hidden here, also when the
    // drop is then ignored.
    showDropHint(false);
    const auto urls = event->mimeData()->urls();
    if (_loading || urls.isEmpty()) return;
    // Only the first of several dropped files is loaded. A URL that is not a local file gives an
    // empty path and loads nothing.
    const QString path = urls.first().toLocalFile();
    if (!path.isEmpty()) loadArchive(path);
    event->acceptProposedAction();
}

// One load runs at a time. The flag is set before the coroutine starts, and runLoad() clears it
// together with the button's busy state.
void ImportedArchiveList::loadArchive(const QString& path) {
    if (_loading) return;
    _loading = true;
    _load->setBusy(true, QStringLiteral("Verifying…"));
    runLoad(path);
}

// Verifies a file, adds it to the list and reports the outcome. `state` is a reference and must
// outlive the coroutine, while the path and the prefix are copies in its frame. `toastOn` may
// vanish on the way: the load still completes, only its message is dropped.
QCoro::Task<void> loadArchiveWithToasts(AppState& state, QString path, QPointer<QWidget> toastOn,
                                        QString failurePrefix) {
    // The absolute path is the key for both the path list and the verification, so a relative path
    // to the same file does not make a second key.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    try {
        // Verification comes first: if it throws, the path is not added. Its result is not looked
        // at, so an archive that is readable but reported with an invalid signature is still
        // listed, and its card shows that verdict.
        auto verifying = api::verifyArchive(absolute.toStdString());
        co_await verifying;
        auto adding = state.archiveArea().importedArchivePathsProvider().addPath(absolute);
        co_await adding;
        // A verdict may already be kept for this path from an earlier load. It is invalidated so
        // that a file replaced on disk is not shown with the result of its former contents.
        state.archiveArea().importedArchiveVerifyProvider().invalidate(absolute);
        if (toastOn) TarvexToast::show(toastOn, QStringLiteral("Archive loaded"), TarvexToastType::success);
    } catch (const std::exception& e) {
        if (toastOn)
            TarvexToast::show(toastOn, failurePrefix + QString::fromUtf8(e.what()), TarvexToastType::error);
    }
}

QCoro::Task<void> ImportedArchiveList::runLoad(QString path) {
    QPointer<ImportedArchiveList> self(this);
    auto loading = loadArchiveWithToasts(_state, path, this, QStringLiteral("Failed to load archive: "));
    // Failures derived from std::exception are caught and reported inside, so the wait returns
    // normally for them and the lines below make the button usable again.
    co_await loading;
    // The widget may have been destroyed during the load, and its members must not be touched
    // then.
    if (!self) co_return;
    _loading = false;
    _load->setBusy(false);
}

// Builds a row with one chip for each channel of the archive, marking the one whose id equals
// `selected`; with no selection none is marked.
QWidget* archiveChannelChips(AppState& state, const wire::ArchiveData& data,
                             const std::optional<QString>& selected, QWidget* parent) {
    auto& area = state.archiveArea();
    auto* chips = new QWidget(parent);
    chips->setObjectName(QStringLiteral("archiveChannelChips"));
    auto* row = new QHBoxLayout(chips);
    row->setContentsMargins(12, 6, 12, 6);
    for (const auto& c : data.channels) {
        const QString id = QString::fromStdString(c.channelId);
        auto* chip = new SelectorPill(QStringLiteral("# ") + QString::fromStdString(c.channelName),
                                      selected == id, [&area, id] {
                                          // A sender filter and a search belong to the channel
                                          // they were made in, so switching the channel clears
                                          // them. Otherwise the new channel could open with a
                                          // filter for someone who never wrote there, or with a
                                          // match index from another list.
                                          area.importedArchiveSelectedChannelProvider().set(id);
                                          area.archiveFilterSenderProvider().set(std::nullopt);
                                          area.archiveMessageSearchQueryProvider().set(QString());
                                          area.archiveSearchMatchIndexProvider().set(0);
                                      });
        chip->setObjectName(QStringLiteral("channelChip_") + id);
        row->addWidget(chip);
    }
    row->addStretch(1);
    return chips;
}

ArchivePovViewer::ArchivePovViewer(AppState& state, QString path, QWidget* parent)
    : QWidget(parent), _state(state), _path(std::move(path)) {
    setObjectName(QStringLiteral("archivePovViewer"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    auto& area = _state.archiveArea();
    // A viewer reads the file afresh, also while the one it replaces still holds its contents.
    const bool held = area.importedArchiveDataProvider().contains(_path);
    // `held` was asked before this watch, so it tells whether somebody else has the file's
    // contents already. Only then is a reload needed; for a path nobody holds, a reload on top of
    // the first read would be needless.
    _data = area.importedArchiveDataProvider().watch(_path);
    if (held) _data->reload();
    connect(_data.get(), &StateHolder::changed, this, &ArchivePovViewer::rebuild);
    // Filter, open search and chosen channel change what the viewer is made of, so they rebuild
    // it. The search text and the match index are not connected here.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &area.archiveFilterSenderProvider(), &area.archiveMessageSearchOpenProvider(),
             &area.importedArchiveSelectedChannelProvider()})
        connect(holder, &StateHolder::changed, this, &ArchivePovViewer::rebuild);
    rebuild();
}

// Replaces the whole content: an error or a spinner alone, or else banner, channel chips, toolbar
// and messages from top to bottom.
void ArchivePovViewer::rebuild() {
    clearArchiveLayout(_column);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const auto& value = _data->state();
    if (value.hasError()) {
        _column->addWidget(archiveCentred(QStringLiteral("Failed to load: ") + value.error, theme.danger));
        return;
    }
    if (!value.value) {
        _column->addWidget(centredSpinner());
        return;
    }
    const wire::ArchiveData& data = *value.value;
    auto& area = _state.archiveArea();
    AppState* state = &_state;
    const QString own = _state.identityProvider().state().ownId();
    auto nameOf = [state](const QString& id) { return state->peerDirectory().displayNameFor(id); };
    // One preparation feeds the banner, the toolbar and the list, so their counts, names and
    // messages agree with the same filter and channel.
    const ImportedArchivePrep prep =
        prepareImportedArchive(data, nameOf, area.archiveFilterSenderProvider().state(), own, false,
                               area.importedArchiveSelectedChannelProvider().state());

    _column->addWidget(new ArchiveVerificationBanner(prep.signatureValid, prep.signatureLine,
                                                     prep.hasFailures, prep.messagesLine, this));
    // With a single channel there is nothing to choose, so the chips appear from two on.
    if (prep.isServer && data.channels.size() >= 2)
        _column->addWidget(archiveChannelChips(_state, data, prep.selectedChannelId, this));

    ArchiveToolbarInputs bar;
    bar.leading = prep.isDm ? QString() : QStringLiteral("#");
    bar.title = prep.title;
    bar.subtitle = prep.subtitle;
    bar.shownCount = static_cast<int>(prep.messages.size());
    // The total is given only while a sender filter is active in a channel. If the filter leaves
    // 12 of 40 messages, the toolbar gets 12 shown and 40 in total; without a filter it gets just
    // the 40 shown.
    if (!prep.isDm && area.archiveFilterSenderProvider().state())
        bar.totalCount = static_cast<int>(prep.allMessages.size());
    bar.jumpRange = jumpRangeOf(prep.messages);
    bindSearchAndFilter(bar, _state);
    // Direct conversations get no senders to filter by.
    if (!prep.isDm) {
        bar.senders = prep.senders;
        bar.senderNames = prep.senderNames;
    }
    _column->addWidget(new ArchiveToolbar(bar, this));

    ArchiveListInputs inputs;
    // The list gets the filtered messages to show and, beside them, the unfiltered ones of the
    // same conversation.
    inputs.messages = prep.messages;
    inputs.edits = prep.messageEdits;
    inputs.allMessages = prep.allMessages;
    inputs.channel = !prep.isDm;
    inputs.senderOf = importedSenderOf();
    inputs.nameOf = [state](const QString& id) { return state->peerDirectory().displayNameFor(id); };
    inputs.imageCopiedText = QStringLiteral("Image copied");
    inputs.proofOf = importedProofOf(_state, prep, data);
    _column->addWidget(new ArchiveMessageList(_state, inputs, this), 1);
}

ImportedArchivesView::ImportedArchivesView(AppState& state, QWidget* parent)
    : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("importedArchivesView"));
    auto& area = _state.archiveArea();
    // On a phone's width a chosen archive takes the list's place.
    _right = besideListColumn(
        this, new ImportedArchiveList(_state, this),
        {.shown = [&area] { return area.selectedImportedArchiveProvider().state().has_value(); },
         .back = [&area] { area.selectedImportedArchiveProvider().set(std::nullopt); }});
    // The right side is filled first and the column arrangement refreshed after it, so the detail
    // that comes into view already belongs to the new selection.
    connect(&area.selectedImportedArchiveProvider(), &StateHolder::changed, this, [this] {
        sync();
        refreshArchiveDetail(this);
    });
    sync();
}

void ImportedArchivesView::sync() {
    auto& area = _state.archiveArea();
    const auto selected = area.selectedImportedArchiveProvider().state();
    // Setting the same selection again keeps the present viewer with its place and its loaded
    // file. `_first` is needed for the first call, where an empty selection equals the empty
    // `_shown` and the hint text would otherwise not be drawn.
    if (!_first && selected == _shown) return;
    _first = false;
    _shown = selected;
    clearArchiveLayout(_right);
    if (!selected) {
        _right->addWidget(archiveCentred(QStringLiteral("Select an archive to view its contents"),
                                         TarvexTheme::applicationTheme().textSecondary));
        return;
    }
    // The filter, search and channel of the previous archive are reset between clearing the old
    // viewer and building the new one, because the new viewer reads them in its constructor.
    area.resetConversationView();
    area.importedArchiveSelectedChannelProvider().set(std::nullopt);
    _right->addWidget(new ArchivePovViewer(_state, *selected, this));
}

}  // namespace tarvex

#include "moc_imported_archives_view.cpp"
