#include "gif_picker.h"

#include <qcoro/qcorosignal.h>
#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include "bridge/api/gifs.h"
#include "core/providers/app_state.h"
#include "core/providers/base/detached_task.h"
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
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

constexpr int kLoadMoreMarginPx = 300;

QCoro::Task<void> waitMs(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(&timer, &QTimer::timeout);
}

}  // namespace

QString gifToken(const QString& hash, int w, int h) {
    return QStringLiteral("[a:g:%1:%2:%3]").arg(hash).arg(w).arg(h);
}

GifPickerBody::GifPickerBody(AppState& state, std::optional<QString> serverId,
                             std::function<void(const QString&)> onSelected, QWidget* parent)
    : QWidget(parent), _state(state), _serverId(std::move(serverId)), _onSelected(std::move(onSelected)) {
    setObjectName(QStringLiteral("gifPicker"));
    _thumbs =
        new EmoteThumbs(state.emoteLibrary(), KitScale::ipx(170 * devicePixelRatioF()), _serverId, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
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

    _grid = new EmojiGridView({.columns = 2, .gap = 4, .inset = 8, .coverImages = true, .masonry = true},
                              _thumbs);
    _grid->setObjectName(QStringLiteral("gifGrid"));
    _grid->setOnSelect([this](const GridCell& cell) {
        for (const wire::GifItem& item : shownItems())
            if (QString::fromStdString(item.id) == cell.key) {
                startDetached(pick(item));
                return;
            }
    });
    _grid->setImageOf([this](const GridCell& cell, QSize) {
        for (const wire::GifItem& item : shownItems())
            if (QString::fromStdString(item.id) == cell.key)
                return _thumbs->imageForUrl(QString::fromStdString(item.stillUrl));
        return QImage();
    });
    _grid->setMenuFor([this](const GridCell& cell) {
        QList<TarvexMenuEntry> entries{
            TarvexMenuSection{cell.entry.name.isEmpty() ? QStringLiteral("GIF") : cell.entry.name}};
        for (const wire::GifItem& item : shownItems()) {
            if (QString::fromStdString(item.id) != cell.key) continue;
            const bool favourite = _state.gifLibraryProvider().state().isFavorite(cell.key);
            entries.append(TarvexMenuItem{
                .label = favourite ? QStringLiteral("Remove from favourites")
                                   : QStringLiteral("Add to favourites"),
                .action = [this, item] {
                    if (!_state.gifLibraryProvider().toggleFavorite(item) &&
                        !_state.gifLibraryProvider().state().isFavorite(QString::fromStdString(item.id)))
                        refresh();
                }});
            if (!networkView() && _tab == Tab::recent)
                entries.append(TarvexMenuItem{
                    .label = QStringLiteral("Remove from recent"),
                    .action = [this, id = cell.key] { _state.gifLibraryProvider().removeRecent(id); }});
        }
        return entries;
    });
    connect(_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const int extent = _grid->verticalScrollBar()->maximum();
        if (extent > 0 && value > extent - kLoadMoreMarginPx) startDetached(loadMore());
    });
    column->addWidget(_grid, 1);
    auto* footer = new QLabel(QStringLiteral("Powered by KLIPY"));
    footer->setAlignment(Qt::AlignCenter);
    footer->setFont(TarvexTypography::caption().withSize(10).font());
    footer->setContentsMargins(0, 6, 0, 6);
    column->addWidget(footer);

    connect(&_state.gifLibraryProvider(), &StateHolder::changed, this, [this] {
        if (!networkView()) refresh();
    });
    for (auto& [t, chip] : _chips) chip->setCurrent(t == _tab);
    startDetached(runQuery());
}

PickerChip* GifPickerBody::chip(Tab tab) const {
    const auto it = _chips.find(tab);
    return it == _chips.end() ? nullptr : it->second;
}

void GifPickerBody::selectTab(Tab tab) {
    if (tab == _tab && _query.isEmpty()) return;
    _tab = tab;
    for (auto& [t, chip] : _chips) chip->setCurrent(t == tab);
    _grid->verticalScrollBar()->setValue(0);
    if (!_query.isEmpty()) {
        _search->setText({});  // its listener runs the query
        if (!_query.isEmpty()) setQuery({});
        return;
    }
    startDetached(runQuery());
}

void GifPickerBody::setQuery(const QString& query) {
    if (query == _query) return;
    _query = query;
    for (auto& [t, chip] : _chips) chip->setCurrent(_query.isEmpty() && t == _tab);
    startDetached(runQuery());
}

QString GifPickerBody::rating() {
    QString r = _state.gifSettings().rating();
    if (_serverId)
        r = clampGifRating(r, _state.serverIsNsfwProvider().watch(*_serverId)->state().value.value_or(false));
    return r;
}

std::vector<wire::GifItem> GifPickerBody::shownItems() const {
    if (networkView()) return _items;
    const GifLibrary& lib = _state.gifLibraryProvider().state();
    const QString base = _state.gifSettings().proxyUrl();
    std::vector<wire::GifItem> out;
    for (const SavedGif& g : _tab == Tab::favorites ? lib.visibleFavorites() : lib.visibleRecents())
        out.push_back(g.toItem(base));
    return out;
}

QString GifPickerBody::notice() const {
    if (_loading) return QStringLiteral("Loading…");
    if (_error) return *_error;
    if (!networkView()) {
        if (!shownItems().empty()) return {};
        return _tab == Tab::favorites ? QStringLiteral("Star GIFs to keep them here.")
                                      : QStringLiteral("GIFs you send show up here.");
    }
    return _items.empty() ? QStringLiteral("No GIFs found") : QString();
}

void GifPickerBody::refresh() {
    QList<GridCell> cells;
    for (const wire::GifItem& item : shownItems())
        cells.append(GridCell{UnicodeEmoji{QString(), QString::fromStdString(item.title)},
                              QString::fromStdString(item.title), QString::fromStdString(item.id),
                              int(item.width), int(item.height)});
    _grid->setEmptyText(notice());
    _grid->setItems(_loading || _error ? QList<GridItem>{} : gridRows(cells, 2, true));
}

void GifPickerBody::applyFirstPage(const wire::GifPage& page) {
    _items = page.items.items();
    _page = 1;
    _hasMore = page.hasMore;
    _grid->verticalScrollBar()->setValue(0);
    if (_items.empty() && QDateTime::currentMSecsSinceEpoch() < page.busyUntil * 1000)
        _error = QStringLiteral("GIF search is busy. Try again in a moment");
    else
        _error.reset();
}

QCoro::Task<void> GifPickerBody::runQuery() {
    QPointer<GifPickerBody> self(this);
    const QString q = _query;
    const quint64 generation = ++_generation;
    _loadingMore = false;
    if (!networkView()) {
        _loading = false;
        _error.reset();
        refresh();
        co_return;
    }
    if (!_state.gifSettings().hasSource()) {
        _loading = false;
        _error =
            QStringLiteral("GIF search needs your own KLIPY API key or a GIF proxy: add one in Settings");
        refresh();
        co_return;
    }
    const QString r = rating();
    GifCatalog& catalog = _state.gifSettings().gifCatalog();
    if (const auto page = catalog.peek(q, r)) {
        applyFirstPage(*page);
        _loading = false;
        refresh();
        co_return;
    }
    _loading = true;
    _error.reset();
    refresh();
    if (!q.isEmpty()) {
        co_await waitMs(kSearchDelayMs);
        if (!self || generation != _generation) co_return;
    }
    try {
        auto fetching = catalog.page(q, 1, r);
        const wire::GifPage page = co_await fetching;
        if (!self || generation != _generation) co_return;
        applyFirstPage(page);
        _loading = false;
        refresh();
    } catch (const std::exception& e) {
        if (!self || generation != _generation) co_return;
        logs::gifUi.warning() << "query failed: " + QString::fromUtf8(e.what());
        _loading = false;
        _error = QStringLiteral("Search failed. Check your connection");
        refresh();
    }
}

QCoro::Task<void> GifPickerBody::loadMore() {
    if (!networkView() || _loading || _loadingMore || !_hasMore || _page >= kMaxPages) co_return;
    QPointer<GifPickerBody> self(this);
    const quint64 generation = _generation;
    const int next = _page + 1;
    _loadingMore = true;
    try {
        auto fetching = _state.gifSettings().gifCatalog().page(_query, next, rating());
        const wire::GifPage page = co_await fetching;
        if (!self || generation != _generation) co_return;
        _loadingMore = false;
        _page = next;
        _hasMore = page.hasMore && next < kMaxPages;
        QSet<std::string> ids;
        for (const wire::GifItem& i : _items) ids.insert(i.id);
        for (const wire::GifItem& i : page.items)
            if (!ids.contains(i.id)) _items.push_back(i);
        const int scroll = _grid->verticalScrollBar()->value();
        refresh();
        _grid->verticalScrollBar()->setValue(scroll);
    } catch (const std::exception&) {
        if (self && generation == _generation) _loadingMore = false;
    }
}

QCoro::Task<void> GifPickerBody::pick(wire::GifItem item) {
    if (!_pickingId.isEmpty()) co_return;
    QPointer<GifPickerBody> self(this);
    AppState* state = &_state;
    _pickingId = QString::fromStdString(item.id);
    _grid->setBusyKey(_pickingId);
    try {
        auto fetching = api::gifFetchAndStore(item.id, std::optional<std::string>(item.fullUrl));
        const wire::StoredGif stored = co_await fetching;
        state->gifLibraryProvider().noteUsed(item);
        if (!self) co_return;
        if (_onSelected)
            _onSelected(gifToken(QString::fromStdString(stored.hash), int(stored.width), int(stored.height)));
    } catch (const std::exception& e) {
        logs::gifUi.warning() << "pick failed: " + QString::fromUtf8(e.what());
        if (self) TarvexToast::show(window(), QStringLiteral("Could not add GIF"), TarvexToastType::error);
    }
    if (!self) co_return;
    _pickingId.clear();
    _grid->setBusyKey({});
}

PickerPopup* showGifPicker(QPoint anchor, QWidget* context, AppState& state,
                           std::function<void(const QString&)> onSelected, std::optional<QString> serverId) {
    QWidget* overlay = overlayOf(context);
    if (!overlay) return nullptr;
    return new PickerPopup(overlay, anchor,
                           new GifPickerBody(state, std::move(serverId), std::move(onSelected)));
}

}  // namespace tarvex
