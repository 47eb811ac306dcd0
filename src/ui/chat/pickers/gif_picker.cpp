/*
 * Builds the GIF picker and turns a chosen GIF into a text token for the caller's callback. A
 * change of tab or search text ends in runQuery(), which shows saved GIFs from the library or gets
 * the first page from the catalogue; scrolling near the end lets loadMore() append further pages.
 * refresh() then copies the current items into _shown and the grid, whose callbacks look cells up
 * there by GIF id. The page fetches can outlast the widget or the query, so after an await they
 * check a QPointer and _generation before using members. Set _loading and _error before calling
 * refresh(), because the notice and the cells depend on both.
 */
#include "gif_picker.h"

#include <chrono>
#include <qcoro/qcorosignal.h>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

#include "bridge/api/gifs.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/reduce_motion_controller.h"
#include "emoji_grid_view.h"
#include "emote_thumbs.h"
#include "emote_upload.h"
#include "picker_chip.h"
#include "picker_popup.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/edge_scroll_row.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Distance from the bottom at which the next page is requested: with a scroll range of 1000,
// loading starts once the value passes 700.
constexpr int kLoadMoreMarginPx = 300;

}  // namespace

// Hash "ab12" at 320 by 240 gives "[a:g:ab12:320:240]".
QString gifToken(const QString& hash, int w, int h) {
    return QStringLiteral("[a:g:%1:%2:%3]").arg(hash).arg(w).arg(h);
}

// Wires the widgets first and starts the first query last, because runQuery() calls refresh(),
// which needs the grid and the list row to exist.
GifPickerBody::GifPickerBody(AppState& state, std::optional<QString> serverId,
                             std::function<void(const QString&)> onSelected, QWidget* parent)
    : QWidget(parent), _state(state), _serverId(std::move(serverId)), _onSelected(std::move(onSelected)) {
    setObjectName(QStringLiteral("gifPicker"));
    // The size follows the screen's pixel ratio at construction: at a ratio of 2, 340 goes into
    // the kit scaling instead of 170.
    _thumbs =
        new EmoteThumbs(state.emoteLibrary(), KitScale::ipx(170 * devicePixelRatioF()), _serverId, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Trimming and lower-casing make "Cat " and "cat" the same query, so setQuery() sees no change
    // and starts no new search.
    _search =
        new TarvexTextField({.placeholder = QStringLiteral("Search KLIPY"),
                             .onChanged = [this](const QString& text) { setQuery(text.trimmed().toLower()); },
                             .dense = true,
                             .prefixIcon = KitIcon::search,
                             .autofocus = true});
    auto* searchBox = new QWidget;
    auto* searchRow = new QVBoxLayout(searchBox);
    searchRow->setContentsMargins(8, 8, 8, 0);
    searchRow->addWidget(_search);
    column->addWidget(searchBox);

    auto* tabs = new EdgeScrollRow(QStringLiteral("tabs"));
    tabs->layout()->setSpacing(4);
    for (auto [tab, text] : {std::pair{Tab::popular, QStringLiteral("Popular")},
                             std::pair{Tab::favorites, QStringLiteral("Favourites")},
                             std::pair{Tab::recent, QStringLiteral("Recent")}}) {
        auto* chip = new PickerChip(text);
        chip->setAccessibleName(text + QStringLiteral(" GIFs tab"));
        connect(chip, &PickerChip::tapped, this, [this, tab = tab] { selectTab(tab); });
        // A chip is tappable again while a search runs: it clears the search.
        connect(chip, &QAbstractButton::clicked, this, [this, tab = tab] {
            // If the tapped handler has already run selectTab(), the query is empty by now and
            // this does nothing, so the tab is not loaded twice.
            if (!_query.isEmpty() && tab == _tab) selectTab(tab);
        });
        tabs->layout()->addWidget(chip);
        _chips[tab] = chip;
    }
    tabs->layout()->addStretch();
    auto* tabBox = new QWidget;
    auto* tabRow = new QVBoxLayout(tabBox);
    tabRow->setContentsMargins(8, 5, 8, 5);
    tabRow->addWidget(tabs);
    column->addWidget(tabBox);
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, TarvexTheme::of(this).border);
    divider->setPalette(palette);
    column->addWidget(divider);

    // The Favourites view's lists: their chips, or the field naming one.
    _listRow = new QWidget;
    auto* listColumn = new QVBoxLayout(_listRow);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto* lists = new EdgeScrollRow(QStringLiteral("lists"));
    lists->layout()->setSpacing(4);
    _listChips = lists->layout();
    _listChipsBox = new QWidget;
    auto* listChipsRow = new QVBoxLayout(_listChipsBox);
    listChipsRow->setContentsMargins(8, 5, 8, 5);
    listChipsRow->addWidget(lists);
    listColumn->addWidget(_listChipsBox);
    _listNameRow = new QWidget;
    auto* nameRow = new QHBoxLayout(_listNameRow);
    nameRow->setContentsMargins(8, 4, 8, 4);
    nameRow->setSpacing(4);
    // _listName is created by startListNaming(), hence the null check; commitListName() ignores
    // the call anyway while no naming is in progress.
    _listConfirm = new TarvexButton(QString(), TarvexButtonVariant::ghost,
                                    [this] { commitListName(_listName ? _listName->text() : QString()); });
    _listConfirm->setIcon(KitIcon::check);
    _listConfirm->setCompact(true);
    auto* cancel = new TarvexButton(QString(), TarvexButtonVariant::ghost, [this] { cancelListNaming(); });
    cancel->setIcon(KitIcon::close);
    cancel->setCompact(true);
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    nameRow->addWidget(_listConfirm);
    nameRow->addWidget(cancel);
    _listNameRow->hide();
    listColumn->addWidget(_listNameRow);
    column->addWidget(_listRow);

    _grid = new EmojiGridView({.columns = 2, .gap = 4, .inset = 8, .coverImages = true, .masonry = true},
                              _thumbs);
    _grid->setObjectName(QStringLiteral("gifGrid"));
    _grid->setOnSelect([this](const GridCell& cell) {
        // pick() takes its item by value, so the running pick keeps its own copy when a later
        // refresh() empties _shown.
        if (const wire::GifItem* item = shownItem(cell.key)) startDetached(pick(*item));
    });
    _grid->setImageOf([this](const GridCell& cell, QSize) {
        const wire::GifItem* item = shownItem(cell.key);
        if (!item) return QImage();
        // A playing cell falls back to its still picture while no animated frame is available, so
        // it does not go blank.
        if (plays(cell.key)) {
            const QImage frame = _thumbs->animatedFrameForUrl(QString::fromStdString(item->smallUrl));
            if (!frame.isNull()) return frame;
        }
        return _thumbs->imageForUrl(QString::fromStdString(item->stillUrl));
    });
    // Asks for the still picture and drops the result; the call is made for its effect on the
    // thumbnail store, ahead of drawing.
    _grid->setOnNear([this](const GridCell& cell) {
        if (const wire::GifItem* item = shownItem(cell.key))
            _thumbs->imageForUrl(QString::fromStdString(item->stillUrl));
    });
    _grid->setStars(
        [this](const GridCell& cell) { return _state.gifLibraryProvider().state().isFavorite(cell.key); },
        [this](const GridCell& cell) {
            // Toggles a copy: the library's change handler below can call refresh(), which clears
            // _shown and would leave a reference into it dangling.
            if (const wire::GifItem* item = shownItem(cell.key))
                _state.gifLibraryProvider().toggleFavorite(wire::GifItem(*item));
        });
    _grid->setMenuFor([this](const GridCell& cell) { return cellMenu(cell.key); });
    connect(_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // An extent of 0 means nothing scrolls, and is skipped; otherwise a short list would meet
        // the margin test at once.
        const int extent = _grid->verticalScrollBar()->maximum();
        if (extent > 0 && value > extent - kLoadMoreMarginPx) startDetached(loadMore());
    });
    column->addWidget(_grid, 1);
    auto* footer = new QLabel(QStringLiteral("Powered by KLIPY"));
    footer->setAlignment(Qt::AlignCenter);
    footer->setFont(TarvexTypography::caption().withSize(10).font());
    footer->setContentsMargins(0, 6, 0, 6);
    column->addWidget(footer);

    // Network results do not depend on the library, so there a repaint for the stars is enough,
    // while saved views must rebuild their cells.
    connect(&_state.gifLibraryProvider(), &StateHolder::changed, this, [this] {
        rebuildListRow();
        if (!networkView()) refresh();
        _grid->viewport()->update();  // the stars
    });
    // What plays follows the window's focus and the autoplay switch.
    connect(&_state.windowFocusedProvider(), &StateHolder::changed, _grid->viewport(),
            qOverload<>(&QWidget::update));
    connect(&_state.gifSettings(), &StateHolder::changed, _grid->viewport(), qOverload<>(&QWidget::update));
    rebuildListRow();
    for (auto& [t, chip] : _chips) chip->setCurrent(t == _tab);
    startDetached(runQuery());
}

// Gives null for a tab that has no chip.
PickerChip* GifPickerBody::chip(Tab tab) const {
    const auto it = _chips.find(tab);
    return it == _chips.end() ? nullptr : it->second;
}

// Leaves any list selection or naming behind, scrolls to the top and loads the tab. Choosing the
// current tab with no search running does nothing.
void GifPickerBody::selectTab(Tab tab) {
    if (tab == _tab && _query.isEmpty()) return;
    _tab = tab;
    _selectedList.reset();
    _listEditing.reset();
    rebuildListRow();
    for (auto& [t, chip] : _chips) chip->setCurrent(t == tab);
    _grid->verticalScrollBar()->setValue(0);
    // Clearing the search already starts a query through setQuery(), so this path returns before
    // the runQuery() below, which would start a second one.
    if (!_query.isEmpty()) {
        _search->setText({});  // its listener runs the query
        // Covers the case where setting the text did not reach the listener; without it the old
        // query would stay active under the new tab.
        if (!_query.isEmpty()) setQuery({});
        return;
    }
    startDetached(runQuery());
}

// Every real change starts a new runQuery(), which overtakes the one before it. While a search is
// active no tab chip is marked current, and the chosen tab stays in _tab for when the search is
// cleared.
void GifPickerBody::setQuery(const QString& query) {
    if (query == _query) return;
    _query = query;
    rebuildListRow();
    for (auto& [t, chip] : _chips) chip->setCurrent(_query.isEmpty() && t == _tab);
    startDetached(runQuery());
}

// The user's rating setting, limited by the server's NSFW flag when the picker was opened for a
// server. While that flag has no value yet it counts as false.
QString GifPickerBody::rating() {
    QString r = _state.gifSettings().rating();
    if (_serverId)
        r = clampGifRating(r, _state.serverIsNsfwProvider().watch(*_serverId)->state().value.value_or(false));
    return r;
}

// The items behind the current view: fetched pages as they are, or saved GIFs rebuilt with the
// proxy address set at this moment. Saved views are computed anew on each call, so keep calls out
// of per-cell code and use shownItem() there.
std::vector<wire::GifItem> GifPickerBody::shownItems() const {
    if (networkView()) return _items;
    const GifLibrary& lib = _state.gifLibraryProvider().state();
    const QString base = _state.gifSettings().proxyUrl();
    std::vector<wire::GifItem> out;
    for (const SavedGif& g : _tab == Tab::favorites ? lib.favoritesIn(_selectedList) : lib.visibleRecents())
        out.push_back(g.toItem(base));
    return out;
}

// The pointer leads into _shown and holds only until the next refresh(); copy the item before
// anything that may change the library or wait.
const wire::GifItem* GifPickerBody::shownItem(const QString& id) const {
    const auto it = _shown.constFind(id);
    return it == _shown.constEnd() ? nullptr : &*it;
}

// Losing window focus or reducing motion stops playback even with autoplay on. With autoplay off,
// just the hovered cell plays.
bool GifPickerBody::plays(const QString& gifId) const {
    if (!_state.windowFocusedProvider().state() || ReduceMotionController::instance().isReduced())
        return false;
    // Only cells on screen are drawn, so with autoplay on every drawn cell plays.
    if (_state.gifSettings().autoplay()) return true;
    const auto hovered = _grid->hoveredCell();
    return hovered && hovered->key == gifId;
}

// No id means all favourites. The lists come from the library in memory, so refresh() is enough
// and no query is started.
void GifPickerBody::selectList(std::optional<QString> id) {
    _selectedList = std::move(id);
    rebuildListRow();
    _grid->verticalScrollBar()->setValue(0);
    refresh();
}

// Opens the name field for a new list when there is no id, or for renaming with the current name
// filled in. A fresh field is built each time because placeholder and purpose differ.
void GifPickerBody::startListNaming(std::optional<QString> id) {
    QString name;
    if (id)
        for (const GifCollection& c : _state.gifLibraryProvider().state().collections)
            if (c.id == *id) name = c.n;
    // _listEditing has three states: unset means no naming, an empty string means a new list, and
    // anything else is the id of the list being renamed.
    _listEditing = id.value_or(QString());
    if (_listName) {
        // The old field is hidden at once but deleted later, so it is gone from view before the
        // event loop destroys it and is not destroyed inside one of its own signals.
        _listName->hide();
        _listName->deleteLater();
    }
    _listName = new TarvexTextField(
        {.placeholder = id ? QStringLiteral("Rename list") : QStringLiteral("New list name"),
         .onSubmitted = [this](const QString& text) { commitListName(text); },
         .dense = true,
         .autofocus = true,
         .maxLength = GifLibrary::kMaxNameLength});
    _listName->setObjectName(QStringLiteral("listName"));
    _listName->setText(name);
    qobject_cast<QHBoxLayout*>(_listNameRow->layout())->insertWidget(0, _listName, 1);
    const QString action = id ? QStringLiteral("Rename list") : QStringLiteral("Create list");
    _listConfirm->setAccessibleName(action);
    _listConfirm->setToolTip(action);
    rebuildListRow();
    _listName->setFocus();
    if (QWidget* editor = _listName->editor()) editor->setFocus();
}

void GifPickerBody::commitListName(const QString& text) {
    if (!_listEditing) return;
    // Naming ends before the library is touched. A second submit then returns above, and a rebuild
    // triggered by the library's change signal already shows the chips instead of the field.
    const QString editing = *std::exchange(_listEditing, std::nullopt);
    GifLibraryNotifier& lib = _state.gifLibraryProvider();
    if (editing.isEmpty()) {
        // A blank name or a list past the limit is refused: the field simply closes.
        if (const auto created = lib.createCollection(text)) _selectedList = created;
    } else {
        lib.renameCollection(editing, text);
    }
    // Needed even if the library has already signalled: _selectedList is set after
    // createCollection() returns, so an earlier rebuild could not mark the new list's chip or show
    // its contents.
    rebuildListRow();
    refresh();
}

void GifPickerBody::cancelListNaming() {
    _listEditing.reset();
    rebuildListRow();
}

// Gives an empty menu when the list no longer exists, which the caller takes as a reason to show
// none. The id, not a reference to the collection, is captured, since the library may change while
// the menu is open.
QList<TarvexMenuEntry> GifPickerBody::listMenu(const QString& listId) {
    QString name;
    for (const GifCollection& c : _state.gifLibraryProvider().state().collections)
        if (c.id == listId) name = c.n;
    if (name.isEmpty()) return {};
    return {TarvexMenuSection{name},
            TarvexMenuItem{.icon = KitIcon::pencil,
                           .label = QStringLiteral("Rename list"),
                           .action = [this, listId] { startListNaming(listId); }},
            TarvexMenuItem{.icon = KitIcon::trash,
                           .label = QStringLiteral("Delete list"),
                           .action =
                               [this, listId] {
                                   // Its GIFs stay favourites.
                                   _state.gifLibraryProvider().deleteCollection(listId);
                                   // If the change signal has already run rebuildListRow(), the
                                   // selection was dropped there and this is skipped; otherwise it
                                   // returns the view to all favourites.
                                   if (_selectedList == listId) selectList(std::nullopt);
                               },
                           .danger = true}};
}

// Builds the entries from the state at this moment; an id that is no longer shown gives no menu.
QList<TarvexMenuEntry> GifPickerBody::cellMenu(const QString& gifId) {
    const wire::GifItem* shown = shownItem(gifId);
    if (!shown) return {};
    // The actions run after the menu was built, when _shown may have been refilled, so they hold
    // this copy and not the pointer.
    const wire::GifItem item = *shown;
    const GifLibrary& lib = _state.gifLibraryProvider().state();
    const bool inFavorites = !networkView() && _tab == Tab::favorites;
    const bool inRecents = !networkView() && _tab == Tab::recent;
    const bool favourite = lib.isFavorite(gifId);
    const QString title = QString::fromStdString(item.title).trimmed();
    QList<TarvexMenuEntry> entries{TarvexMenuSection{title.isEmpty() ? QStringLiteral("GIF") : title}};
    entries.append(TarvexMenuItem{
        .icon = KitIcon::star,
        .label = favourite ? QStringLiteral("Remove from favourites") : QStringLiteral("Add to favourites"),
        .action = [this, item] { _state.gifLibraryProvider().toggleFavorite(item); },
        .danger = favourite});
    // List membership is offered for favourites alone, so a GIF must be starred before it can be
    // put in a list.
    if (favourite) {
        for (const GifCollection& c : lib.collections) {
            // The entry captures this value and sets the opposite: a GIF in the list when the menu
            // was built is taken out, another is put in.
            const bool in = c.g.contains(gifId);
            entries.append(TarvexMenuItem{
                .icon = in ? std::optional(KitIcon::check) : std::optional(KitIcon::emptyCircle),
                .label = c.n,
                .action = [this, id = c.id, gifId,
                           in] { _state.gifLibraryProvider().setInCollection(id, gifId, !in); },
                .checked = in});
        }
        // Offered in the Favourites view only, because rebuildListRow() hides the row holding the
        // name field everywhere else.
        if (lib.collections.empty() && inFavorites)
            entries.append(TarvexMenuItem{.icon = KitIcon::plus,
                                          .label = QStringLiteral("New list…"),
                                          .action = [this] { startListNaming(std::nullopt); }});
    }
    if (inRecents)
        entries.append(
            TarvexMenuItem{.icon = KitIcon::trash,
                           .label = QStringLiteral("Remove from recent"),
                           .action = [this, gifId] { _state.gifLibraryProvider().removeRecent(gifId); },
                           .danger = true});
    return entries;
}

// Brings the row in line with the view, the selection and the naming state, and rebuilds all
// chips. Call it after changing any of these; it does not refresh the grid.
void GifPickerBody::rebuildListRow() {
    const bool shown = !networkView() && _tab == Tab::favorites;
    _listRow->setVisible(shown);
    _listNameRow->setVisible(_listEditing.has_value());
    _listChipsBox->setVisible(!_listEditing.has_value());
    // Later: the chip tapped may be the one whose signal runs this.
    while (_listChips->count() > 0) {
        QLayoutItem* item = _listChips->takeAt(0);
        if (QWidget* chip = item->widget()) {
            chip->hide();
            chip->deleteLater();
        }
        delete item;
    }
    const auto& collections = _state.gifLibraryProvider().state().collections;
    // A list deleted elsewhere must not stay selected. This runs before the chips are made, so
    // "All" is then the one marked current.
    if (_selectedList && std::none_of(collections.begin(), collections.end(),
                                      [&](const GifCollection& c) { return c.id == *_selectedList; }))
        _selectedList.reset();
    const auto addChip = [this](const QString& name, std::optional<QString> id) {
        auto* chip = new PickerChip(name);
        chip->setObjectName(QStringLiteral("list:") + id.value_or(QStringLiteral("*")));
        chip->setAccessibleName(QStringLiteral("Show ") + name + QStringLiteral(" favourites"));
        // Two unset optionals compare equal, so the "All" chip, which has no id, is current
        // exactly when no list is selected.
        chip->setCurrent(_selectedList == id);
        connect(chip, &PickerChip::tapped, this, [this, id] { selectList(id); });
        if (id) {
            connect(chip, &PickerChip::secondaryClicked, this, [this, id = *id](QPoint at) {
                const QList<TarvexMenuEntry> entries = listMenu(id);
                if (entries.isEmpty()) return;
                showTarvexMenu(
                    QPointF(overlayPositionOf(this, at)), [entries] { return entries; }, this);
            });
        }
        _listChips->addWidget(chip);
    };
    addChip(QStringLiteral("All"), std::nullopt);
    for (const GifCollection& c : collections) addChip(c.n, c.id);
    auto* plus = new PickerChip(QStringLiteral("+"));
    plus->setObjectName(QStringLiteral("newList"));
    plus->setAccessibleName(QStringLiteral("New favourites list"));
    connect(plus, &PickerChip::tapped, this, [this] { startListNaming(std::nullopt); });
    _listChips->addWidget(plus);
    _listChips->addStretch();
}

// The order matters: loading hides an older error, and an error hides the empty-view texts. An
// empty string means there is nothing to say.
QString GifPickerBody::notice() const {
    if (_loading) return QStringLiteral("Loading…");
    if (_error) return *_error;
    if (!networkView()) {
        if (!shownItems().empty()) return {};
        if (_tab == Tab::recent) return QStringLiteral("Nothing here yet\nGIFs you send show up here");
        return _selectedList ? QStringLiteral("This list is empty\nRight-click a favourite to add it")
                             : QStringLiteral("No favourites yet\nTap the star on any GIF to keep it here");
    }
    return _items.empty() ? QStringLiteral("No GIFs found") : QString();
}

// Copies the view's items into _shown and the grid. Run it after any change to the items, _loading
// or _error, as none of them updates the grid by itself.
void GifPickerBody::refresh() {
    QList<GridCell> cells;
    const std::vector<wire::GifItem> items = shownItems();
    _shown.clear();
    for (const wire::GifItem& item : items) _shown.insert(QString::fromStdString(item.id), item);
    for (const wire::GifItem& item : items)
        cells.append(GridCell{UnicodeEmoji{QString(), QString::fromStdString(item.title)},
                              QString::fromStdString(item.title), QString::fromStdString(item.id),
                              int(item.width), int(item.height)});
    _grid->setEmptyText(notice());
    // While loading or after an error the grid gets no cells, even if _items still holds the
    // previous results, so old GIFs do not stand beside the notice.
    _grid->setItems(_loading || _error ? QList<GridItem>{} : gridRows(cells, 2, true));
}

// Replaces the results and restarts paging at page 1. It leaves _loading and the redraw to the
// caller.
void GifPickerBody::applyFirstPage(const wire::GifPage& page) {
    _items = page.items.items();
    _page = 1;
    _hasMore = page.hasMore;
    _grid->verticalScrollBar()->setValue(0);
    // busyUntil is in seconds and the clock in milliseconds, hence the factor: 1700 is compared as
    // 1700000. The busy text is used just for an empty page; results that did arrive are shown.
    if (_items.empty() && QDateTime::currentMSecsSinceEpoch() < page.busyUntil * 1000)
        _error = QStringLiteral("GIF search is busy. Try again in a moment");
    else
        _error.reset();
}

// Loads the current view from its start. Each run takes a new generation number, and an older run
// that wakes from an await sees a different number and stops without changing anything.
QCoro::Task<void> GifPickerBody::runQuery() {
    QPointer<GifPickerBody> self(this);
    const QString q = _query;
    const quint64 generation = ++_generation;
    // A loadMore() overtaken by this query returns without clearing its flag, so it is cleared
    // here; otherwise no further page could be loaded.
    _loadingMore = false;
    if (!networkView()) {
        _loading = false;
        _error.reset();
        refresh();
        co_return;
    }
    if (!_state.gifSettings().hasSource()) {
        _loading = false;
        _error = QStringLiteral(
            "GIF search is off: add your own KLIPY API key or a GIF proxy in Settings > Network");
        refresh();
        co_return;
    }
    const QString r = rating();
    GifCatalog& catalog = _state.gifSettings().gifCatalog();
    // A page the catalogue already holds is shown at once, without the typing delay or the loading
    // notice.
    if (const auto page = catalog.peek(q, r)) {
        applyFirstPage(*page);
        _loading = false;
        refresh();
        co_return;
    }
    _loading = true;
    _error.reset();
    refresh();
    // Waits for a pause in typing. If "c", "ca" and "cat" follow within the delay and none is
    // cached, the first two runs stop after the sleep and just "cat" is requested. An empty query
    // skips the wait.
    if (!q.isEmpty()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(kSearchDelayMs));
        if (!self || generation != _generation) co_return;
    }
    try {
        auto fetching = catalog.page(q, 1, r);
        const wire::GifPage page = co_await fetching;
        // self is tested first, because reading _generation after the widget is gone would be
        // invalid.
        if (!self || generation != _generation) co_return;
        applyFirstPage(page);
        _loading = false;
        refresh();
    } catch (const std::exception& e) {
        // A late failure of an overtaken query must not replace the newer query's results with an
        // error.
        if (!self || generation != _generation) co_return;
        logs::gifUi.warning() << "query failed: " + QString::fromUtf8(e.what());
        _loading = false;
        _error = QStringLiteral("Search failed. Check your connection");
        refresh();
    }
}

// Appends the next page to the current results. It reads the generation without raising it, so it
// belongs to the running query and a new query overtakes it.
QCoro::Task<void> GifPickerBody::loadMore() {
    if (!networkView() || _loading || _loadingMore || !_hasMore || _page >= kMaxPages) co_return;
    QPointer<GifPickerBody> self(this);
    const quint64 generation = _generation;
    const int next = _page + 1;
    // Set before the await, since scrolling fires many signals and each would otherwise request
    // the same page.
    _loadingMore = true;
    try {
        auto fetching = _state.gifSettings().gifCatalog().page(_query, next, rating());
        const wire::GifPage page = co_await fetching;
        // Leaves _loadingMore alone when overtaken: by then the flag belongs to the newer query,
        // which may have its own page under way.
        if (!self || generation != _generation) co_return;
        _loadingMore = false;
        _page = next;
        _hasMore = page.hasMore && next < kMaxPages;
        // Skips GIFs already listed, as cells are found by id: with a, b and c shown, a page of c
        // and d adds just d.
        QSet<std::string> ids;
        for (const wire::GifItem& i : _items) ids.insert(i.id);
        for (const wire::GifItem& i : page.items)
            if (!ids.contains(i.id)) _items.push_back(i);
        // refresh() gives the grid a new set of cells, so the position is saved and put back to
        // keep the user's place.
        const int scroll = _grid->verticalScrollBar()->value();
        refresh();
        _grid->verticalScrollBar()->setValue(scroll);
    } catch (const std::exception&) {
        // _page is unchanged, so the next scroll near the end tries the same page again. No
        // message is shown, and the GIFs already loaded stay.
        if (self && generation == _generation) _loadingMore = false;
    }
}

// Stores the GIF through the core, then hands its token to the callback. The item is a parameter
// by value, so it lives in the coroutine and survives both refresh() and the picker's end.
QCoro::Task<void> GifPickerBody::pick(wire::GifItem item) {
    // One pick at a time: a non-empty id means a fetch is running, and further clicks are ignored
    // until it ends.
    if (!_pickingId.isEmpty()) co_return;
    QPointer<GifPickerBody> self(this);
    // Kept apart from this, because the picker may be closed during the fetch while the library
    // still has to be updated.
    AppState* state = &_state;
    _pickingId = QString::fromStdString(item.id);
    _grid->setBusyKey(_pickingId);
    try {
        auto fetching = api::gifFetchAndStore(item.id, std::optional<std::string>(item.fullUrl));
        const wire::StoredGif stored = co_await fetching;
        // Comes before the check on self, so a GIF stored after the picker was closed is still
        // noted as used, though its token is not delivered.
        state->gifLibraryProvider().noteUsed(item);
        if (!self) co_return;
        if (_onSelected)
            _onSelected(gifToken(QString::fromStdString(stored.hash), int(stored.width), int(stored.height)));
    } catch (const std::exception& e) {
        logs::gifUi.warning() << "pick failed: " + QString::fromUtf8(e.what());
        if (self) TarvexToast::show(window(), QStringLiteral("Could not add GIF"), TarvexToastType::error);
    }
    // Tested again because the callback may have closed the picker. Both success and failure come
    // through here, so the busy mark is removed and another GIF can be picked.
    if (!self) co_return;
    _pickingId.clear();
    _grid->setBusyKey({});
}

// Gives null, and builds nothing, when the context has no overlay to hold the popup; callers must
// check the result.
PickerPopup* showGifPicker(QPoint anchor, QWidget* context, AppState& state,
                           std::function<void(const QString&)> onSelected, std::optional<QString> serverId) {
    QWidget* overlay = overlayOf(context);
    if (!overlay) return nullptr;
    return new PickerPopup(overlay, anchor,
                           new GifPickerBody(state, std::move(serverId), std::move(onSelected)));
}

}  // namespace tarvex

#include "moc_gif_picker.cpp"
