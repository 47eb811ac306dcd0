/*
 * Lets the user edit the two sides of their own showcase and publishes the outcome.
 * ShowcaseEditorView holds the board and rebuilds both side lists after each change; the rows and
 * lists report wishes through callbacks and don't touch the board. Games are baked in the
 * background: a bake patches its block once both the baked result and the placed block exist, and
 * a save pressed earlier waits for that. Media are kept by hash in ShowcaseAssetStash, and saving
 * sends just those the final board needs. Coroutines and dialog callbacks hold a QPointer to the
 * view and test it whenever they resume.
 */
#include "shell/people/showcase_editor_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "bridge/api/showcase.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/services/game_details.h"
#include "ui/common/frame/dialog_parts.h"
#include "shell/people/game_picker.h"
#include "shell/people/showcase_block_editors.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "ui/components/image_file_picker.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_toast.h"
#include "ui/routes/screen_registry.h"
#include "ui/user_settings/settings_io.h"

namespace tarvex {

// Gives a row its one-line description, with a fallback where the block has no text of its own. It
// must not throw, because it runs for every row in each rebuild and the data may come from a
// stored board.
QString showcaseBlockLabel(const ShowcaseBlock& block) {
    // A value of the wrong JSON type reads as missing.
    const auto read = [](const auto& getter) {
        // A getter that throws yields the default value of its own return type: an empty string
        // for a text, an empty list for the games.
        try {
            return getter();
        } catch (const std::exception&) {
            return decltype(getter())();
        }
    };
    // Takes a member-function pointer so that each string getter goes through `read` and comes
    // back as a QString.
    const auto text = [&](std::string (ShowcaseBlock::*getter)() const) {
        return QString::fromStdString(read([&] { return (block.*getter)(); }));
    };
    switch (block.type) {
        case ShowcaseBlockType::text: {
            const QString title = text(&ShowcaseBlock::textTitle);
            if (!title.isEmpty()) return title;
            const QString body = text(&ShowcaseBlock::textBody);
            return body.isEmpty() ? QStringLiteral("Text block") : body;
        }
        case ShowcaseBlockType::nowPlaying:
            return QStringLiteral("Now Playing: ") + text(&ShowcaseBlock::gameName);
        case ShowcaseBlockType::favoriteGame:
            return QStringLiteral("Favorite: ") + text(&ShowcaseBlock::gameName);
        case ShowcaseBlockType::gameShelf: {
            const QString label = text(&ShowcaseBlock::shelfLabel);
            // A shelf labelled "Backlog" with three games reads "Backlog (3 games)"; without a
            // label it is "Game Shelf (3 games)". An unreadable games list counts as 0.
            const auto games = read([&] { return block.shelfGames(); }).size();
            return (label.isEmpty() ? QStringLiteral("Game Shelf") : label) +
                   QStringLiteral(" (%1 games)").arg(games);
        }
        case ShowcaseBlockType::artwork: {
            const QString caption = text(&ShowcaseBlock::artworkCaption);
            return caption.isEmpty() ? QStringLiteral("Artwork") : QStringLiteral("Artwork: ") + caption;
        }
        case ShowcaseBlockType::unknown:
            break;
    }
    return QStringLiteral("Block from a newer version");
}

// `to` is the index the block has in the finished list, not a gap in the old one. For A, B, C with
// from 0 and to 2, removing A leaves B, C, and inserting at 2 gives B, C, A.
std::vector<ShowcaseBlock> movedShowcaseBlock(std::vector<ShowcaseBlock> blocks, int from, int to) {
    const int n = int(blocks.size());
    // A bad `from` or a move onto itself returns the list unchanged, whereas a `to` out of range
    // is clamped below to the first or last place.
    if (from < 0 || from >= n || from == to) return blocks;
    ShowcaseBlock moving = std::move(blocks[from]);
    blocks.erase(blocks.begin() + from);
    // One element has been removed, so the list now has n - 1 entries and n - 1 is its end, the
    // highest position that insert() accepts.
    blocks.insert(blocks.begin() + std::clamp(to, 0, n - 1), std::move(moving));
    return blocks;
}

// The pointer refers to storage inside the stash. A later put() or putIfAbsent() may move or
// overwrite it, so use it before adding anything.
const wire::Bytes* ShowcaseAssetStash::find(const std::string& hash) const {
    for (const auto& [held, bytes] : _entries)
        if (held == hash) return &bytes;
    return nullptr;
}

void ShowcaseAssetStash::put(const std::string& hash, wire::Bytes bytes) {
    // A known hash keeps its place and gets the new bytes. Together with putIfAbsent() this keeps
    // hashes unique, so assetsFor() can't list the same one twice.
    for (auto& [held, stored] : _entries) {
        if (held == hash) {
            stored = std::move(bytes);
            return;
        }
    }
    _entries.emplace_back(hash, std::move(bytes));
}

// For media that arrive late, such as the stored ones loaded after the editor has opened: what the
// user has added by then wins.
void ShowcaseAssetStash::putIfAbsent(const std::string& hash, wire::Bytes bytes) {
    if (!contains(hash)) _entries.emplace_back(hash, std::move(bytes));
}

bool ShowcaseAssetStash::contains(const std::string& hash) const {
    return find(hash) != nullptr;
}

// Selects what has to be sent along with `board`. The board names some media directly; logos are
// named only inside the details bytes of a game, so those bytes are read for further hashes.
wire::List<wire::ShowcaseAsset> ShowcaseAssetStash::assetsFor(const ShowcaseBoard& board) const {
    const std::vector<std::string> referenced = board.referencedAssetHashes();
    std::set<std::string> wanted(referenced.begin(), referenced.end());
    // Only the board's own references are read as details, so a logo is never scanned for more.
    for (const std::string& hash : referenced) {
        const wire::Bytes* bytes = find(hash);
        // A reference without bytes is passed over. This happens when the stored media could not
        // be loaded; the board keeps the hash and the list simply has no entry for it.
        if (!bytes) continue;
        const std::string text(bytes->items().begin(), bytes->items().end());
        for (const std::string& logo : GameDetails::logoHashesFromBytes(text)) wanted.insert(logo);
    }
    std::vector<wire::ShowcaseAsset> out;
    // Walks the stash, not the set, so the result follows the order in which the media were added.
    // Entries of removed blocks or replaced games drop out here.
    for (const auto& [hash, bytes] : _entries) {
        if (!wanted.count(hash)) continue;
        wire::ShowcaseAsset asset;
        asset.hash = hash;
        asset.bytes = bytes;
        out.push_back(std::move(asset));
    }
    return out;
}

namespace {

enum class Side { left, right };

ShowcaseBlock blockOf(ShowcaseBlockType type, OrderedJson data) {
    return {type, std::move(data), std::nullopt};
}

// Turns the shelf dialog's answer into a block. An empty label is left out of the data, while
// `games` is written as an array in any case, even with nothing in it.
ShowcaseBlock shelfBlockOf(const ShelfResult& result) {
    OrderedJson data = OrderedJson::object();
    if (!result.label.isEmpty()) data["label"] = result.label.toStdString();
    data["games"] = OrderedJson::array();
    for (const OrderedJson& game : result.games) data["games"].push_back(game);
    return blockOf(ShowcaseBlockType::gameShelf, std::move(data));
}

// Where a drag starts: pressing elsewhere on the row does not move it.
class DragHandle : public QWidget {
  public:
    // Positions are global because the handle moves along with the row it drags. Coordinates
    // relative to the handle would shift under the pointer with every step.
    std::function<void(int globalY)> onStart, onMove, onEnd;

    explicit DragHandle(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("showcaseDragHandle"));
        setCursor(Qt::OpenHandCursor);
        setFixedSize(18, 24);
        auto* icon = new KitIconView(KitIcon::dragHandle, &TarvexTheme::textMuted, 16, this);
        // Centres the 16-pixel icon in the 18 by 24 handle: (18 - 16) / 2 = 1 and (24 - 16) / 2 =
        // 4.
        icon->move(1, 4);
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        _dragging = true;
        if (onStart) onStart(int(event->globalPosition().y()));
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (_dragging && onMove) onMove(int(event->globalPosition().y()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Releasing another button during a drag doesn't end it; the row drops when the left
        // button goes up.
        if (!_dragging || event->button() != Qt::LeftButton) return;
        _dragging = false;
        if (onEnd) onEnd(int(event->globalPosition().y()));
    }

  private:
    bool _dragging = false;
};

// One row of a side: handle, the kind's icon, the label, and the edit and remove buttons.
class BlockRow : public QWidget {
  public:
    // An empty `edit` means the block can't be edited, and the row then has no pencil. `remove` is
    // expected in every case.
    BlockRow(const ShowcaseBlock& block, std::function<void()> edit, std::function<void()> remove) {
        setObjectName(QStringLiteral("showcaseBlockRow"));
        setAttribute(Qt::WA_StyledBackground, false);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(6, 4, 4, 4);
        line->setSpacing(8);
        handle = new DragHandle(this);
        line->addWidget(handle);
        line->addWidget(new KitIconView(showcaseBlockIcon(block.type), &TarvexTheme::accentText, 16));
        _label = textLabel(QString(), 13, theme.textPrimary);
        _label->setObjectName(QStringLiteral("showcaseBlockLabel"));
        // The label's text must not decide the row's width. resizeEvent() shortens the text to the
        // width the layout gives it, and the tooltip keeps the full version.
        _label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        _full = showcaseBlockLabel(block);
        _label->setText(_full);
        _label->setToolTip(_full);
        line->addWidget(_label, 1);
        if (edit) {
            auto* button = new TarvexButton(QString(), TarvexButtonVariant::ghost, std::move(edit));
            button->setIcon(KitIcon::pencil);
            button->setCompact(true);
            button->setAccessibleName(QStringLiteral("Edit block"));
            button->setObjectName(QStringLiteral("showcaseEditBlock"));
            line->addWidget(button);
        }
        auto* drop = new TarvexButton(QString(), TarvexButtonVariant::ghost, std::move(remove));
        drop->setIcon(KitIcon::trash);
        drop->setCompact(true);
        drop->setAccessibleName(QStringLiteral("Remove block"));
        drop->setObjectName(QStringLiteral("showcaseRemoveBlock"));
        line->addWidget(drop);
    }

    // Changes only the look, a lighter fill and an accent outline while dragging. Stacking order
    // and position are the side editor's business.
    void setRaised(bool raised) {
        _raised = raised;
        update();
    }

    // Public so that SideEditor can attach its drag callbacks once the row has been built.
    DragHandle* handle;

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(_raised ? QPen(theme.accent, 1) : Qt::NoPen);
        QColor fill = theme.surfaceAlt;
        if (_raised) fill = fill.lighter(125);
        p.setBrush(fill);
        // The one-pixel outline is centred on the path. Moving the path in by half a pixel keeps
        // the stroke inside the widget and on whole pixels.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radiusMd, theme.radiusMd);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // One line, cut with an ellipsis where the row is too narrow.
        _label->setText(
            _label->fontMetrics().elidedText(_full, Qt::ElideRight, std::max(0, _label->width())));
    }

  private:
    QLabel* _label;
    // The unshortened label. Each resize cuts from this text, so a row that grows wider again gets
    // back what was hidden.
    QString _full;
    bool _raised = false;
};

// How a side reports to the view. `changed` receives the complete new list of that side, `add`
// asks for a new block, and `edit` names a block by its index.
struct SideActions {
    std::function<void(std::vector<ShowcaseBlock>)> changed;
    std::function<void()> add;
    std::function<void(int)> edit;
};

// One board side: its title and count, the rows (reordered by dragging their handles) and the
// "Add Block" button.
class SideEditor : public QWidget {
  public:
    // Works on its own copy of the side's blocks and shows just that state. A change is sent out
    // through `changed`, and the view answers by building a new SideEditor, so the indexes
    // captured below fit this copy for the widget's whole life.
    SideEditor(const QString& title, std::vector<ShowcaseBlock> blocks, bool saving, SideActions actions)
        : _blocks(std::move(blocks)), _actions(std::move(actions)) {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* head = new QHBoxLayout();
        head->addWidget(textLabel(title, 11, theme.textSecondary, 700));
        QLabel* count =
            textLabel(QStringLiteral("%1/%2").arg(_blocks.size()).arg(ShowcaseBoard::kMaxBlocksPerColumn), 11,
                      theme.textMuted);
        count->setObjectName(QStringLiteral("showcaseSideCount"));
        head->addWidget(count);
        head->addStretch(1);
        column->addLayout(head);
        _list = new QWidget(this);
        auto* rows = new QVBoxLayout(_list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(4);
        if (_blocks.empty()) {
            QLabel* empty = textLabel(QStringLiteral("Empty. This side isn't shown."), 12, theme.textMuted);
            QFont font = empty->font();
            font.setItalic(true);
            empty->setFont(font);
            empty->setObjectName(QStringLiteral("showcaseSideEmpty"));
            rows->addWidget(empty);
        }
        for (int i = 0; i < int(_blocks.size()); ++i) {
            // A block of a kind this program doesn't know can be moved or removed but not edited,
            // since there is no dialog for its data.
            const bool known = _blocks[i].type != ShowcaseBlockType::unknown;
            std::function<void()> edit;
            if (known) edit = [this, i] { _actions.edit(i); };
            auto* row = new BlockRow(_blocks[i], std::move(edit), [this, i] {
                // The copy is edited, not `_blocks`: the rows still on screen belong to the old
                // list until the view replaces this widget.
                std::vector<ShowcaseBlock> next = _blocks;
                next.erase(next.begin() + i);
                _actions.changed(std::move(next));
            });
            row->handle->onStart = [this, row](int y) { startDrag(row, y); };
            row->handle->onMove = [this](int y) { moveDrag(y); };
            row->handle->onEnd = [this, i](int y) { endDrag(i, y); };
            _rows.push_back(row);
            rows->addWidget(row);
        }
        column->addWidget(_list);
        auto* add = new TarvexButton(QStringLiteral("Add Block"), TarvexButtonVariant::ghost,
                                     [this] { _actions.add(); });
        add->setIcon(KitIcon::plus);
        add->setObjectName(QStringLiteral("showcaseAddBlock"));
        add->setBusy(saving);
        // Adding is blocked while the view is saving and when the side is full. append() tests the
        // limit again, as the list may have grown while a dialog was open.
        add->setEnabled(!saving && _blocks.size() < ShowcaseBoard::kMaxBlocksPerColumn);
        column->addWidget(add, 0, Qt::AlignLeft);
    }

  private:
    // Remembers where the pointer and the row were at the press. Raising the row draws it over its
    // neighbours, as the layout keeps their places while it moves.
    void startDrag(BlockRow* row, int globalY) {
        _dragged = row;
        _pressY = globalY;
        _rowY = row->y();
        row->raise();
        row->setRaised(true);
    }
    void moveDrag(int globalY) {
        if (!_dragged) return;
        // The row follows the pointer's distance from the press: a row at 40, pressed at 300 and
        // dragged to 330, goes to 70. It may leave the list by half its height, so with a 32-pixel
        // row in a 100-pixel list the top stays between -16 and 84. That lets its middle reach
        // either edge.
        const int top = std::clamp(_rowY + globalY - _pressY, -_dragged->height() / 2,
                                   _list->height() - _dragged->height() / 2);
        _dragged->move(_dragged->x(), top);
    }
    void endDrag(int from, int globalY) {
        if (!_dragged) return;
        // Applies the release position too, so that the drop is judged by where the pointer ended
        // and not by the last move event.
        moveDrag(globalY);
        // The new place counts the other rows whose middle lies above the dropped row's middle.
        const int middle = _dragged->geometry().center().y();
        // Leaving out the dragged row makes `to` the index in the finished list, just as
        // movedShowcaseBlock() expects. Dragging the first of three rows below the middles of the
        // other two gives 2.
        int to = 0;
        for (BlockRow* other : _rows)
            if (other != _dragged && other->geometry().center().y() < middle) ++to;
        _dragged->setRaised(false);
        _dragged = nullptr;
        if (to == from) {
            // Nothing changed, so no rebuild will follow. The row was moved by hand, and the
            // layout has to be run again to put it back in its place.
            _list->layout()->invalidate();
            _list->layout()->activate();
            return;
        }
        // This leads to a rebuild that hides this widget and schedules its deletion, so it comes
        // last, after the drag state has been cleared.
        _actions.changed(movedShowcaseBlock(_blocks, from, to));
    }

    std::vector<ShowcaseBlock> _blocks;
    // The view's callbacks. They test a guarded pointer to the view before acting.
    SideActions _actions;
    QWidget* _list;
    std::vector<BlockRow*> _rows;
    BlockRow* _dragged = nullptr;
    int _pressY = 0;
    int _rowY = 0;
};

// The open editor: the board being edited, the media its blocks may refer to, and the saving flag.
class ShowcaseEditorView : public QWidget {
  public:
    // `saveButton` also sits in the dialog's button row; the view gives it its handler and its
    // busy state. `state` is kept by reference and has to outlive the editor.
    ShowcaseEditorView(AppState& state, TarvexButton* saveButton) : _state(state), _save(saveButton) {
        setObjectName(QStringLiteral("showcaseEditor"));
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        column->addWidget(
            dialogLine(QStringLiteral("Compose blocks on either side of your profile. Only what you "
                                      "put here is shown. Fill one side, both, or neither."),
                       12, theme.textSecondary));
        _sides = new QWidget(this);
        auto* sides = new QVBoxLayout(_sides);
        sides->setContentsMargins(0, 0, 0, 0);
        sides->setSpacing(16);
        column->addWidget(_sides);

        const std::string own = _state.identityProvider().state().ownId().toStdString();
        const UserProfile* profile = _state.profileProvider().find(own);
        // Without a loaded profile the board stays default-constructed, and the editor starts from
        // that.
        if (profile) _board = ShowcaseBoard::decode(profile->showcaseBoard);
        QPointer<ShowcaseEditorView> self(this);
        _save->setOnPress([self] {
            if (self) startDetached(save(self), logs::app(u"Showcase save failed: "));
        });
        rebuild();
        // Loading runs in the background, so the rows appear without waiting for the media.
        // Whatever the user adds before it finishes is protected by putIfAbsent().
        startDetached(loadAssets(self, own));
    }

    const ShowcaseBoard& board() const { return _board; }

  private:
    static QCoro::Task<void> loadAssets(QPointer<ShowcaseEditorView> self, std::string peerId) {
        try {
            auto reading = api::getShowcaseAssets(peerId);
            const auto assets = co_await reading;
            if (!self) co_return;
            for (const wire::ShowcaseAsset& asset : assets) self->_stash.putIfAbsent(asset.hash, asset.bytes);
        } catch (const std::exception&) {
            // Without the stored media the stash starts empty; only re-added media are sent.
        }
    }

    // Checks and publishes the board. It can run twice for one press: the first run stops at the
    // pending bakes, and settle() starts it again from the top, so the size limits are tested
    // against the board with its baked hashes.
    static QCoro::Task<void> save(QPointer<ShowcaseEditorView> self) {
        if (!self || self->_saving) co_return;
        // Set before any early exit below, so that a further press returns at the first line.
        // Every refusal clears it again through refuse().
        self->setSaving(true);
        if (self->_pendingBakes > 0) {
            // The save goes on once the last bake has been stashed and patched in.
            self->_saveAfterBakes = true;
            co_return;
        }
        const std::string text = self->_board.encode();
        // The length is counted in UTF-16 units, not in the bytes of the encoded text. An "é"
        // counts as 1 although it takes two bytes in UTF-8.
        if (QString::fromStdString(text).size() > qsizetype(kMaxShowcaseBoardText)) {
            self->refuse(QStringLiteral("Showcase is too large. Shorten a text block"));
            co_return;
        }
        const wire::List<wire::ShowcaseAsset> assets = self->_stash.assetsFor(self->_board);
        std::size_t total = 0;
        // Only the media the board needs are added up, so removing an artwork or a game does bring
        // the total down. A total exactly at the limit is accepted.
        for (const wire::ShowcaseAsset& asset : assets) total += asset.bytes.size();
        if (total > kMaxShowcaseAssetBytes) {
            self->refuse(QStringLiteral("Showcase images too large. Remove an artwork or game"));
            co_return;
        }
        // The route and the window are looked up before the wait, while the view is known to
        // exist. Each has its own guard, because either can go away during publishing.
        QPointer<TarvexDialogRoute> route(TarvexDialogRoute::of(self));
        QPointer<QWidget> window(self->window());
        const std::string own = self->_state.identityProvider().state().ownId().toStdString();
        try {
            auto publishing = self->_state.profileProvider().updateShowcaseBoard(own, text, assets);
            co_await publishing;
        } catch (const std::exception&) {
            // The profile holder has logged the core's reason.
            if (self) self->refuse(QStringLiteral("Couldn't save the showcase. Try again"));
            co_return;
        }
        if (!self) co_return;
        // `_saving` stays set on success, as the editor is closing. The toast goes to the window
        // because the dialog it would otherwise sit on is being closed.
        if (route) route->close(QVariant(true));
        if (window) TarvexToast::show(window, QStringLiteral("Showcase updated"), TarvexToastType::success);
    }

    // Ends a failed attempt: the controls come back first, then the reason is shown on the editor
    // itself.
    void refuse(const QString& message) {
        setSaving(false);
        TarvexToast::show(this, message, TarvexToastType::error);
    }

    // The flag reaches the screen through a rebuild, which passes it to both add buttons and to
    // the Save button. pickArtwork() uses it as well, so it means "busy" rather than just
    // "publishing".
    void setSaving(bool saving) {
        _saving = saving;
        rebuild();
    }

    std::vector<ShowcaseBlock>& list(Side side) { return side == Side::left ? _board.left : _board.right; }

    // The one way in which block lists enter the board after it has been decoded. It replaces a
    // whole side and rebuilds, so the rows can't show an older list.
    void setSide(Side side, std::vector<ShowcaseBlock> blocks) {
        _board = side == Side::left ? _board.copyWith(std::move(blocks))
                                    : _board.copyWith(std::nullopt, std::move(blocks));
        rebuild();
    }

    void append(Side side, ShowcaseBlock block) {
        std::vector<ShowcaseBlock> next = list(side);
        // A full side drops the new block without a message. The check sits here because bakes and
        // dialogs finish later than the button's own check.
        if (next.size() >= ShowcaseBoard::kMaxBlocksPerColumn) return;
        next.push_back(std::move(block));
        setSide(side, std::move(next));
    }

    // The side's list as it is now, with `block` in place of the one at `position`.
    void replace(Side side, int position, ShowcaseBlock block) {
        std::vector<ShowcaseBlock> next = list(side);
        // `position` was captured when a dialog opened. If the side has since become shorter than
        // that, the answer is discarded instead of being written past the end.
        if (position < 0 || position >= int(next.size())) return;
        next[position] = std::move(block);
        setSide(side, std::move(next));
    }

    // Throws away both side editors and makes new ones from the board and the saving flag. Rows
    // hold copies and fixed indexes, so patching them in place would leave those out of date.
    void rebuild() {
        for (QWidget* child : _sides->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // The call often comes from a button or drag handle inside these very widgets. Hiding
            // them and deferring the deletion lets that handler return before its widget is
            // destroyed.
            child->hide();
            child->deleteLater();
        }
        QPointer<ShowcaseEditorView> self(this);
        const auto sideEditor = [&](Side side, const QString& title) {
            SideActions actions{[self, side](std::vector<ShowcaseBlock> next) {
                                    if (self) self->setSide(side, std::move(next));
                                },
                                [self, side] {
                                    if (self) self->addBlockTo(side);
                                },
                                [self, side](int position) {
                                    if (self) self->editBlock(side, position);
                                }};
            auto* editor = new SideEditor(title, list(side), _saving, std::move(actions));
            editor->setObjectName(side == Side::left ? QStringLiteral("showcaseSide:left")
                                                     : QStringLiteral("showcaseSide:right"));
            _sides->layout()->addWidget(editor);
        };
        sideEditor(Side::left, QStringLiteral("LEFT BOARD"));
        sideEditor(Side::right, QStringLiteral("RIGHT BOARD"));
        _save->setBusy(_saving);
    }

    // A bake started for a picked game: its result waits here until the block it belongs to is on
    // the board (the blurb prompt may still be open), then patches that block.
    struct Bake {
        // Filled by runBake() when the baking is done.
        std::optional<BakedGame> result;
        // A copy of the block exactly as it was placed, which patchGameBlock() uses to find it
        // again. Empty before placement and once more after settling.
        std::optional<ShowcaseBlock> block;
    };

    // Counts the bake before starting it, as the coroutine runs immediately up to its first
    // suspension. The returned record is the link between that run and the later placement of the
    // block.
    std::shared_ptr<Bake> startBake(const PickedGame& game) {
        auto bake = std::make_shared<Bake>();
        ++_pendingBakes;
        startDetached(runBake(QPointer<ShowcaseEditorView>(this), game, bake),
                      logs::app(u"Showcase game bake failed: "));
        return bake;
    }

    static QCoro::Task<void> runBake(QPointer<ShowcaseEditorView> self, PickedGame game,
                                     std::shared_ptr<Bake> bake) {
        auto baking = bakeGame(std::move(game));
        BakedGame baked = co_await baking;
        if (!self) co_return;
        bake->result = std::move(baked);
        // If the blurb prompt is still open there is no block yet, and this call does nothing;
        // placeBakedBlock() then settles the bake.
        self->settle(*bake);
    }

    // Puts `block` on the board's side (appended, or at `position`) and lets the bake patch it.
    void placeBakedBlock(Side side, std::optional<int> position, ShowcaseBlock block,
                         std::shared_ptr<Bake> bake) {
        // Copied before the block is moved onto the board. The copy has to equal the placed block,
        // or the search in patchGameBlock() would not find it.
        bake->block = block;
        if (position)
            replace(side, *position, std::move(block));
        else
            append(side, std::move(block));
        settle(*bake);
    }

    // Called from both ends, after baking and after placing, in whichever order they come. The
    // first call finds one half missing and returns; the second does the work.
    void settle(Bake& bake) {
        if (!bake.result || !bake.block) return;
        // Lowered here and not when the baking ends, so a game whose blurb prompt is still open
        // counts as pending and a save waits for it too.
        --_pendingBakes;
        // Stashed whether or not the block is still on the board; assetsFor() later leaves out
        // what nothing refers to.
        for (const wire::ShowcaseAsset& asset : bake.result->allAssets()) _stash.put(asset.hash, asset.bytes);
        patchGameBlock(*bake.block, *bake.result);
        // An empty block makes any further settle() on this record return early, so one bake can't
        // be counted down twice.
        bake.block.reset();
        if (_pendingBakes == 0 && _saveAfterBakes) {
            _saveAfterBakes = false;
            // save() returns at once while the flag is set, so it is cleared for the new run,
            // which sets it again.
            _saving = false;
            startDetached(save(QPointer<ShowcaseEditorView>(this)), logs::app(u"Showcase save failed: "));
        }
    }

    // The block, found on either side as it was placed, gets the hashes of what was baked; a block
    // the user removed or replaced meanwhile is left alone.
    void patchGameBlock(const ShowcaseBlock& placed, const BakedGame& baked) {
        for (const Side side : {Side::left, Side::right}) {
            std::vector<ShowcaseBlock> next = list(side);
            // The block is found by its value and not by an index, so it can have been dragged to
            // another row during the bake and still receive its hashes.
            const auto found = std::find(next.begin(), next.end(), placed);
            if (found == next.end()) continue;
            writeBakedHashes(baked, found->data);
            setSide(side, std::move(next));
            return;
        }
    }

    // Picks a game for a now-playing or favourite-game block, bakes it and asks for the blurb of a
    // favourite; the block goes at `position` of `side`, or at its end when there is none.
    void pickGameBlock(Side side, ShowcaseBlockType kind, std::optional<int> position,
                       std::optional<std::string> currentBlurb) {
        QPointer<ShowcaseEditorView> self(this);
        showGamePickerDialog(this, [self, side, kind, position,
                                    currentBlurb](std::optional<PickedGame> game) {
            if (!self || !game) return;
            // Baking starts before the blurb prompt opens, so the work can go on while the user
            // types.
            std::shared_ptr<Bake> bake = self->startBake(*game);
            OrderedJson data = OrderedJson::object();
            writePickedGame(*game, data);
            // A now-playing block has no blurb, so it is placed right away and its bake settles
            // when the result arrives.
            if (kind == ShowcaseBlockType::nowPlaying) {
                self->placeBakedBlock(side, position, blockOf(kind, std::move(data)), bake);
                return;
            }
            promptShowcaseText(
                self, QStringLiteral("Why this game?"), QStringLiteral("A short personal blurb (optional)"),
                kMaxBlurbLength, QString::fromStdString(currentBlurb.value_or(std::string())),
                [self, side, kind, position, currentBlurb, bake,
                 data](std::optional<QString> answer) mutable {
                    if (!self) return;
                    // Dismissing keeps the blurb the block had (none for a new block).
                    const std::string blurb = answer ? answer->toStdString() : currentBlurb.value_or("");
                    // Skipping, or saving an empty field, gives an empty answer, and the block
                    // then has no `blurb` at all. That is how an existing blurb is removed.
                    if (!blurb.empty()) data["blurb"] = blurb;
                    // Reached after a dismissal as well. The game has been picked by then, and
                    // placing the block is also what allows its bake to settle and a waiting save
                    // to continue.
                    self->placeBakedBlock(side, position, blockOf(kind, std::move(data)), bake);
                });
        });
    }

    // Asks for the kind and then hands over to the dialog that fits it. Every path ends in
    // append(), so backing out before that point leaves the board untouched.
    void addBlockTo(Side side) {
        QPointer<ShowcaseEditorView> self(this);
        showBlockPicker(this, [self, side](std::optional<ShowcaseBlockType> kind) {
            if (!self || !kind) return;
            switch (*kind) {
                case ShowcaseBlockType::text:
                    showTextBlockEditor(self, std::nullopt, [self, side](std::optional<ShowcaseBlock> block) {
                        if (self && block) self->append(side, std::move(*block));
                    });
                    return;
                case ShowcaseBlockType::gameShelf:
                    showShelfEditorDialog(self, std::nullopt, [self, side](std::optional<ShelfResult> shelf) {
                        if (!self || !shelf) return;
                        // The media go into the stash before the block is added, so the board has
                        // no moment in which it names bytes the editor holds but has not stored.
                        for (const wire::ShowcaseAsset& asset : shelf->assets)
                            self->_stash.put(asset.hash, asset.bytes);
                        self->append(side, shelfBlockOf(*shelf));
                    });
                    return;
                case ShowcaseBlockType::artwork:
                    startDetached(pickArtwork(self, side), logs::app(u"Showcase artwork failed: "));
                    return;
                case ShowcaseBlockType::nowPlaying:
                case ShowcaseBlockType::favoriteGame:
                    self->pickGameBlock(side, *kind, std::nullopt, std::nullopt);
                    return;
                case ShowcaseBlockType::unknown:
                    return;
            }
        });
    }

    // Picks an image, has it processed and asks for a caption. Nothing is stashed or placed until
    // the caption prompt has closed.
    static QCoro::Task<void> pickArtwork(QPointer<ShowcaseEditorView> self, Side side) {
        if (!self) co_return;
        const std::optional<QByteArray> picked = pickImageFile(self, QStringLiteral("Choose an image"));
        // The view is tested again because the file picker hands back its answer directly, and the
        // editor may have been closed while it was open.
        if (!self || !picked || picked->isEmpty()) co_return;
        // Shows the busy state and makes save() return early, so the board can't be published in
        // the middle of the processing.
        self->setSaving(true);
        wire::ShowcaseAsset asset;
        try {
            auto processing = api::processShowcaseArtwork(toWireBytes(*picked));
            asset = co_await processing;
        } catch (const std::exception& e) {
            if (self) self->refuse(QString::fromUtf8(e.what()));
            co_return;
        }
        if (!self) co_return;
        self->setSaving(false);
        promptShowcaseText(self, QStringLiteral("Caption"), QStringLiteral("Optional caption"),
                           kMaxCaptionLength, QString(), [self, side, asset](std::optional<QString> caption) {
                               if (!self) return;
                               self->_stash.put(asset.hash, asset.bytes);
                               OrderedJson data = OrderedJson::object();
                               data["image"] = asset.hash;
                               // Dismissing the prompt and skipping it both add the artwork
                               // without a caption. When an existing artwork is edited, dismissing
                               // changes nothing instead.
                               if (caption && !caption->isEmpty()) data["caption"] = caption->toStdString();
                               self->append(side, blockOf(ShowcaseBlockType::artwork, std::move(data)));
                           });
    }

    // Opens the dialog that matches the block's kind and puts the answer in the same position.
    // Cancelling a text, shelf, caption or game dialog keeps the old block.
    void editBlock(Side side, int position) {
        if (position < 0 || position >= int(list(side).size())) return;
        // A copy, because the board's list can be replaced by a rebuild or a patch while the
        // dialog is open.
        const ShowcaseBlock block = list(side)[position];
        QPointer<ShowcaseEditorView> self(this);
        switch (block.type) {
            case ShowcaseBlockType::text:
                showTextBlockEditor(this, block, [self, side, position](std::optional<ShowcaseBlock> next) {
                    if (self && next) self->replace(side, position, std::move(*next));
                });
                return;
            case ShowcaseBlockType::gameShelf:
                showShelfEditorDialog(this, block, [self, side, position](std::optional<ShelfResult> shelf) {
                    if (!self || !shelf) return;
                    // These are the media of games added in this session of the shelf dialog. The
                    // stash already has those of the older games if loading them succeeded.
                    for (const wire::ShowcaseAsset& asset : shelf->assets)
                        self->_stash.put(asset.hash, asset.bytes);
                    self->replace(side, position, shelfBlockOf(*shelf));
                });
                return;
            case ShowcaseBlockType::artwork: {
                std::string image, caption;
                try {
                    // Editing an artwork covers its caption only. The image hash is carried over
                    // unchanged, so the stash needs no new entry.
                    image = block.artworkHash();
                    caption = block.artworkCaption();
                } catch (const std::exception&) {
                    // Values of the wrong type read as missing.
                }
                promptShowcaseText(this, QStringLiteral("Caption"), QStringLiteral("Optional caption"),
                                   kMaxCaptionLength, QString::fromStdString(caption),
                                   [self, side, position, image](std::optional<QString> answer) {
                                       if (!self || !answer) return;
                                       OrderedJson data = OrderedJson::object();
                                       data["image"] = image;
                                       // Skip or an empty field leaves `caption` out, which
                                       // removes a caption the block had.
                                       if (!answer->isEmpty()) data["caption"] = answer->toStdString();
                                       self->replace(side, position,
                                                     blockOf(ShowcaseBlockType::artwork, std::move(data)));
                                   });
                return;
            }
            case ShowcaseBlockType::nowPlaying:
                // To edit this kind is to pick its game again. The new block is baked afresh and
                // takes over the position.
                pickGameBlock(side, block.type, position, std::nullopt);
                return;
            case ShowcaseBlockType::favoriteGame: {
                std::string blurb;
                try {
                    blurb = block.gameBlurb();
                } catch (const std::exception&) {
                    // A blurb of the wrong type reads as none.
                }
                // The old blurb fills the prompt in advance and is kept if the user dismisses it
                // after choosing a game.
                pickGameBlock(side, block.type, position, blurb);
                return;
            }
            case ShowcaseBlockType::unknown:
                return;
        }
    }

    AppState& _state;
    TarvexButton* _save;
    QWidget* _sides;
    ShowcaseBoard _board;
    // Starts empty, is filled with the stored media in the background and grows with each
    // addition. Removing a block takes nothing out of it.
    ShowcaseAssetStash _stash;
    bool _saving = false;
    // Raised by startBake() and lowered by settle(); a save goes through only at zero.
    int _pendingBakes = 0;
    // Set when Save was pressed while bakes were pending. The settle() that brings the count to
    // zero reads it and clears it.
    bool _saveAfterBakes = false;
};

}  // namespace

// No result callback is passed: the view publishes the board itself and closes the route when that
// succeeds. `state` is captured by reference and must still exist when the dialog is built and
// used.
TarvexDialogRoute* showShowcaseEditorDialog(AppState& state, QWidget* context) {
    return showTarvexDialog(
        [&state](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->dismiss();
            });
            cancel->setObjectName(QStringLiteral("showcaseCancel"));
            auto* save = new TarvexButton(QStringLiteral("Save"), TarvexButtonVariant::filled);
            save->setObjectName(QStringLiteral("showcaseSave"));
            // The same button goes to the view, which attaches the save handler, and to the
            // dialog, which shows it beside Cancel.
            return new TarvexDialog(QStringLiteral("Edit Showcase"), new ShowcaseEditorView(state, save),
                                    {cancel, save});
        },
        context);
}

// Makes the editor reachable as a route. It opens over an existing widget, so a request without
// one does nothing.
void registerShowcaseEditor(ScreenRegistry& registry) {
    registry.addOpener(RouteKind::showcaseEditor,
                       [](const ScreenRoute&, ScreenContext& context, QWidget* over) {
                           if (over) showShowcaseEditorDialog(context.state, over);
                       });
}

}  // namespace tarvex
