/*
 * Runs the sticker picker: personal stickers by pack, a server's stickers, a searchable catalogue
 * and the recent ones. Typing, tab switches and provider changes lead to refresh(), which rebuilds
 * the grids from current state, so cells are not edited in place. A pick ends in emitSticker,
 * which notes the sticker as recent and hands the host a token; a catalogue item is first fetched
 * and stored to obtain its hash. Longer actions are detached coroutines that test a QPointer after
 * waiting, before they touch the picker. Catalogue queries carry a serial number, so a late answer
 * is dropped.
 */
#include "sticker_picker.h"

#include <chrono>
#include <qcoro/qcorosignal.h>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>
#include <algorithm>
#include <set>

#include "bridge/api/stickers.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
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

namespace tarvex {

namespace {

// These strings are noted as the last used tab and compared again when the next picker is built,
// and they end the grids' object names. Changing one makes a tab noted under the old string
// unrecognised.
QString tabName(StickerPickerBody::Tab tab) {
    switch (tab) {
        case StickerPickerBody::Tab::mine:
            return QStringLiteral("mine");
        case StickerPickerBody::Tab::server:
            return QStringLiteral("server");
        case StickerPickerBody::Tab::klipy:
            return QStringLiteral("klipy");
        case StickerPickerBody::Tab::recent:
            return QStringLiteral("recent");
    }
    return {};
}

// The label has no parent at this point, so its colour comes from the application's theme. A size
// of 0 keeps the size of the caption style.
QLabel* caption(const QString& text, double size = 0) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    TextStyle style = TarvexTypography::caption();
    if (size > 0) style = style.withSize(size);
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, TarvexTheme::applicationTheme().textMuted);
    label->setPalette(palette);
    return label;
}

// The third value becomes the cell's key, which picks, menus and image lookups read back. It is a
// sticker hash on every tab but the catalogue, which passes the item's id instead.
GridCell stickerCell(const QString& hash, int w, int h, const QString& label) {
    const QString tooltip = label.trimmed().isEmpty() ? QStringLiteral("Insert sticker")
                                                      : QStringLiteral("Insert sticker ") + label.trimmed();
    return GridCell{UnicodeEmoji{QString(), label}, tooltip, hash, w, h};
}

// The column count appears again as the 4 passed to gridRows in each refresh method, so the two
// have to change together.
EmojiGridView::Options stickerGridOptions() {
    return {.columns = 4, .gap = 4, .inset = 8, .emptyText = {}, .removeLabel = {}};
}

}  // namespace

// A sticker with hash ab12 that is 128 wide and 96 high gives [a:s:ab12:128:96].
QString stickerToken(const QString& hash, int w, int h) {
    return QStringLiteral("[a:s:%1:%2:%3]").arg(hash).arg(w).arg(h);
}

// Each character outside plain letters, digits, space, underscore and hyphen becomes an
// underscore: “Cats/Dogs: 1” gives “Cats_Dogs_ 1.tarvex-pack”. The fallback name is used only when
// nothing but spaces was there to begin with, since a replaced character still counts as text.
QString stickerPackFileName(const QString& pack) {
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9 _-]"));
    QString name = QString(pack).replace(outside, QStringLiteral("_")).trimmed();
    if (name.isEmpty()) name = QStringLiteral("stickers");
    return name + QStringLiteral(".tarvex-pack");
}

// With 3 added, 2 present and 1 skipped for the pack Cats this reads “Added 3 to “Cats” · 2
// already there · 1 skipped”. “Already in” needs every sticker to have been there; if nothing was
// added and some were skipped, the second sentence is used.
QString stickerImportSummary(const wire::StickerPackImportResult& r) {
    const QString pack = QString::fromStdString(r.packName);
    const QString where = pack.isEmpty() ? QStringLiteral("your stickers") : QStringLiteral("“%1”").arg(pack);
    if (r.added == 0 && r.alreadyPresent > 0 && r.skipped == 0) return QStringLiteral("Already in ") + where;
    if (r.added == 0) return QStringLiteral("Nothing could be added from that pack");
    QString text = QStringLiteral("Added %1 to %2").arg(r.added).arg(where);
    if (r.alreadyPresent > 0) text += QStringLiteral(" · %1 already there").arg(r.alreadyPresent);
    if (r.skipped > 0) text += QStringLiteral(" · %1 skipped").arg(r.skipped);
    return text;
}

// Builds the pages first, then connects the providers, then picks the starting tab and fills the
// grids. The order matters because refresh() writes to the grids, the pack row and the retry
// button, which must exist by then. The server chip and grid are created only when a server id is
// given.
StickerPickerBody::StickerPickerBody(AppState& state, std::optional<QString> serverId,
                                     std::function<void(const QString&)> onSelected, ShareFile onShareFile,
                                     QWidget* parent)
    : QWidget(parent),
      _state(state),
      _serverId(std::move(serverId)),
      _onSelected(std::move(onSelected)),
      _onShareFile(std::move(onShareFile)) {
    setObjectName(QStringLiteral("stickerPicker"));
    _thumbs = new EmoteThumbs(state.emoteLibrary(), KitScale::ipx(76 * devicePixelRatioF()), _serverId, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The query is kept trimmed and in lower case. The filters depend on this, because they lower
    // only the sticker's text before looking for the query in it.
    _search =
        new TarvexTextField({.placeholder = QStringLiteral("Search your stickers…"),
                             .onChanged = [this](const QString& text) { setQuery(text.trimmed().toLower()); },
                             .dense = true,
                             .prefixIcon = KitIcon::search,
                             .autofocus = true});
    auto* searchBox = new QWidget;
    auto* searchRow = new QVBoxLayout(searchBox);
    searchRow->setContentsMargins(8, 8, 8, 0);
    searchRow->addWidget(_search);
    column->addWidget(searchBox);

    auto* tabs = new EdgeScrollRow(QStringLiteral("items"));
    tabs->layout()->setSpacing(4);
    const auto addChip = [&](Tab tab, const QString& text) {
        auto* chip = new PickerChip(text);
        chip->setAccessibleName(text + QStringLiteral(" stickers tab"));
        connect(chip, &PickerChip::tapped, this, [this, tab] { selectTab(tab); });
        tabs->layout()->addWidget(chip);
        _chips[tab] = chip;
    };
    if (_serverId) addChip(Tab::server, QStringLiteral("Server"));
    addChip(Tab::mine, QStringLiteral("Mine"));
    addChip(Tab::klipy, QStringLiteral("KLIPY"));
    addChip(Tab::recent, QStringLiteral("Recent"));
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

    const auto makeGrid = [this](Tab tab) {
        auto* grid = new EmojiGridView(stickerGridOptions(), _thumbs);
        grid->setObjectName(QStringLiteral("stickerGrid:") + tabName(tab));
        grid->setOnSelect([this](const GridCell& cell) { pick(cell); });
        // Catalogue cells are keyed by item id, so the key is first looked for in the current
        // results and drawn from the item's still picture. A key not found there is taken as the
        // hash of a stored sticker. The results are read at the time of the call, not captured.
        grid->setImageOf([this](const GridCell& cell, QSize) {
            for (const wire::GifItem& item : _results)
                if (QString::fromStdString(item.id) == cell.key)
                    return _thumbs->imageForUrl(QString::fromStdString(item.stillUrl));
            return _thumbs->image(cell.key);
        });
        _grids[tab] = grid;
        return grid;
    };

    // Mine: the pack row (or the naming field), the grid, upload and import.
    auto* mine = new QWidget;
    auto* mineColumn = new QVBoxLayout(mine);
    mineColumn->setContentsMargins(0, 0, 0, 0);
    mineColumn->setSpacing(0);
    _packRow = new QWidget;
    _packChips = new QHBoxLayout(_packRow);
    _packChips->setContentsMargins(8, 6, 8, 0);
    _packChips->setSpacing(4);
    mineColumn->addWidget(_packRow);
    // _naming is set while the field is open, and what it holds is passed on as the old name: the
    // pack being renamed, or none for a new one. A submit that arrives when no naming is under way
    // is ignored.
    _packName =
        new TarvexTextField({.placeholder = QStringLiteral("New pack name"),
                             .onSubmitted =
                                 [this](const QString& text) {
                                     if (!_naming) return;
                                     const auto renaming = *_naming;
                                     startDetached(submitPackName(renaming, text));
                                 },
                             .dense = true,
                             .maxLength = _state.stickerLibrary().stickerLimitsProvider().maxNameLength,
                             .showCounter = false});
    _packName->setObjectName(QStringLiteral("packName"));
    _packName->hide();
    auto* nameBox = new QWidget;
    auto* nameRow = new QVBoxLayout(nameBox);
    nameRow->setContentsMargins(8, 6, 8, 0);
    nameRow->addWidget(_packName);
    mineColumn->addWidget(nameBox);
    EmojiGridView* mineGrid = makeGrid(Tab::mine);
    mineColumn->addWidget(mineGrid, 1);
    _mineButtons = new QWidget;
    auto* buttons = new QHBoxLayout(_mineButtons);
    buttons->setContentsMargins(8, 4, 8, 8);
    auto* upload = new TarvexButton(QStringLiteral("Upload"), TarvexButtonVariant::ghost,
                                    [this] { startDetached(uploadOwnSticker()); });
    upload->setObjectName(QStringLiteral("uploadSticker"));
    auto* addPack = new TarvexButton(QStringLiteral("Add pack"), TarvexButtonVariant::ghost,
                                     [this] { startDetached(importPack()); });
    addPack->setObjectName(QStringLiteral("importPack"));
    addPack->setToolTip(QStringLiteral("Add a sticker pack from a file"));
    buttons->addWidget(upload, 1);
    buttons->addWidget(addPack, 1);
    mineColumn->addWidget(_mineButtons);
    _stack->addWidget(mine);

    if (_serverId) _stack->addWidget(makeGrid(Tab::server));
    auto* klipy = new QWidget;
    auto* klipyColumn = new QVBoxLayout(klipy);
    klipyColumn->setContentsMargins(0, 0, 0, 0);
    klipyColumn->addWidget(makeGrid(Tab::klipy), 1);
    auto* retry = new TarvexButton(QStringLiteral("Retry"), TarvexButtonVariant::ghost,
                                   [this] { startDetached(runQuery()); });
    // refreshKlipy finds the button by this object name, not through a member, so the name has to
    // stay the same in both places.
    retry->setObjectName(QStringLiteral("retryStickers"));
    retry->hide();
    klipyColumn->addWidget(retry, 0, Qt::AlignHCenter);
    _klipyCaption = caption(QStringLiteral("Powered by KLIPY"), 9);
    klipyColumn->addWidget(_klipyCaption);
    _stack->addWidget(klipy);
    _stack->addWidget(makeGrid(Tab::recent));

    // A change in any of these three providers redraws the picker. This is why the methods below
    // only ask for a reload after changing stickers and do not touch the cells themselves.
    _state.stickerLibrary().personalStickersProvider().observe(this, [this](const auto&) { refresh(); });
    connect(&_state.stickerLibrary().stickerPacksProvider(), &StateHolder::changed, this,
            [this] { refresh(); });
    connect(&_state.stickerLibrary().stickerRecentsProvider(), &StateHolder::changed, this,
            [this] { refresh(); });

    // The tab the user was on last time; "server" only where there is a server.
    const std::optional<QString> last = _state.stickerLibrary().stickerLastTabProvider().state();
    // Without a remembered tab, or with a string that matches none, the picker opens on the
    // server's stickers where there is a server and on Mine otherwise. A remembered “server”
    // without a server also becomes Mine.
    Tab initial = _serverId ? Tab::server : Tab::mine;
    for (Tab t : {Tab::mine, Tab::server, Tab::klipy, Tab::recent})
        if (last && *last == tabName(t)) initial = (t == Tab::server && !_serverId) ? Tab::mine : t;
    // The starting tab is set here directly instead of through selectTab, so merely opening the
    // picker does not note a tab as used.
    _tab = initial;
    for (auto& [t, chip] : _chips) chip->setCurrent(t == _tab);
    _stack->setCurrentWidget(_tab == Tab::mine    ? mine
                             : _tab == Tab::klipy ? klipy
                                                  : static_cast<QWidget*>(_grids[_tab]));
    refresh();
    // The catalogue is asked only when its own tab is showing, so opening on another tab sends no
    // search.
    if (_tab == Tab::klipy) startDetached(runQuery());
}

// Gives null for a tab this picker does not have, which is the case for the server tab when it was
// opened without a server. The same goes for grid().
PickerChip* StickerPickerBody::chip(Tab tab) const {
    const auto it = _chips.find(tab);
    return it == _chips.end() ? nullptr : it->second;
}

EmojiGridView* StickerPickerBody::grid(Tab tab) const {
    const auto it = _grids.find(tab);
    return it == _grids.end() ? nullptr : it->second;
}

// Choosing the current tab again, or one without a chip, does nothing. An error left by an earlier
// search is cleared, so it does not show up again on coming back.
void StickerPickerBody::selectTab(Tab tab) {
    if (tab == _tab || !_chips.count(tab)) return;
    _tab = tab;
    _error.reset();
    for (auto& [t, chip] : _chips) chip->setCurrent(t == tab);
    QWidget* page = _grids[tab];
    // The Mine and catalogue grids share a page with buttons or a caption, so the stack must be
    // given the page around them. The other two grids are pages themselves.
    if (tab == Tab::mine || tab == Tab::klipy) page = page->parentWidget();
    _stack->setCurrentWidget(page);
    _state.stickerLibrary().stickerLastTabProvider().noteTab(tabName(tab));
    if (tab == Tab::klipy) {
        startDetached(runQuery());
    } else {
        // Raising the serial makes a search still under way discard its answer. That search then
        // returns without clearing _loading, so it has to be cleared here or the catalogue would
        // keep showing its loading text.
        ++_querySerial;
        _loading = false;
    }
    refresh();
}

// An unchanged query is skipped, so typing a trailing space does not start another search. The
// stored stickers are filtered at once; the catalogue is queried only while its tab is open, and
// selectTab runs the query on a later switch to it.
void StickerPickerBody::setQuery(const QString& query) {
    if (query == _query) return;
    _query = query;
    refresh();
    if (_tab == Tab::klipy) startDetached(runQuery());
}

// Hidden tabs are rebuilt too, so whichever page is shown next already reflects the current query
// and providers.
void StickerPickerBody::refresh() {
    refreshMine();
    refreshServer();
    refreshRecent();
    refreshKlipy();
}

// Joins the packs that hold stickers with those that were only declared and may still be empty;
// the set drops duplicates. The unnamed pack comes first and the rest are ordered without regard
// to case: bees, Ants, Cats and the unnamed one give unnamed, Ants, bees, Cats. Names differing
// only in case keep the set's order, because the sort is stable.
QStringList StickerPickerBody::visiblePacks() const {
    std::set<QString> packs;
    const auto& value = _state.stickerLibrary().personalStickersProvider().state();
    if (value.value)
        for (const wire::PersonalSticker& s : *value.value) packs.insert(QString::fromStdString(s.pack));
    for (const QString& p : _state.stickerLibrary().stickerPacksProvider().state()) packs.insert(p);
    QStringList out(packs.begin(), packs.end());
    std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        if (a.isEmpty() != b.isEmpty()) return a.isEmpty();
        return a.toLower() < b.toLower();
    });
    return out;
}

// The pack need not be visible yet. The name is kept, and refreshMine shows all stickers until a
// later refresh finds a pack of that name.
void StickerPickerBody::selectPack(std::optional<QString> pack) {
    _selectedPack = std::move(pack);
    refreshMine();
}

void StickerPickerBody::rebuildPackRow() {
    while (QLayoutItem* item = _packChips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList packs = visiblePacks();
    // A selection whose pack is not in the list counts as none, so “All” is marked as current.
    // refreshMine makes the same test, which keeps the marked chip and the stickers shown in step.
    const bool valid = _selectedPack && packs.contains(*_selectedPack);
    const auto addChip = [this](const QString& label, std::optional<QString> pack, bool current) {
        auto* chip = new PickerChip(label);
        chip->setObjectName(QStringLiteral("pack:") + pack.value_or(QStringLiteral("*")));
        chip->setAccessibleName(QStringLiteral("Show ") + label);
        chip->setCurrent(current);
        connect(chip, &PickerChip::tapped, this, [this, pack] { selectPack(pack); });
        // Only named packs get a menu, since renaming, sharing, saving and deleting all work on a
        // pack by its name. “All” and “Ungrouped” have none.
        if (pack && !pack->isEmpty()) {
            connect(chip, &PickerChip::secondaryClicked, this, [this, p = *pack](QPoint at) {
                QList<TarvexMenuEntry> entries{TarvexMenuSection{p}};
                entries.append(TarvexMenuItem{.label = QStringLiteral("Rename pack"),
                                              .action = [this, p] { startNaming(p); }});
                entries.append(TarvexMenuItem{.label = QStringLiteral("Share to this chat"),
                                              .action = [this, p] { startDetached(sharePackToChat(p)); }});
                entries.append(TarvexMenuItem{.label = QStringLiteral("Save pack to file…"),
                                              .action = [this, p] { startDetached(exportPack(p)); }});
                entries.append(TarvexMenuItem{.label = QStringLiteral("Delete pack"),
                                              .action = [this, p] { startDetached(deletePack(p)); },
                                              .danger = true});
                showTarvexMenu(
                    QPointF(overlayPositionOf(this, at)), [entries] { return entries; }, this);
            });
        }
        _packChips->addWidget(chip);
    };
    addChip(QStringLiteral("All"), std::nullopt, !valid);
    for (const QString& p : packs)
        addChip(p.isEmpty() ? QStringLiteral("Ungrouped") : p, p, valid && *_selectedPack == p);
    auto* plus = new PickerChip(QStringLiteral("+"));
    plus->setObjectName(QStringLiteral("newPack"));
    plus->setAccessibleName(QStringLiteral("New sticker pack"));
    connect(plus, &PickerChip::tapped, this, [this] { startNaming(std::nullopt); });
    _packChips->addWidget(plus);
    _packChips->addStretch();
}

// Puts the name field in place of the pack row; submitPackName swaps them back. A rename starts
// from the old name, a new pack from an empty field.
void StickerPickerBody::startNaming(std::optional<QString> renaming) {
    _naming = renaming;
    _packName->setText(renaming.value_or(QString()));
    _packRow->hide();
    _packName->show();
    _packName->setFocus();
    if (QWidget* editor = _packName->editor()) editor->setFocus();
}

void StickerPickerBody::refreshMine() {
    rebuildPackRow();
    const auto& value = _state.stickerLibrary().personalStickersProvider().state();
    // A failed load is treated as an empty list. The stickers are copied, so the loop below does
    // not depend on the provider's own storage.
    const std::vector<wire::PersonalSticker> all =
        value.value && !value.hasError() ? *value.value : std::vector<wire::PersonalSticker>{};
    const QStringList packs = visiblePacks();
    const std::optional<QString> pack =
        _selectedPack && packs.contains(*_selectedPack) ? _selectedPack : std::nullopt;
    QList<GridCell> cells;
    QSet<QString> seen;
    for (const wire::PersonalSticker& s : all) {
        const QString name = QString::fromStdString(s.label), packName = QString::fromStdString(s.pack);
        // The query is matched against the pack's name as well, so typing the name of a pack finds
        // its stickers even when they have no label.
        if (!_query.isEmpty() && !name.toLower().contains(_query) && !packName.toLower().contains(_query))
            continue;
        if (pack && packName != *pack) continue;
        const QString hash = QString::fromStdString(s.hash);
        // A sticker held by several packs has one entry in each. Without this check, one saved in
        // both Ants and Bees would appear twice under “All”. The first entry that passes the
        // filters supplies the label.
        if (seen.contains(hash)) continue;
        seen.insert(hash);
        cells.append(stickerCell(hash, int(s.width), int(s.height), name));
    }
    EmojiGridView* grid = _grids[Tab::mine];
    // The first hint is chosen from the whole list, not from the filtered cells, so a search
    // without matches does not tell a user with stickers that they have none.
    grid->setEmptyText(
        all.empty() ? QStringLiteral("Your stickers work in every chat.\nUpload artwork, or save some\nfrom "
                                     "the KLIPY tab.")
        : !pack     ? QStringLiteral("No matches")
                    : QStringLiteral("This pack is empty.\nUpload into it, or right-click a\nsticker to "
                                         "add it here."));
    grid->setItems(gridRows(cells, 4, true));
    // The pack is captured as it was at this refresh, while the list of packs holding the sticker
    // is worked out from the provider when the menu is asked for. Selecting another pack refreshes
    // the grid and so replaces this callback.
    grid->setMenuFor([this, pack](const GridCell& cell) {
        QList<TarvexMenuEntry> entries{
            TarvexMenuSection{cell.entry.name.isEmpty() ? QStringLiteral("Sticker") : cell.entry.name}};
        TarvexMenuItem addToPack{.label = QStringLiteral("Add to pack…")};
        const auto& stickers = _state.stickerLibrary().personalStickersProvider().state();
        std::set<QString> holding;
        if (stickers.value)
            for (const wire::PersonalSticker& s : *stickers.value)
                if (QString::fromStdString(s.hash) == cell.key)
                    holding.insert(QString::fromStdString(s.pack));
        // Packs that already hold the sticker are left out, and so is the unnamed one, so each
        // entry offers a named pack where the sticker is new.
        for (const QString& p : visiblePacks())
            if (!p.isEmpty() && !holding.count(p))
                addToPack.submenu.append(TarvexMenuItem{
                    .label = p, .action = [this, p, hash = cell.key] { startDetached(addTo(p, hash)); }});
        addToPack.submenu.append(TarvexMenuItem{.label = QStringLiteral("New pack…"),
                                                .action = [this] { startNaming(std::nullopt); }});
        entries.append(addToPack);
        if (pack && !pack->isEmpty())
            entries.append(TarvexMenuItem{
                .label = QStringLiteral("Remove from “%1”").arg(*pack),
                .action = [this, p = *pack, hash = cell.key] { startDetached(removeFrom(p, hash)); }});
        // Only the wording depends on the view; the action is the same. “Delete sticker” under
        // “All” or “Ungrouped” also removes it from every pack that holds it.
        entries.append(
            TarvexMenuItem{.label = pack && !pack->isEmpty() ? QStringLiteral("Delete everywhere")
                                                             : QStringLiteral("Delete sticker"),
                           .action = [this, hash = cell.key] { startDetached(deleteEverywhere(hash)); },
                           .danger = true});
        return entries;
    });
}

void StickerPickerBody::refreshServer() {
    // Without a server there is no server grid, and looking it up further down would put a null
    // entry into _grids.
    if (!_serverId) return;
    const auto value = _state.stickerLibrary().serverStickersProvider.watch(*_serverId)->state();
    const std::vector<wire::ServerSticker> all =
        value.hasData() ? *value.value : std::vector<wire::ServerSticker>{};
    QList<GridCell> cells;
    for (const wire::ServerSticker& s : all) {
        const QString name = QString::fromStdString(s.name);
        // Server stickers are also found by their keywords. Unlike on Mine, no hashes are filtered
        // out here, so the list is shown as the provider gives it.
        if (!_query.isEmpty() && !name.toLower().contains(_query) &&
            !QString::fromStdString(s.keywords).toLower().contains(_query))
            continue;
        cells.append(stickerCell(QString::fromStdString(s.hash), int(s.width), int(s.height), name));
    }
    EmojiGridView* grid = _grids[Tab::server];
    grid->setEmptyText(all.empty()
                           ? QStringLiteral("No server stickers yet.\nAdmins add them in Server Settings.")
                           : QStringLiteral("No matches"));
    grid->setItems(gridRows(cells, 4));
}

// The recent stickers are shown whole, in the provider's order; the search text is not applied to
// them. They are passed without a label, so their tooltip is the plain “Insert sticker”.
void StickerPickerBody::refreshRecent() {
    QList<GridCell> cells;
    for (const RecentSticker& s : _state.stickerLibrary().stickerRecentsProvider().state())
        cells.append(stickerCell(s.h, s.w, s.y, {}));
    EmojiGridView* grid = _grids[Tab::recent];
    grid->setEmptyText(QStringLiteral("Stickers you send show up here."));
    grid->setItems(gridRows(cells, 4, true));
    grid->setMenuFor([this](const GridCell& cell) {
        return QList<TarvexMenuEntry>{
            TarvexMenuSection{QStringLiteral("Sticker")},
            TarvexMenuItem{.label = QStringLiteral("Remove from recent"), .action = [this, hash = cell.key] {
                               // No redraw is asked for here, because the grid follows this
                               // provider's changed signal, connected in the constructor.
                               _state.stickerLibrary().stickerRecentsProvider().remove(hash);
                           }}};
    });
}

void StickerPickerBody::refreshKlipy() {
    EmojiGridView* grid = _grids[Tab::klipy];
    // Retry appears only for an error that another attempt can cure. When no source is set up the
    // error text is shown without the button, as the same search would end the same way.
    if (auto* retry = findChild<TarvexButton*>(QStringLiteral("retryStickers")))
        retry->setVisible(_error.has_value() && _state.gifSettings().hasSource());
    // While loading or after an error the cells are cleared and the text takes their place.
    // Loading is tested first, and the earlier results stay in _results until new ones replace
    // them.
    if (_loading || _error) {
        grid->setEmptyText(_loading ? QStringLiteral("Loading…") : *_error);
        grid->setItems({});
        return;
    }
    QList<GridCell> cells;
    for (const wire::GifItem& item : _results)
        cells.append(stickerCell(QString::fromStdString(item.id), int(item.width), int(item.height),
                                 QString::fromStdString(item.title)));
    grid->setEmptyText(QStringLiteral("No stickers found"));
    grid->setItems(gridRows(cells, 4, true));
    grid->setMenuFor([this](const GridCell& cell) {
        QList<TarvexMenuEntry> entries{
            TarvexMenuSection{cell.entry.name.isEmpty() ? QStringLiteral("Sticker") : cell.entry.name}};
        // The item is looked up when the menu is asked for. If the results have changed and the
        // cell's item is no longer among them, the menu has only its heading.
        for (const wire::GifItem& item : _results)
            if (QString::fromStdString(item.id) == cell.key)
                entries.append(
                    TarvexMenuItem{.label = QStringLiteral("Save to my stickers"),
                                   .action = [this, item] { startDetached(saveCatalogueSticker(item)); }});
        return entries;
    });
}

QString StickerPickerBody::rating() {
    QString r = _state.gifSettings().rating();
    // On a server the user's own setting is limited by whether the server is marked NSFW. While
    // that is not known it counts as not marked, so the stricter limit holds until the answer is
    // there.
    if (_serverId)
        r = clampGifRating(r, _state.serverIsNsfwProvider().watch(*_serverId)->state().value.value_or(false));
    return r;
}

// Fills the catalogue tab for the current query in one of three ways: an error when there is no
// source, a page that is already at hand, or a fetch. Each call takes a new serial first, which
// retires the calls still waiting. The query is copied, because _query can change during the
// waits.
QCoro::Task<void> StickerPickerBody::runQuery() {
    QPointer<StickerPickerBody> self(this);
    const QString q = _query;
    const quint64 serial = ++_querySerial;
    // The catalogue needs the user's own key or proxy: none comes with the program.
    if (!_state.gifSettings().hasSource()) {
        _loading = false;
        _error = QStringLiteral(
            "Sticker search is off: add your own KLIPY API key or a GIF proxy in Settings > Network");
        refreshKlipy();
        co_return;
    }
    const QString r = rating();
    GifCatalog& catalog = _state.gifSettings().stickerCatalog();
    // A page that is already available is shown at once, without the delay or the loading text.
    if (const auto page = catalog.peek(q, r)) {
        _results = page->items.items();
        _loading = false;
        _error.reset();
        refreshKlipy();
        co_return;
    }
    _loading = true;
    _error.reset();
    refreshKlipy();
    // Each change of the text starts its own call. Typing “cat” quickly starts three, and the
    // first two find a newer serial after the delay and stop, so only the last one reaches the
    // catalogue. An empty query, as when the tab is first opened, goes out without waiting.
    if (!q.isEmpty()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(kSearchDelayMs));
        // The picker may be gone after any wait, so self must be tested before the serial, which
        // is a member.
        if (!self || serial != _querySerial) co_return;
    }
    try {
        auto fetching = catalog.page(q, 1, r);
        const wire::GifPage page = co_await fetching;
        if (!self || serial != _querySerial) co_return;
        _results = page.items.items();
        _loading = false;
        refreshKlipy();
    } catch (const std::exception&) {
        // A late failure is dropped like a late answer; otherwise an old search could put its
        // error over the results of a newer one.
        if (!self || serial != _querySerial) co_return;
        _loading = false;
        _error = QStringLiteral("Search failed. Check your connection");
        refreshKlipy();
    }
}

void StickerPickerBody::pick(const GridCell& cell) {
    // While a catalogue item is being fetched, picks on every tab are ignored, so one fetch at a
    // time can end in a sent sticker.
    if (!_busyId.isEmpty()) return;
    // The results stay in memory after the user leaves the catalogue, so the tab is tested too. On
    // the other tabs the key is already a stored hash and the sticker can be sent straight away.
    for (const wire::GifItem& item : _results)
        if (_tab == Tab::klipy && QString::fromStdString(item.id) == cell.key) {
            startDetached(pickCatalogue(item));
            return;
        }
    emitSticker(cell.key, cell.w, cell.h);
}

// The item is taken by value because _results may be replaced during the fetch. The body runs up
// to its first wait before pick() returns, so _busyId is already set when a second click comes in.
QCoro::Task<void> StickerPickerBody::pickCatalogue(wire::GifItem item) {
    QPointer<StickerPickerBody> self(this);
    _busyId = QString::fromStdString(item.id);
    _grids[Tab::klipy]->setBusyKey(_busyId);
    try {
        auto fetching = api::stickerFetchAndStore(item.id, std::optional<std::string>(item.fullUrl));
        const wire::StoredGif stored = co_await fetching;
        if (!self) co_return;
        // The token uses the hash and size reported for the stored file, not the size the
        // catalogue listed.
        emitSticker(QString::fromStdString(stored.hash), int(stored.width), int(stored.height));
    } catch (const std::exception& e) {
        if (self) toast(failureText(QString::fromUtf8(e.what())));
    }
    // Success and failure both come through here, so a failed fetch does not leave the picker
    // ignoring picks. The test is repeated because the failure path can arrive after the picker is
    // gone.
    if (!self) co_return;
    _busyId.clear();
    _grids[Tab::klipy]->setBusyKey({});
}

// Stored and catalogue stickers both leave the picker through this method. The use is noted before
// the host is called, and the picker stays open.
void StickerPickerBody::emitSticker(const QString& hash, int w, int h) {
    _state.stickerLibrary().stickerRecentsProvider().noteUsed(RecentSticker{hash, w, h});
    if (_onSelected) _onSelected(stickerToken(hash, w, h));
}

void StickerPickerBody::toast(const QString& text, bool error) {
    TarvexToast::show(window(), text, error ? TarvexToastType::error : TarvexToastType::info);
}

// Only asks for a new list. When the provider changes, the observer set up in the constructor
// redraws the grids.
void StickerPickerBody::reloadPersonal() {
    _state.stickerLibrary().personalStickersProvider().reload();
}

QCoro::Task<void> StickerPickerBody::saveCatalogueSticker(wire::GifItem item) {
    QPointer<StickerPickerBody> self(this);
    // The sticker goes into the pack selected on Mine, or is left ungrouped when “All” is
    // selected. Pack and name limit are read before the first wait, so the steps after it work on
    // local values alone and the save is completed even if the picker is closed meanwhile.
    const QString pack = _selectedPack.value_or(QString());
    const int limit = _state.stickerLibrary().stickerLimitsProvider().maxNameLength;
    try {
        auto fetching = api::stickerFetchAndStore(item.id, std::optional<std::string>(item.fullUrl));
        const wire::StoredGif stored = co_await fetching;
        const QString name = QString::fromStdString(item.title).trimmed().left(limit);
        // The last argument records the origin, here the catalogue item's id after a prefix.
        // Stickers from a file carry “upload” instead.
        auto adding =
            api::addPersonalSticker(pack.toStdString(), stored.hash, name.toStdString(), stored.animated,
                                    stored.width, stored.height, "klipy:" + item.id);
        co_await adding;
        if (!self) co_return;
        reloadPersonal();
        toast(QStringLiteral("Saved to your stickers"), false);
    } catch (const std::exception& e) {
        if (self) toast(failureText(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<void> StickerPickerBody::uploadOwnSticker() {
    QPointer<StickerPickerBody> self(this);
    const std::optional<QByteArray> bytes = pickImageFile(this, QStringLiteral("Upload a sticker"));
    // A cancelled dialog and an empty file both end here without a message. The picker can also be
    // destroyed while the dialog is open, hence the test of self before any member is used.
    if (!bytes || bytes->isEmpty() || !self) co_return;
    const QString pack = _selectedPack.value_or(QString());
    try {
        auto processing =
            api::processAndStoreSticker(wire::Bytes(std::vector<std::uint8_t>(bytes->begin(), bytes->end())));
        const wire::ProcessedSticker sticker = co_await processing;
        // Unlike saving from the catalogue, an upload stops here when the picker was closed during
        // processing: the picture has been processed but is not added to a pack.
        if (!self) co_return;
        auto adding =
            api::addPersonalSticker(pack.toStdString(), sticker.hash, std::string(), sticker.animated,
                                    sticker.width, sticker.height, std::string("upload"));
        co_await adding;
        if (self) reloadPersonal();
    } catch (const std::exception& e) {
        if (self) toast(failureText(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<void> StickerPickerBody::importPack() {
    QPointer<StickerPickerBody> self(this);
    const QString path = pickFilePath(this, QStringLiteral("Add a sticker pack"),
                                      QStringLiteral("Sticker packs (*.tarvex-pack *.zip)"));
    if (path.isEmpty() || !self) co_return;
    try {
        auto importing = api::importStickerPack(path.toStdString(), std::string());
        const wire::StickerPackImportResult result = co_await importing;
        if (!self) co_return;
        reloadPersonal();
        // The reload may still be under way at this point. The pack's name is kept all the same,
        // and its stickers appear once the provider has them.
        selectPack(QString::fromStdString(result.packName));
        TarvexToast::show(window(), stickerImportSummary(result),
                          result.added > 0 ? TarvexToastType::success : TarvexToastType::info);
    } catch (const std::exception& e) {
        if (self) toast(failureText(QString::fromUtf8(e.what())));
    }
}

// The dialog is opened for saving and suggests a file name made from the pack's name, while the
// export itself is given the real name. Cancelling gives an empty path and ends the action without
// a message.
QCoro::Task<void> StickerPickerBody::exportPack(QString pack) {
    QPointer<StickerPickerBody> self(this);
    const QString path =
        pickFilePath(this, QStringLiteral("Share sticker pack"),
                     QStringLiteral("Sticker packs (*.tarvex-pack)"), true, stickerPackFileName(pack));
    if (path.isEmpty() || !self) co_return;
    try {
        auto exporting = api::exportPersonalStickerPack(pack.toStdString(), path.toStdString());
        co_await exporting;
        if (self)
            TarvexToast::show(window(), QStringLiteral("Pack saved. Send it like any other file"),
                              TarvexToastType::success);
    } catch (const std::exception& e) {
        if (self) toast(failureText(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<void> StickerPickerBody::sharePackToChat(QString pack) {
    QPointer<StickerPickerBody> self(this);
    const QString name = stickerPackFileName(pack);
    // With separators already replaced, the name stands for one file directly in the temporary
    // folder. The host is given the same name along with the path.
    const QString path = QDir::temp().filePath(name);
    try {
        auto exporting = api::exportPersonalStickerPack(pack.toStdString(), path.toStdString());
        co_await exporting;
        // The file is handed over only once the export has finished, and only if the picker is
        // still there, since the callback belongs to it.
        if (self && _onShareFile) _onShareFile(path, name);
    } catch (const std::exception& e) {
        if (self) toast(failureText(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<void> StickerPickerBody::deletePack(QString pack) {
    QPointer<StickerPickerBody> self(this);
    // visiblePacks also lists declared names, so without this step the chip would remain after the
    // stickers are gone. If the removal fails, a pack that holds stickers stays visible through
    // them.
    _state.stickerLibrary().stickerPacksProvider().forget(pack);
    try {
        auto removing = api::removePersonalStickerPack(pack.toStdString());
        co_await removing;
        if (!self) co_return;
        reloadPersonal();
        // Another pack may have been selected during the wait, and that selection is left alone.
        if (_selectedPack == pack) selectPack(std::nullopt);
    } catch (const std::exception&) {
        if (self) toast(QStringLiteral("Could not delete pack"));
    }
}

// Closes the name field first, whatever the outcome. A blank name therefore works as a cancel, and
// so does a rename to the same name once the spaces around it are trimmed.
QCoro::Task<void> StickerPickerBody::submitPackName(std::optional<QString> oldName, QString name) {
    QPointer<StickerPickerBody> self(this);
    _naming.reset();
    _packName->hide();
    _packRow->show();
    name = name.trimmed();
    if (name.isEmpty()) co_return;
    if (!oldName) {
        // A new pack is only declared in the provider, with no call to the api, and is selected so
        // that the next upload goes into it. When the name is refused the selection stays as it
        // was.
        if (_state.stickerLibrary().stickerPacksProvider().declare(name)) {
            selectPack(name);
        } else {
            toast(QStringLiteral("You already have a pack called “%1”").arg(name));
        }
        co_return;
    }
    if (*oldName == name) co_return;
    try {
        auto renaming = api::renamePersonalStickerPack(oldName->toStdString(), name.toStdString());
        co_await renaming;
        if (!self) co_return;
        // The declared name is changed only after the api call has succeeded, so a failure leaves
        // the old name in place on both sides. Without this line a declared pack would keep a chip
        // under its old name.
        _state.stickerLibrary().stickerPacksProvider().rename(*oldName, name);
        reloadPersonal();
        if (_selectedPack == *oldName) selectPack(name);
    } catch (const std::exception& e) {
        if (self) toast(failureText(QString::fromUtf8(e.what())));
    }
}

// Adds another entry for the same sticker and removes none, so it stays in the packs it was in.
QCoro::Task<void> StickerPickerBody::addTo(QString pack, QString hash) {
    QPointer<StickerPickerBody> self(this);
    wire::PersonalSticker source{std::string(), hash.toStdString(), std::string(), false, 0, 0, "upload"};
    const auto& value = _state.stickerLibrary().personalStickersProvider().state();
    // Label, size and origin are taken from an entry the sticker already has. Any of them will do
    // when it is in several packs, so the search stops at the first; the pack stored in that entry
    // is not used.
    if (value.value)
        for (const wire::PersonalSticker& s : *value.value)
            if (QString::fromStdString(s.hash) == hash) {
                source = s;
                break;
            }
    try {
        auto adding = api::addPersonalSticker(pack.toStdString(), source.hash, source.label, source.animated,
                                              source.width, source.height, source.source);
        co_await adding;
        if (!self) co_return;
        reloadPersonal();
        TarvexToast::show(window(), QStringLiteral("Added to “%1”").arg(pack), TarvexToastType::success);
    } catch (const std::exception& e) {
        if (self) toast(failureText(QString::fromUtf8(e.what())));
    }
}

// Removes the entry of this one pack; entries the sticker has in other packs are not touched.
QCoro::Task<void> StickerPickerBody::removeFrom(QString pack, QString hash) {
    QPointer<StickerPickerBody> self(this);
    try {
        auto removing = api::removePersonalSticker(pack.toStdString(), hash.toStdString());
        co_await removing;
        if (self) reloadPersonal();
    } catch (const std::exception&) {
        if (self) toast(QStringLiteral("Could not remove from pack"));
    }
}

QCoro::Task<void> StickerPickerBody::deleteEverywhere(QString hash) {
    QPointer<StickerPickerBody> self(this);
    // The packs are collected before the first wait, because a reload during the loop could
    // replace the provider's list. The unnamed pack is included, so an ungrouped entry goes as
    // well.
    std::vector<std::string> packs;
    const auto& value = _state.stickerLibrary().personalStickersProvider().state();
    if (value.value)
        for (const wire::PersonalSticker& s : *value.value)
            if (QString::fromStdString(s.hash) == hash) packs.push_back(s.pack);
    // Taken while the picker is known to exist. The loop and the reload go on after it is closed
    // and must not reach through this, so AppState has to outlive the coroutine.
    AppState* state = &_state;
    try {
        for (const std::string& pack : packs) {
            auto removing = api::removePersonalSticker(pack, hash.toStdString());
            co_await removing;
        }
        state->stickerLibrary().personalStickersProvider().reload();
    } catch (const std::exception&) {
        if (self) toast(QStringLiteral("Could not remove sticker"));
    }
}

// Opens the picker over the view that context belongs to, or returns null and creates nothing when
// there is no such view. The popup takes ownership of the body.
PickerPopup* showStickerPicker(QPoint anchor, QWidget* context, AppState& state,
                               std::function<void(const QString&)> onSelected,
                               StickerPickerBody::ShareFile onShareFile, std::optional<QString> serverId) {
    QWidget* overlay = overlayOf(context);
    if (!overlay) return nullptr;
    // The body needs a callback that closes the popup, but the popup can only be made once the
    // body exists. The shared holder is captured empty and filled afterwards; its QPointer goes
    // back to null when the popup is deleted.
    auto popup = std::make_shared<QPointer<PickerPopup>>();
    auto* body = new StickerPickerBody(state, std::move(serverId), std::move(onSelected),
                                       [popup, onShareFile](const QString& path, const QString& name) {
                                           // Sharing a pack closes the picker before the file goes
                                           // to the host. close() leaves the deletion for later,
                                           // so the body whose callback this is still exists when
                                           // the next line runs.
                                           if (PickerPopup* open = popup->data()) open->close();
                                           if (onShareFile) onShareFile(path, name);
                                       });
    *popup = new PickerPopup(overlay, anchor, body);
    return *popup;
}

}  // namespace tarvex

#include "moc_sticker_picker.cpp"
