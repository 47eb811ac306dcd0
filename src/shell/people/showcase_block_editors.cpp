/*
 * Turns a few questions to the user into values for a `done` callback, which gets nullopt when the
 * dialog is dismissed. Small answers, such as a kind or a short text, travel inside the QVariant
 * that closes the route. Larger ones are written to a shared optional just before the route closes
 * with a bare `true`, and the closing callback reads them from there. The shelf editor also runs
 * background work: each picked game is listed at once while its bake fills in the same JSON map
 * later, and saving waits until the bakes have finished. Button handlers hold QPointers, since a
 * route or view can be gone when they run.
 */
#include "shell/people/showcase_block_editors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "app/detached_task.h"
#include "ui/common/frame/dialog_parts.h"
#include "shell/people/game_picker.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

namespace {

// One row of the block picker. The texts are string literals, so the bare pointers stay valid for
// the whole run; they are read as UTF-8.
struct PickerOption {
    ShowcaseBlockType type;
    const char* title;
    const char* description;
};

// The array order is the order on screen. `unknown` has no entry, so the user can't create such a
// block. A new kind needs a row here, an icon in showcaseBlockIcon and a case in the showcase
// editor's addBlockTo.
const PickerOption kPickerOptions[] = {
    {ShowcaseBlockType::nowPlaying, "Now Playing",
     "One game, present tense. Set by you, never auto-detected"},
    {ShowcaseBlockType::favoriteGame, "Favorite Game", "A big cover with your personal blurb"},
    {ShowcaseBlockType::gameShelf, "Game Shelf", "A cover grid: backlog, all-time favorites, whatever"},
    {ShowcaseBlockType::artwork, "Artwork / GIF", "An image of your choosing"},
    {ShowcaseBlockType::text, "Text", "Free-form: bold, italic, code, spoilers, links"},
};

// A label that a layout may make narrower than its text. The ignored horizontal policy and the
// zero minimum width stop a long game name or description from forcing the whole dialog wider.
QLabel* elided(const QString& text, double size, const QColor& color, int weight = 400) {
    QLabel* label = textLabel(text, size, color, weight);
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// Strips white space at both ends and converts to UTF-8, the form the block's JSON stores. "  Hi "
// becomes "Hi", and a text of blanks alone becomes the empty string, which the text block editor
// tests for.
std::string trimmedUtf8(const QString& text) {
    return text.trimmed().toStdString();
}

// The shelf editor's content: the label field, the game rows and the add button, rebuilt on
// every change of the games. Each added game's bake patches its own map, even when the row was
// removed meanwhile; the media it produced are collected either way.
class ShelfEditorView : public QWidget {
  public:
    // `save` is the dialog's own button, passed in so that refresh() can enable or disable it as
    // games come and go. The constructor ends with refresh(), so the button must exist before the
    // view does.
    ShelfEditorView(const std::optional<ShowcaseBlock>& existing, TarvexButton* save) : _save(save) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        _label =
            new TarvexTextField({.placeholder = QStringLiteral("Shelf label (e.g. \"Backlog\", optional)"),
                                 .maxLength = kMaxShelfLabelLength});
        _label->setObjectName(QStringLiteral("shelfLabel"));
        column->addWidget(_label);
        _rows = new QWidget(this);
        new QVBoxLayout(_rows);
        _rows->layout()->setContentsMargins(0, 0, 0, 0);
        _rows->layout()->setSpacing(4);
        column->addWidget(_rows);
        QPointer<ShelfEditorView> self(this);
        // The button starts without a label because its text holds the game count; refresh() sets
        // it.
        _add = new TarvexButton(QString(), TarvexButtonVariant::ghost, [self] {
            if (self) self->addGame();
        });
        _add->setIcon(KitIcon::plus);
        _add->setObjectName(QStringLiteral("shelfAddGame"));
        column->addWidget(_add, 0, Qt::AlignLeft);
        if (existing) {
            try {
                _label->setText(QString::fromStdString(existing->shelfLabel()));
                // Every game gets a map of its own behind a shared pointer, the same form that
                // newly picked games have. Games taken from an existing block start no bake and so
                // don't hold up a save.
                for (OrderedJson& game : existing->shelfGames())
                    _games.push_back(std::make_shared<OrderedJson>(std::move(game)));
            } catch (const std::exception&) {
                // A label or games list of the wrong type starts the shelf afresh.
            }
        }
        refresh();
    }

    // Copies the maps as they are at the moment of the call. Hashes from a bake that is still
    // running would be missing, which is why the dialog calls this through saveWhenSettled().
    ShelfResult result() const {
        ShelfResult out{_label->text().trimmed(), {}, _assets};
        for (const auto& game : _games) out.games.push_back(*game);
        return out;
    }
    // A shelf needs at least one game. Once a save is waiting, `_busy` makes this false, so a
    // second press can't queue another `finish` over the first.
    bool canSave() const { return !_games.empty() && !_busy; }

    // Runs `finish` once every bake started here has completed (at once when none runs).
    void saveWhenSettled(std::function<void()> finish) {
        if (!canSave()) return;
        if (_pendingBakes == 0) return finish();
        // From here the last bake to end runs `_finish`. With two bakes running, the first brings
        // the count from 2 to 1 and does nothing more; the second brings it to 0 and completes the
        // save.
        _busy = true;
        _finish = std::move(finish);
        _save->setBusy(true);
    }

  private:
    void addGame() {
        QPointer<ShelfEditorView> self(this);
        showGamePickerDialog(this, [self](std::optional<PickedGame> game) {
            // The limit is tested again when the answer arrives, because the add button's state
            // only reflects the count at its last refresh. A cancelled picker leaves the shelf as
            // it was.
            if (!self || !game || int(self->_games.size()) >= kMaxShelfGames) return;
            // The map is shared by the row list and the running bake. If the row is removed first,
            // the coroutine's pointer keeps the map alive, so its later write still has a valid
            // target.
            auto map = std::make_shared<OrderedJson>(OrderedJson::object());
            writePickedGame(*game, *map);
            self->_games.push_back(map);
            // Counted before the bake starts. The coroutine runs straight away up to its first
            // suspension, so counting afterwards could let it decrement a counter that had not
            // been raised yet.
            ++self->_pendingBakes;
            self->refresh();
            startDetached(bakeInto(self, *game, map), logs::app(u"Shelf game bake failed: "));
        });
    }

    // Static, with its arguments by value, so that the coroutine frame owns what it uses after the
    // wait. A member function would resume with a bare `this`, which dangles once the dialog has
    // been closed.
    static QCoro::Task<void> bakeInto(QPointer<ShelfEditorView> self, PickedGame game,
                                      std::shared_ptr<OrderedJson> map) {
        auto baking = bakeGame(std::move(game));
        const BakedGame baked = co_await baking;
        // The dialog was closed during the bake: there is no shelf left to patch, and the result
        // is dropped.
        if (!self) co_return;
        --self->_pendingBakes;
        writeBakedHashes(baked, *map);
        // Logos come only with the details that name them.
        const std::vector<wire::ShowcaseAsset> media = baked.allAssets();
        // Media are collected without checking whether the game is still listed. A surplus entry
        // does no harm to the saved board, as ShowcaseAssetStash::assetsFor later leaves out what
        // the board doesn't refer to.
        self->_assets.insert(self->_assets.end(), media.begin(), media.end());
        if (self->_pendingBakes == 0 && self->_finish) {
            // Moved to a local first: `finish` closes the dialog, and the callable has to survive
            // its own call even if this view and its members go away with the route.
            auto finish = std::move(self->_finish);
            finish();
        }
    }

    // Rebuilds the rows from `_games` and brings both buttons in line with the count. Whatever
    // changes the list must call this afterwards, because the row handlers remember indexes.
    void refresh() {
        for (QWidget* child : _rows->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Hidden at once so the old rows vanish and take no room in the layout. Deletion is
            // deferred because this may be running inside the click handler of one of these rows'
            // own remove buttons.
            child->hide();
            child->deleteLater();
        }
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        QPointer<ShelfEditorView> self(this);
        for (int i = 0; i < int(_games.size()); ++i) {
            auto* row = new QWidget(_rows);
            row->setObjectName(QStringLiteral("shelfGame"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(4, 2, 0, 2);
            line->setSpacing(8);
            line->addWidget(new KitIconView(KitIcon::gamepad, &TarvexTheme::textSecondary, 16));
            const OrderedJson& game = *_games[i];
            // The name may come from a stored block, so a missing or non-text value is shown as an
            // empty label instead of raising a JSON type error.
            const auto name = game.find("name");
            line->addWidget(elided(name != game.end() && name->is_string()
                                       ? QString::fromStdString(name->get<std::string>())
                                       : QString(),
                                   13, theme.textPrimary),
                            1);
            // The captured index matches the list as it stands in this refresh. Each removal
            // rebuilds the rows, so the next press uses fresh numbers; the range test covers a
            // press on a row that is already out of date.
            auto* remove = new TarvexButton(QString(), TarvexButtonVariant::ghost, [self, i] {
                if (!self || i >= int(self->_games.size())) return;
                self->_games.erase(self->_games.begin() + i);
                self->refresh();
            });
            remove->setIcon(KitIcon::close);
            remove->setCompact(true);
            remove->setAccessibleName(QStringLiteral("Remove game"));
            remove->setObjectName(QStringLiteral("shelfRemoveGame"));
            line->addWidget(remove);
            _rows->layout()->addWidget(row);
        }
        // With three games the button reads "Add Game (3/8)". At eight it is disabled until a row
        // is removed.
        _add->setLabel(QStringLiteral("Add Game (%1/%2)").arg(_games.size()).arg(kMaxShelfGames));
        _add->setEnabled(int(_games.size()) < kMaxShelfGames);
        _save->setEnabled(canSave());
    }

    TarvexButton* _save;
    TarvexTextField* _label;
    QWidget* _rows;
    TarvexButton* _add;
    // In shelf order. The entries are pointers so that a bake can reach its map after the vector
    // has grown or lost elements.
    std::vector<std::shared_ptr<OrderedJson>> _games;
    std::vector<wire::ShowcaseAsset> _assets;
    // Bakes started by addGame() and not yet finished, including those whose row has been removed.
    int _pendingBakes = 0;
    bool _busy = false;
    // Set only while a save waits for bakes; otherwise empty, which bakeInto() takes to mean that
    // there is nothing to complete.
    std::function<void()> _finish;
};

}  // namespace

// There is no `default`, so a compiler that checks enum switches can point out a kind added later.
// `unknown` leaves the switch and gets the puzzle piece.
KitIcon showcaseBlockIcon(ShowcaseBlockType type) {
    switch (type) {
        case ShowcaseBlockType::text:
            return KitIcon::textLines;
        case ShowcaseBlockType::nowPlaying:
            return KitIcon::gamepad;
        case ShowcaseBlockType::favoriteGame:
            return KitIcon::star;
        case ShowcaseBlockType::gameShelf:
            return KitIcon::shelf;
        case ShowcaseBlockType::artwork:
            return KitIcon::image;
        case ShowcaseBlockType::unknown:
            break;
    }
    return KitIcon::puzzle;
}

TarvexDialogRoute* showBlockPicker(QWidget* context,
                                   std::function<void(std::optional<ShowcaseBlockType>)> done) {
    return showTarvexDialog(
        [](TarvexDialogRoute* route) {
            // The handlers below outlive this builder function and may run when the route no
            // longer exists, so they go through a guarded pointer.
            QPointer<TarvexDialogRoute> guard(route);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* list = new QWidget();
            auto* column = new QVBoxLayout(list);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(4);
            for (const PickerOption& option : kPickerOptions) {
                auto* inside = new QWidget();
                auto* line = new QHBoxLayout(inside);
                line->setContentsMargins(0, 0, 0, 0);
                line->setSpacing(12);
                line->addWidget(
                    new KitIconView(showcaseBlockIcon(option.type), &TarvexTheme::accentText, 20));
                auto* texts = new QVBoxLayout();
                texts->setSpacing(2);
                texts->addWidget(elided(QString::fromUtf8(option.title), 14, theme.textPrimary, 600));
                texts->addWidget(elided(QString::fromUtf8(option.description), 12, theme.textSecondary));
                line->addLayout(texts, 1);
                // The kind travels as an int, which QVariant holds without the enum being
                // registered as a metatype. The closing callback casts it back.
                const int kind = int(option.type);
                auto* row = new TarvexPressable(inside, {.onTap =
                                                             [guard, kind] {
                                                                 if (guard) guard->close(QVariant(kind));
                                                             },
                                                         .cornerRadius = theme.radiusMd,
                                                         .padding = QMargins(10, 8, 10, 8),
                                                         .semanticLabel = QString::fromUtf8(option.title)});
                row->setObjectName(QStringLiteral("blockKind:") +
                                   QString::fromStdString(wireIdOf(option.type)));
                column->addWidget(row);
            }
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->dismiss();
            });
            return new TarvexDialog(QStringLiteral("Add Block"), list, {cancel});
        },
        context,
        [done = std::move(done)](std::optional<QVariant> answer) {
            if (!answer) return done(std::nullopt);
            done(static_cast<ShowcaseBlockType>(answer->toInt()));
        });
}

// "Skip" and dismissal are kept apart on purpose: skipping closes with an empty string, dismissing
// gives nullopt. Callers depend on that difference, for instance to clear a favourite's blurb on
// one and keep it on the other.
TarvexDialogRoute* promptShowcaseText(QWidget* context, const QString& title, const QString& placeholder,
                                      int maxLength, const QString& initial,
                                      std::function<void(std::optional<QString>)> done) {
    return showTarvexDialog(
        [title, placeholder, maxLength, initial](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            // The field takes `save` as its Enter handler, yet `save` has to read the field. The
            // shared, initially empty pointer breaks that circle: the handler is built first and
            // the pointer is filled in once the field exists.
            auto field = std::make_shared<QPointer<TarvexTextField>>();
            const auto save = [guard, field] {
                if (guard && *field) guard->close(QVariant((*field)->text().trimmed()));
            };
            auto* input = new TarvexTextField({.placeholder = placeholder,
                                               .onSubmitted = [save](const QString&) { save(); },
                                               .autofocus = true,
                                               .maxLength = maxLength});
            input->setText(initial);
            input->setObjectName(QStringLiteral("showcasePrompt"));
            *field = input;
            auto* skip = new TarvexButton(QStringLiteral("Skip"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant(QString()));
            });
            skip->setObjectName(QStringLiteral("promptSkip"));
            auto* ok = new TarvexButton(QStringLiteral("Save"), TarvexButtonVariant::filled, save);
            ok->setObjectName(QStringLiteral("promptSave"));
            return new TarvexDialog(title, dialogColumn({input}), {skip, ok});
        },
        context,
        [done = std::move(done)](std::optional<QVariant> answer) {
            if (!answer) return done(std::nullopt);
            done(answer->toString());
        });
}

TarvexDialogRoute* showTextBlockEditor(QWidget* context, const std::optional<ShowcaseBlock>& existing,
                                       std::function<void(std::optional<ShowcaseBlock>)> done) {
    // Carries the finished block from the save handler to the closing callback, past the route,
    // whose own answer is just a flag. Both lambdas share ownership, so it lives as long as either
    // does.
    auto result = std::make_shared<std::optional<ShowcaseBlock>>();
    return showTarvexDialog(
        [existing, result](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            // A new block starts with the cursor in the title. When editing, no field asks for
            // focus.
            auto* title = new TarvexTextField({.placeholder = QStringLiteral("Title (optional)"),
                                               .autofocus = !existing,
                                               .maxLength = kMaxTextTitleLength});
            title->setObjectName(QStringLiteral("textBlockTitle"));
            auto* body = new TarvexTextField({.placeholder = QStringLiteral("Write something…"),
                                              .maxLines = 6,
                                              .maxLength = kMaxTextBodyLength});
            body->setObjectName(QStringLiteral("textBlockBody"));
            if (existing) {
                try {
                    title->setText(QString::fromStdString(existing->textTitle()));
                    body->setText(QString::fromStdString(existing->textBody()));
                } catch (const std::exception&) {
                    // A title or body of the wrong type starts empty.
                }
            }
            QLabel* hint =
                dialogLine(QStringLiteral("Supports **bold**, *italic*, `code`, ||spoilers|| and links."), 11,
                           theme.textMuted);
            // Plain text keeps the label from interpreting its content as rich text, so the
            // markers appear literally, as the user has to type them.
            hint->setTextFormat(Qt::PlainText);
            QPointer<TarvexTextField> titleRef(title), bodyRef(body);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->dismiss();
            });
            auto* save = new TarvexButton(
                QStringLiteral("Save"), TarvexButtonVariant::filled, [guard, titleRef, bodyRef, result] {
                    if (!guard || !titleRef || !bodyRef) return;
                    const std::string text = trimmedUtf8(bodyRef->text());
                    if (text.empty()) return;  // nothing to show yet: the dialog stays as it is
                    // The block is built from an empty object, so its data hold just what this
                    // dialog writes: `body`, and `title` if there is one.
                    ShowcaseBlock block{ShowcaseBlockType::text, OrderedJson::object(), std::nullopt};
                    // A blank title is left out, not stored as an empty string. The editor's row
                    // label then falls back to the body.
                    if (const std::string heading = trimmedUtf8(titleRef->text()); !heading.empty())
                        block.data["title"] = heading;
                    block.data["body"] = text;
                    *result = std::move(block);
                    guard->close(QVariant(true));
                });
            save->setObjectName(QStringLiteral("textBlockSave"));
            return new TarvexDialog(
                existing ? QStringLiteral("Edit Text Block") : QStringLiteral("Add Text Block"),
                dialogColumn({title, body, hint}), {cancel, save});
        },
        context,
        [done = std::move(done), result](std::optional<QVariant> answer) {
            // `*result` is filled right before the route closes with `true`, so an answer implies
            // a block. On dismissal it isn't looked at.
            done(answer ? *result : std::nullopt);
        });
}

TarvexDialogRoute* showShelfEditorDialog(QWidget* context, const std::optional<ShowcaseBlock>& existing,
                                         std::function<void(std::optional<ShelfResult>)> done) {
    auto result = std::make_shared<std::optional<ShelfResult>>();
    return showTarvexDialog(
        [existing, result](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            // Made without a handler, because the view's constructor needs the button and the
            // handler needs the view. setOnPress() completes the pair below.
            auto* save = new TarvexButton(QStringLiteral("Save"), TarvexButtonVariant::filled);
            save->setObjectName(QStringLiteral("shelfSave"));
            auto* view = new ShelfEditorView(existing, save);
            QPointer<ShelfEditorView> viewRef(view);
            save->setOnPress([guard, viewRef, result] {
                if (!guard || !viewRef) return;
                // The inner function may run much later, when the last bake ends, so it tests both
                // pointers again. result() is called at that point to pick up the hashes written
                // in the meantime.
                viewRef->saveWhenSettled([guard, viewRef, result] {
                    if (!guard || !viewRef) return;
                    *result = viewRef->result();
                    guard->close(QVariant(true));
                });
            });
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->dismiss();
            });
            return new TarvexDialog(QStringLiteral("Game Shelf"), view, {cancel, save});
        },
        context,
        [done = std::move(done), result](std::optional<QVariant> answer) {
            done(answer ? *result : std::nullopt);
        });
}

}  // namespace tarvex
