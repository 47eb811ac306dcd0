/*
 * Builds the emoji picker's body with one search field and a tab per source, and opens it in a
 * popup over a given widget. Query changes re-filter the emoji, server and personal grids locally,
 * while the FFZ grid is filled by network searches. Emote changes arrive through provider
 * observers, which rebuild the grids from provider state. A pick ends in select(), which records
 * it as recent and passes its text to the callback. Network work runs in detached coroutines that
 * can outlast the widget, so they test a QPointer to it before touching members after a
 * suspension.
 */
#include "emoji_picker.h"

#include <chrono>
#include <qcoro/qcorosignal.h>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

#include "bridge/api/emotes.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "emoji_catalog.h"
#include "emoji_grid_view.h"
#include "emoji_recents.h"
#include "emote_thumbs.h"
#include "emote_upload.h"
#include "picker_chip.h"
#include "picker_popup.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/text/message_tokens.h"
#include "ui/components/edge_scroll_row.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Name "wave" with hash "ab12" gives "[e:wave:ab12]". The two-argument arg() fills both places in
// one pass, so a "%2" inside a name stays as it is. Tap handlers read this form back with
// parseEmoteToken.
QString localToken(const QString& name, const QString& hash) {
    return QStringLiteral("[e:%1:%2]").arg(name, hash);
}

// The 6 columns must agree with the 6 passed to gridRows in the refresh methods, since rows are
// cut there and laid out by these options.
EmojiGridView::Options emoteGridOptions(const QString& empty) {
    return {.columns = 6, .gap = 2, .inset = 8, .emojiSize = 21, .emoteSize = 26, .emptyText = empty};
}

// A template because server and personal emotes are separate wire types that share `name` and
// `hash`. An empty query keeps every emote, otherwise the name must contain the query as a
// substring. The input order is kept.
template <typename Emote>
QList<GridCell> emoteCells(const std::vector<Emote>& emotes, const QString& query) {
    QList<GridCell> cells;
    for (const Emote& e : emotes) {
        const QString name = QString::fromStdString(e.name);
        if (!query.isEmpty() && !name.contains(query)) continue;
        cells.append(GridCell{UnicodeEmoji{localToken(name, QString::fromStdString(e.hash)), name},
                              QStringLiteral(":%1:").arg(name)});
    }
    return cells;
}

}  // namespace

EmojiPickerBody::EmojiPickerBody(AppState& state, std::optional<QString> serverId,
                                 std::function<void(const QString&)> onSelect, QWidget* parent)
    : QWidget(parent), _state(state), _serverId(std::move(serverId)), _onSelect(std::move(onSelect)) {
    setObjectName(QStringLiteral("emojiPicker"));
    // 26 is the emote side from emoteGridOptions, multiplied by the device pixel ratio so that
    // pictures have enough pixels: at a ratio of 2, ipx gets 52. The grids below share this one
    // object, so it has to be created before them.
    _thumbs = new EmoteThumbs(state.emoteLibrary(), KitScale::ipx(26 * devicePixelRatioF()), _serverId, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The query is trimmed and lowercased before it is stored, so "  Cat " searches as "cat", and
    // typing only spaces leaves the query empty and triggers no refresh.
    _search =
        new TarvexTextField({.placeholder = QStringLiteral("Search emoji…"),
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
    // Captures by reference are fine for this helper, which runs only inside the constructor. The
    // tap handler outlives it and therefore copies `tab`.
    const auto addChip = [&](Tab tab, const QString& text) {
        auto* chip = new PickerChip(text);
        chip->setAccessibleName(text + QStringLiteral(" emotes tab"));
        connect(chip, &PickerChip::tapped, this, [this, tab] { setTab(tab); });
        tabs->layout()->addWidget(chip);
        _chips[tab] = chip;
    };
    addChip(Tab::emoji, QStringLiteral("Emoji"));
    if (_serverId) addChip(Tab::server, QStringLiteral("Server"));
    addChip(Tab::mine, QStringLiteral("Mine"));
    addChip(Tab::ffz, QStringLiteral("FFZ"));
    tabs->layout()->addStretch();
    auto* tabBox = new QWidget;
    auto* tabRow = new QVBoxLayout(tabBox);
    tabRow->setContentsMargins(8, 6, 8, 6);
    tabRow->addWidget(tabs);
    column->addWidget(tabBox);

    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, TarvexTheme::of(this).border);
    divider->setPalette(palette);
    column->addWidget(divider);

    _stack = new QStackedWidget;
    column->addWidget(_stack, 1);

    auto* emoji = new EmojiGridView(
        {.columns = 8,
         .inset = 8,
         .emptyText = EmojiCatalog::shared().isEmpty() ? QStringLiteral("Emoji data is not installed")
                                                       : QStringLiteral("No matches"),
         .removeLabel = QStringLiteral("Remove from recents")},
        _thumbs);
    // The cell's text is passed on unparsed, because a recents cell can hold an emote token as
    // well as an emoji.
    emoji->setOnSelect([this](const GridCell& cell) { select(cell.entry.emoji); });
    emoji->setOnRemove([this](const GridCell& cell) { removeRecent(cell.entry.emoji); });
    _grids[Tab::emoji] = emoji;
    _stack->addWidget(emoji);

    if (_serverId) {
        auto* server = new EmojiGridView(emoteGridOptions({}), _thumbs);
        server->setOnSelect([this](const GridCell& cell) {
            if (const auto emote = parseEmoteToken(cell.entry.emoji)) pickEmote(emote->first, emote->second);
        });
        // refreshServer takes the grid from this map without a null check, so the entry must exist
        // before the observer below can run.
        _grids[Tab::server] = server;
        _stack->addWidget(server);
        _state.emoteLibrary().serverEmotesProvider.watch(*_serverId)->observe(this, [this](const auto&) {
            refreshServer();
        });
    }

    auto* mineBox = new QWidget;
    auto* mineColumn = new QVBoxLayout(mineBox);
    mineColumn->setContentsMargins(0, 0, 0, 0);
    mineColumn->setSpacing(0);
    auto* mine = new EmojiGridView(emoteGridOptions({}), _thumbs);
    mine->setOnSelect([this](const GridCell& cell) {
        if (const auto emote = parseEmoteToken(cell.entry.emoji)) pickEmote(emote->first, emote->second);
    });
    // The token is parsed only for its name, which is what the removal call takes; the hash is not
    // needed.
    mine->setOnRemove([this](const GridCell& cell) {
        if (const auto emote = parseEmoteToken(cell.entry.emoji))
            startDetached(removePersonalEmote(emote->first));
    });
    _grids[Tab::mine] = mine;
    mineColumn->addWidget(mine, 1);
    auto* uploadLabel = new QWidget;
    auto* uploadRow = new QHBoxLayout(uploadLabel);
    uploadRow->setContentsMargins(10, 6, 10, 6);
    uploadRow->setSpacing(6);
    auto* uploadText = new QLabel(QStringLiteral("Upload emote"));
    uploadText->setFont(TarvexTypography::caption().font());
    QPalette textPalette = uploadText->palette();
    textPalette.setColor(QPalette::WindowText, TarvexTheme::of(this).textSecondary);
    uploadText->setPalette(textPalette);
    uploadRow->addWidget(uploadText);
    uploadRow->addStretch();
    auto* upload =
        new TarvexPressable(uploadLabel, {.onTap = [this] { startDetached(uploadPersonalEmote()); }});
    upload->setObjectName(QStringLiteral("uploadEmote"));
    upload->setAccessibleName(QStringLiteral("Upload a personal emote image"));
    auto* uploadBox = new QWidget;
    auto* uploadInset = new QVBoxLayout(uploadBox);
    uploadInset->setContentsMargins(8, 8, 8, 8);
    uploadInset->addWidget(upload);
    mineColumn->addWidget(uploadBox);
    _stack->addWidget(mineBox);
    // Uploads, imports and removals do not edit the grid themselves. They reload this provider,
    // and the observer redraws the tab.
    _state.emoteLibrary().personalEmotesProvider().observe(this, [this](const auto&) { refreshMine(); });

    auto* ffzBox = new QWidget;
    auto* ffzColumn = new QVBoxLayout(ffzBox);
    ffzColumn->setContentsMargins(0, 0, 0, 0);
    auto* ffz = new EmojiGridView(emoteGridOptions({}), _thumbs);
    ffz->setOnSelect([this](const GridCell& cell) {
        for (const wire::FfzEmote& e : _ffzResults)
            if (QString::fromStdString(e.name) == cell.entry.name) {
                // importFfz takes the emote by value, so its coroutine keeps its own copy even if
                // a new search replaces `_ffzResults` while the import runs.
                startDetached(importFfz(e));
                return;
            }
    });
    _grids[Tab::ffz] = ffz;
    ffzColumn->addWidget(ffz, 1);
    auto* footer = new QLabel(QStringLiteral("Emotes from FrankerFaceZ · tap to add & use"));
    footer->setAlignment(Qt::AlignCenter);
    footer->setFont(TarvexTypography::caption().withSize(10).font());
    footer->setContentsMargins(0, 0, 0, 6);
    ffzColumn->addWidget(footer);
    _stack->addWidget(ffzBox);

    // setTab returns early for the tab that is already current, so the initial chip has to be
    // marked here.
    for (auto& [tab, chip] : _chips) chip->setCurrent(tab == _tab);
    // Fills the grid at once without recents; the coroutine below fills it again when the stored
    // list has loaded.
    refreshEmoji();
    QPointer<EmojiPickerBody> self(this);
    // The lambda captures nothing and takes the pointer as a parameter. The closure object dies at
    // the end of this statement, whereas parameters are copied into the coroutine frame and
    // survive the suspension.
    [](QPointer<EmojiPickerBody> self) -> QCoro::Task<void> {
        auto loading = EmojiRecents::load();
        const QStringList list = co_await loading;
        if (!self) co_return;
        self->_recents = list;
        self->refreshEmoji();
    }(self);
}

// Null for a tab that was not built, such as Tab::server without a server id. find() is used
// because operator[] would insert a null entry and is not available in a const method.
EmojiGridView* EmojiPickerBody::grid(Tab tab) const {
    const auto it = _grids.find(tab);
    return it == _grids.end() ? nullptr : it->second;
}

PickerChip* EmojiPickerBody::chip(Tab tab) const {
    const auto it = _chips.find(tab);
    return it == _chips.end() ? nullptr : it->second;
}

void EmojiPickerBody::setTab(Tab tab) {
    // The chip test rejects the server tab when there is no server; without it, `_grids[tab]`
    // below would insert a null grid and pass it to the stack.
    if (tab == _tab || !_chips.count(tab)) return;
    _tab = tab;
    for (auto& [t, chip] : _chips) chip->setCurrent(t == tab);
    // The stack accepts only its own pages. The personal and FFZ grids sit in a box together with
    // the upload button or the footer, so their parent is the page; the other grids are pages
    // themselves.
    _stack->setCurrentWidget(tab == Tab::mine || tab == Tab::ffz ? _grids[tab]->parentWidget() : _grids[tab]);
    // The first visit starts the search. `_ffzHasResults` stays false after a failure, so coming
    // back to the tab tries again.
    if (tab == Tab::ffz && !_ffzHasResults) startDetached(runFfzSearch());
}

void EmojiPickerBody::setQuery(const QString& query) {
    if (query == _query) return;
    _query = query;
    refreshEmoji();
    refreshServer();
    refreshMine();
    if (_tab == Tab::ffz) startDetached(runFfzSearch());
}

void EmojiPickerBody::refreshEmoji() {
    _grids[Tab::emoji]->setItems(emojiGridItems(EmojiCatalog::shared(), _query, _recents));
}

void EmojiPickerBody::refreshServer() {
    // setQuery calls this in every case, and without a server there is no grid to fill.
    if (!_serverId) return;
    const auto value = _state.emoteLibrary().serverEmotesProvider.watch(*_serverId)->state();
    const std::vector<wire::ServerEmote> emotes =
        value.hasData() ? *value.value : std::vector<wire::ServerEmote>{};
    EmojiGridView* grid = _grids[Tab::server];
    // The text depends on the unfiltered list: with 12 emotes and a query that fits none it says
    // "No matches", and with no emotes at all it shows the hint.
    grid->setEmptyText(emotes.empty()
                           ? QStringLiteral("No custom emotes yet.\nAdmins add them in Server Settings.")
                           : QStringLiteral("No matches"));
    // 14 matches become rows of 6, 6 and 2.
    grid->setItems(gridRows(emoteCells(emotes, _query), 6));
}

void EmojiPickerBody::refreshMine() {
    const auto& value = _state.emoteLibrary().personalEmotesProvider().state();
    // A state with an error counts as an empty list, even if it still carries a value.
    const std::vector<wire::PersonalEmote> emotes =
        value.value && !value.hasError() ? *value.value : std::vector<wire::PersonalEmote>{};
    EmojiGridView* grid = _grids[Tab::mine];
    grid->setEmptyText(
        emotes.empty()
            ? QStringLiteral("Your personal emotes work in every\nchat. Upload one, or grab some\nfrom "
                             "the FFZ tab.")
            : QStringLiteral("No matches"));
    grid->setItems(gridRows(emoteCells(emotes, _query), 6, true));
}

// Loading outranks an error, and an error outranks an empty result. An empty string means there is
// nothing to report.
QString EmojiPickerBody::ffzNotice() const {
    if (_ffzLoading) return {};
    if (_ffzError) return *_ffzError;
    if (_ffzResults.empty()) return QStringLiteral("No emotes found");
    return {};
}

void EmojiPickerBody::refreshFfz() {
    EmojiGridView* grid = _grids[Tab::ffz];
    // Earlier results remain in `_ffzResults` during a search or after an error, so the grid is
    // emptied explicitly to let the status text show.
    if (_ffzLoading || _ffzError) {
        grid->setEmptyText(_ffzLoading ? QStringLiteral("Loading…") : *_ffzError);
        grid->setItems({});
        return;
    }
    grid->setEmptyText(QStringLiteral("No emotes found"));
    QList<GridCell> cells;
    for (const wire::FfzEmote& e : _ffzResults) {
        const QString name = QString::fromStdString(e.name);
        // The token part stays empty because a hash exists only after the import. The tap handler
        // finds the emote through the cell's name instead.
        cells.append(GridCell{UnicodeEmoji{QString(), name},
                              name + QStringLiteral(" · by ") + QString::fromStdString(e.owner)});
    }
    grid->setItems(gridRows(cells, 6));
}

void EmojiPickerBody::select(const QString& text) {
    EmojiRecents::record(text);
    if (_onSelect) _onSelect(text);
}

void EmojiPickerBody::removeRecent(const QString& text) {
    EmojiRecents::remove(text);
    _recents = EmojiRecents::current();
    refreshEmoji();
}

// Builds the outgoing token with the API rather than localToken. That call can throw, and the
// exception is caught here because it must not travel through Qt's event handling; after a failure
// nothing is recorded or sent.
void EmojiPickerBody::pickEmote(const QString& name, const QString& hash) {
    try {
        const std::string token = api::emoteToken(name.toStdString(), hash.toStdString());
        select(QString::fromStdString(token));
    } catch (const std::exception& e) {
        logs::app.warning() << "Emote token failed: " + QString::fromUtf8(e.what());
    }
}

// `name` is taken by value so that it lives in the coroutine frame until the request is done.
QCoro::Task<void> EmojiPickerBody::removePersonalEmote(QString name) {
    QPointer<EmojiPickerBody> self(this);
    try {
        auto removing = api::removePersonalEmote(name.toStdString());
        co_await removing;
        if (!self) co_return;
        _state.emoteLibrary().personalEmotesProvider().reload();
    } catch (const std::exception&) {
        if (self) TarvexToast::show(self, QStringLiteral("Could not remove emote"), TarvexToastType::error);
    }
}

QCoro::Task<void> EmojiPickerBody::uploadPersonalEmote() {
    QPointer<EmojiPickerBody> self(this);
    // State and window are fetched before the first suspension, since the picker may be gone
    // later. The reload and the error toast then work without it, provided the AppState outlives
    // the request.
    AppState* state = &_state;
    QPointer<QWidget> toastContext = window();
    try {
        auto picking = pickAndNameEmote(this);
        const std::optional<NamedEmote> named = co_await picking;
        // Nothing is added if no named emote came back or the picker was destroyed in the
        // meantime.
        if (!named || !self) co_return;
        auto adding = api::addPersonalEmote(named->name.toStdString(), named->emote.hash,
                                            named->emote.animated, std::string("upload"));
        co_await adding;
        state->emoteLibrary().personalEmotesProvider().reload();
    } catch (const std::exception& e) {
        if (toastContext)
            TarvexToast::show(toastContext, failureText(QString::fromUtf8(e.what())), TarvexToastType::error);
    }
}

QCoro::Task<void> EmojiPickerBody::runFfzSearch() {
    QPointer<EmojiPickerBody> self(this);
    const QString query = _query;
    // Each search takes a new number, and only the latest may publish its outcome. If "ca" runs as
    // 1 and "cat" as 2, a late answer or error from 1 no longer equals `_ffzGeneration` and is
    // dropped.
    const quint64 generation = ++_ffzGeneration;
    _ffzLoading = true;
    _ffzError.reset();
    refreshFfz();
    try {
        std::vector<wire::FfzEmote> results;
        if (!query.isEmpty()) {
            // Only typed queries wait; the curated list is requested immediately. The loading text
            // is already visible during the delay.
            co_await QCoro::sleepFor(std::chrono::milliseconds(kFfzDelayMs));
            if (!self) co_return;
            auto searching = api::ffzSearch(query.toStdString());
            results = (co_await searching).items();
        } else {
            auto curated = api::ffzCurated();
            results = (co_await curated).items();
            // The global list is a fallback for an empty curated list, and is not requested once
            // the picker is gone.
            if (results.empty() && self) {
                auto global = api::ffzGlobal();
                results = (co_await global).items();
            }
        }
        if (!self || generation != _ffzGeneration) co_return;
        _ffzResults = std::move(results);
        // Set for an empty result too, so a search that found nothing is not repeated on each
        // visit to the tab.
        _ffzHasResults = true;
        _ffzLoading = false;
        refreshFfz();
    } catch (const std::exception&) {
        if (!self || generation != _ffzGeneration) co_return;
        _ffzLoading = false;
        _ffzError = QStringLiteral("Search failed. Check your connection");
        refreshFfz();
    }
}

QCoro::Task<void> EmojiPickerBody::importFfz(wire::FfzEmote emote) {
    QPointer<EmojiPickerBody> self(this);
    AppState* state = &_state;
    try {
        auto importing = api::ffzImportEmote(emote.imageUrl);
        const wire::ProcessedEmote processed = co_await importing;
        QString name = emoteNameFromCatalogue(QString::fromStdString(emote.name));
        // Names left with fewer than two characters are replaced by asking the user. The image is
        // processed first because the prompt needs its hash. Cancelling or an empty answer ends
        // the import without adding the emote.
        if (name.size() < 2) {
            if (!self) co_return;
            auto asking = promptEmoteName(this, QString::fromStdString(processed.hash));
            const std::optional<QString> typed = co_await asking;
            if (!typed || typed->isEmpty()) co_return;
            name = *typed;
        }
        // The last argument records the source: id 42 gives "ffz:42", where an upload passes
        // "upload".
        auto adding = api::addPersonalEmote(name.toStdString(), processed.hash, processed.animated,
                                            "ffz:" + std::to_string(emote.id));
        co_await adding;
        state->emoteLibrary().personalEmotesProvider().reload();
        // If the picker was destroyed during the import, the emote has still been added and the
        // provider reloaded; only the pick is left out.
        if (!self) co_return;
        pickEmote(name, QString::fromStdString(processed.hash));
    } catch (const std::exception&) {
        if (self) TarvexToast::show(self, QStringLiteral("Could not import emote"), TarvexToastType::error);
    }
}

PickerPopup* showEmojiPicker(QPoint anchor, QWidget* context, AppState& state,
                             std::function<void(const QString&)> onSelect, std::optional<QString> serverId) {
    // Callers must handle null, which is returned when the context has no overlay to hold the
    // popup.
    QWidget* overlay = overlayOf(context);
    if (!overlay) return nullptr;
    // The body's callback needs the popup, but the popup is constructed from the body. The shared
    // holder starts empty and is filled after both exist; its QPointer becomes null when the popup
    // is deleted.
    auto popup = std::make_shared<QPointer<PickerPopup>>();
    auto* body = new EmojiPickerBody(state, std::move(serverId), [popup, onSelect](const QString& text) {
        // The first pick wins; the popup closes on it.
        PickerPopup* open = popup->data();
        // isClosing covers the time in which the popup still exists after a pick, for example when
        // an FFZ import finishes late.
        if (!open || open->isClosing()) return;
        open->close();
        if (onSelect) onSelect(text);
    });
    *popup = new PickerPopup(overlay, anchor, body);
    return *popup;
}

}  // namespace tarvex

#include "moc_emoji_picker.cpp"
