// The Channels tab: the server's channel layout as an editable list (rows dragged by their handle,
// categories and breaks added, renamed and removed, saved or discarded as a whole), and on each
// channel row its access tiers, label gates, slow mode, media-only and public modes and
// temporary grants, each changed at once.

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "admin_parts.h"
#include "admin_tabs.h"
#include "bridge/api/crdt.h"
#include "channel_access_actions.h"
#include "channel_access_dialogs.h"
#include "channel_layout_draft.h"
#include "layout_drag_row.h"
#include "app/models/layout_item.h"
#include "app/models/moderation_text.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

// Shows a `ChannelLayoutDraft` as rows and keeps no edits in the widgets. A layout edit changes
// the draft and then calls `rebuild()`, which makes the bar and all rows anew from it. Changes
// from outside arrive through `followChanges()`, which brings the draft up to date first. Layout
// edits wait for "Save layout", whereas the channel chips, renames and deletions go to the core
// without it. Dialogs and tasks may finish after the tab is gone, so their callbacks hold a
// `QPointer` and check it.
class ChannelsTab : public QWidget {
  public:
    ChannelsTab(AppState& state, const QString& serverId) : _state(state), _serverId(serverId) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        _bar = new QHBoxLayout();
        _bar->setContentsMargins(16, 10, 16, 0);
        outer->addLayout(_bar);
        // `adminPage` fills in `_column`, so this has to come before the first `rebuild()`, which
        // clears and fills that layout.
        outer->addWidget(adminPage(&_column), 1);
        _access = new ChannelAccessActions(state, serverId, this);
        _labels = state.serverLabelsProvider().watch(serverId);
        _serverChannels = state.serverChannelsProvider().watch(serverId);
        // Both the watched map and the selected server's holders are followed, since which of them
        // `channels()` uses depends on the selection at that moment. With `this` as context, the
        // connections end with the tab.
        connect(_serverChannels.get(), &StateHolder::changed, this, [this] { followChanges(); });
        // Labels change only the chip texts, not the layout, so the draft is left alone.
        connect(_labels.get(), &StateHolder::changed, this, [this] { rebuild(); });
        connect(&state.channelListProvider(), &StateHolder::changed, this, [this] { followChanges(); });
        connect(&state.channelLayoutProvider(), &StateHolder::changed, this, [this] { followChanges(); });
        // Shows "Loading…" and the bar at once; `loadLayout()` rebuilds again when the stored
        // layout has come.
        rebuild();
        startDetached(loadLayout());
    }

    // Moves the layout item at `from` to `to` (what a drop does).
    void moveItem(int from, int to) {
        // A drop that moves nothing, such as onto its own index, makes no rebuild.
        if (_draft.move(from, to)) rebuild();
    }

  private:
    // Empty until the labels are read; their arrival triggers another rebuild.
    LabelList labels() const { return _labels->state().valueOr(LabelList{}); }
    bool isSelected() const { return _state.selectedServerProvider().state() == _serverId; }
    // The selected server's map follows every event and takes optimistic changes; another
    // server's (the right pane of a split view) is read from the core.
    ChannelMap channels() const { return layoutEditorChannels(_state, _serverId, *_serverChannels); }
    bool dirty() const { return _draft.dirty(); }

    QCoro::Task<void> loadLayout() {
        // The tab can be closed during the await, so no member may be touched afterwards until
        // this pointer has been checked.
        QPointer<ChannelsTab> self(this);
        const std::optional<QList<LayoutItem>> stored = co_await loadStoredLayout(_serverId);
        if (!self) co_return;
        _loaded = true;
        // The channels are read after the await, so ones that arrived meanwhile are included. A
        // failed read counts as an empty stored layout here, and the tab still leaves its loading
        // state.
        _draft.load(effectiveLayoutFrom(stored.value_or(QList<LayoutItem>{}), channels()));
        rebuild();
    }

    void followChanges() {
        // Before the first load, and while the layout is being read again, the draft is not
        // current; following changes then could store an outdated layout. `loadLayout()` picks up
        // the latest channels itself.
        if (!_loaded) return;
        const ChannelMap map = channels();
        // The layout holder serves only the selected server, so another server's tab must not take
        // its layout. With unsaved edits it is not taken either, because `load()` would overwrite
        // them.
        if (!dirty() && isSelected()) {
            const QList<LayoutItem> current = effectiveLayout(_state.channelLayoutProvider().state(), map);
            // Skipped when equal; a layout this tab has just stored comes back through the same
            // signal.
            if (current != _draft.saved()) _draft.load(current);
        }
        // A channel created or removed anywhere joins or leaves the layout, which is stored; edits
        // not saved yet stay unsaved.
        if (_draft.followChannels(map)) writeLayout(_draft.saved());
        // Needed even when the layout is unchanged: a new name, tier or mode in the channel map
        // alters the rows without moving them.
        rebuild();
    }

    // Callers choose the list: `followChanges()` passes the saved one so that unsaved edits are
    // not stored along with a new channel, while saving and deleting pass the edited one.
    void writeLayout(const QList<LayoutItem>& layout) { storeChannelLayout(_state, _serverId, layout); }

    void rebuildBar() {
        clearLayout(_bar);
        QLabel* caption = adminText(QStringLiteral("Drag to reorder channels and categories"), 12,
                                    TarvexTheme::applicationTheme().textSecondary, 400, false);
        // Ignoring its own width lets the caption shrink, so a long text cannot push the buttons
        // out of a narrow tab.
        caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        _bar->addWidget(caption, 1);
        auto add = [this](const QString& text, const QString& name, TarvexButtonVariant variant,
                          std::function<void()> press) {
            auto* b = new TarvexButton(text, variant, std::move(press));
            b->setObjectName(name);
            _bar->addWidget(b);
            return b;
        };
        add(QStringLiteral("Channel"), QStringLiteral("layout-add-channel"), TarvexButtonVariant::outline,
            [this] {
                // Creating a channel does not touch the draft. The refresh changes the channel
                // map, and the new channel then joins the layout through `followChanges()`.
                askNewChannel(this, _serverId, [self = QPointer<ChannelsTab>(this)] {
                    if (self) refreshServerChannels(self->_state, self->_serverId);
                });
            });
        add(QStringLiteral("Category"), QStringLiteral("layout-add-category"), TarvexButtonVariant::outline,
            [this] {
                adminAskText(this, QStringLiteral("New category"), QStringLiteral("Category name"), QString(),
                             QStringLiteral("Add"), 32, [self = QPointer<ChannelsTab>(this)](QString name) {
                                 if (!self) return;
                                 // New categories and breaks go to the end of the list and have to
                                 // be dragged into place.
                                 self->_draft.append(CategoryItem{name});
                                 self->rebuild();
                             });
            });
        add(QStringLiteral("Break"), QStringLiteral("layout-add-break"), TarvexButtonVariant::outline,
            [this] {
                _draft.append(SeparatorItem{});
                rebuild();
            });
        // Dirtiness compares contents, so dragging a row away and back makes both buttons
        // disappear again.
        if (dirty()) {
            add(QStringLiteral("Discard"), QStringLiteral("layout-discard"), TarvexButtonVariant::ghost,
                [this] {
                    // Discarding reads the layout from the core again instead of restoring the
                    // draft's saved copy. Clearing `_loaded` shows the loading text and keeps
                    // `followChanges()` away from the old draft until then.
                    _loaded = false;
                    rebuild();
                    startDetached(loadLayout());
                });
            add(QStringLiteral("Save layout"), QStringLiteral("layout-save"), TarvexButtonVariant::filled,
                [this] {
                    // The write is started but not awaited. `markSaved()` then makes both lists
                    // equal, so the rebuild below drops "Discard" and "Save layout".
                    writeLayout(_draft.items());
                    _draft.markSaved();
                    TarvexToast::show(this, QStringLiteral("Channel layout saved"), TarvexToastType::success);
                    rebuild();
                });
        }
    }

    // Rebuilding everything, not just the changed row, keeps the indices held by the rows and
    // their buttons equal to the positions in the draft. Code that changes the draft has to call
    // this afterwards.
    void rebuild() {
        rebuildBar();
        clearLayout(_column);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        if (!_loaded) {
            _column->addWidget(adminText(QStringLiteral("Loading…"), 13, theme.textSecondary));
            return;
        }
        const QList<LayoutItem>& items = _draft.items();
        if (items.isEmpty())
            _column->addWidget(adminText(QStringLiteral("No channels yet. Create one to get started."), 13,
                                         theme.textSecondary));
        // Tracks whether the rows being built belong to a category. In category, a, break, b,
        // channel a is indented by 24 pixels and b is not, as the break ends the category.
        bool inCategory = false;
        for (int i = 0; i < items.size(); ++i) {
            const LayoutItem& item = items[i];
            // The row gets its current index, which a drop hands back as `from` or `to`.
            auto* row = new LayoutDragRow(i, [self = QPointer<ChannelsTab>(this)](int from, int to) {
                if (self) self->moveItem(from, to);
            });
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(6, 4, 6, 4);
            layout->addWidget(row->attachHandle(dragHandleLabel()));
            if (const auto* category = std::get_if<CategoryItem>(&item)) {
                inCategory = true;
                layout->addWidget(adminText(category->name.toUpper(), 12, theme.textSecondary, 700, false),
                                  1);
                addCategoryControls(layout, i, category->name);
            } else if (std::holds_alternative<SeparatorItem>(item)) {
                inCategory = false;
                layout->addWidget(adminText(QStringLiteral("— break —"), 11, theme.textMuted, 400, false), 1);
                auto* remove =
                    new TarvexButton(QStringLiteral("Remove"), TarvexButtonVariant::ghost, [this, i] {
                        // A break has no id, so its position is the only way to name it.
                        _draft.removeAt(i);
                        rebuild();
                    });
                remove->setObjectName(QStringLiteral("separator-remove"));
                layout->addWidget(remove);
            } else {
                // The last alternative: an item that is neither category nor break holds a
                // channel, so `std::get` does not throw.
                const QString id = std::get<ChannelItem>(item).channelId;
                if (inCategory) layout->addSpacing(24);
                addChannelControls(layout, id);
            }
            _column->addWidget(row);
        }
    }

    void addCategoryControls(QHBoxLayout* layout, int index, const QString& name) {
        auto* access =
            new TarvexButton(QStringLiteral("Access"), TarvexButtonVariant::ghost, [this, index, name] {
                QStringList ids;
                // The channels are worked out on the press, from the draft as it stands: channels
                // dragged into the category but not saved yet are included, and public ones are
                // not.
                runCategoryBulkAccess(name, categoryPrivateChannels(_draft.items(), index, channels()), this,
                                      _state, _serverId);
            });
        access->setObjectName(QStringLiteral("category-access-") + name);
        access->setToolTip(QStringLiteral("Apply access to every channel in this category"));
        auto* rename =
            new TarvexButton(QStringLiteral("Rename"), TarvexButtonVariant::ghost, [this, index, name] {
                adminAskText(this, QStringLiteral("Rename category"), QStringLiteral("Category name"), name,
                             QStringLiteral("Rename"), 32,
                             [self = QPointer<ChannelsTab>(this), index](QString text) {
                                 // A blank or unchanged name makes `renameCategory` return false,
                                 // and the rows stay as they are.
                                 if (self && self->_draft.renameCategory(index, text)) self->rebuild();
                             });
            });
        rename->setObjectName(QStringLiteral("category-rename-") + name);
        auto* remove = new TarvexButton(QStringLiteral("Remove"), TarvexButtonVariant::ghost, [this, index] {
            // Only the heading goes. Its channels stay in the list and fall to the category above,
            // if no break comes between, or to none.
            _draft.removeAt(index);
            rebuild();
        });
        remove->setObjectName(QStringLiteral("category-remove-") + name);
        layout->addWidget(access);
        layout->addWidget(rename);
        layout->addWidget(remove);
    }

    void addChannelControls(QHBoxLayout* layout, const QString& id) {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        // A copy, which the callbacks below capture too. They act on the channel as it was when
        // the row was built; a later change to the map rebuilds the row with a fresh copy. A
        // channel without a record shows its id as the name.
        const ChannelInfo info = layoutChannelInfo(channels(), id);
        const bool text = info.type == ChannelType::text;
        QLabel* name = adminText((text ? QStringLiteral("# ") : QStringLiteral("🔊 ")) + info.name, 13,
                                 theme.textPrimary, 400, false);
        // A long name gives way to the chips and buttons instead of widening the row.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(name, 1);

        // A compact chip: restricted settings in the warning colour, switched-on modes in the
        // accent colour, the rest in the secondary text colour.
        enum class Look { plain, restricted, on };
        // Captures by reference, which holds because it is called only inside this method. What
        // outlives the call, `press` and `holder`, is copied into `onTap`.
        auto chip = [&](const QString& objectName, const QString& label, Look look, const QString& tip,
                        std::function<void(QWidget*)> press) {
            // The look sets the text colour, but only a restricted chip also gets a tinted fill; a
            // switched-on one shares the plain background.
            const QColor fg = look == Look::restricted ? theme.warning
                              : look == Look::on       ? theme.accent
                                                       : theme.textSecondary;
            const QColor fill =
                look == Look::restricted ? withAlpha(theme.warning, 0.15) : withAlpha(theme.border, 0.3);
            QLabel* text = adminText(label, 10, fg, 500, false);
            text->setMaximumWidth(90);
            // `onTap` has to be in the options before the pressable exists, yet needs that
            // pressable as the anchor for its menu. The shared holder is empty at first and filled
            // right after construction.
            auto holder = std::make_shared<QPointer<QWidget>>();
            TarvexPressable::Options options;
            options.onTap = [holder, press] {
                if (*holder) press(*holder);
            };
            options.cornerRadius = 6;
            options.restColor = fill;
            options.padding = QMargins(8, 3, 8, 3);
            options.semanticLabel = tip;
            auto* b = new TarvexPressable(text, options);
            *holder = b;
            b->setObjectName(objectName);
            b->setToolTip(tip);
            layout->addWidget(b);
            return static_cast<QWidget*>(b);
        };
        chip(QStringLiteral("visibility-") + id,
             QStringLiteral("👁 ") + accessChipText(info.visibility, info.visibilityLabels, labels()),
             restrictedAccess(info.visibility, info.visibilityLabels) ? Look::restricted : Look::plain,
             QStringLiteral("Who can see this channel"),
             [this, info](QWidget* b) { _access->showTierMenu(b, info, true); });
        chip(QStringLiteral("posting-") + id,
             QStringLiteral("✎ ") + accessChipText(info.posting, info.postingLabels, labels()),
             restrictedAccess(info.posting, info.postingLabels) ? Look::restricted : Look::plain,
             QStringLiteral("Who can post"),
             [this, info](QWidget* b) { _access->showTierMenu(b, info, false); });
        // Slow mode, media-only and public mode are offered on text channels only; other types
        // keep the visibility and posting chips.
        if (text) {
            chip(QStringLiteral("slowmode-") + id,
                 QStringLiteral("⏱ ") + slowModeDurationLabel(info.slowModeSecs),
                 info.slowModeSecs > 0 ? Look::restricted : Look::plain,
                 QStringLiteral("Minimum delay between each member's messages"),
                 [this, info](QWidget* b) { _access->showSlowModeMenu(b, info); });
            auto* media =
                chip(QStringLiteral("mediaonly-") + id,
                     info.mediaOnly ? QStringLiteral("🖼 on") : QStringLiteral("🖼"),
                     info.mediaOnly ? Look::on : Look::plain,
                     info.mediaOnly
                         ? QStringLiteral("Media-only is on: only images, GIFs and videos can be posted")
                         : QStringLiteral("Restrict this channel to images, GIFs and videos only"),
                     [this, info](QWidget*) { _access->toggleMediaOnly(info); });
            // The tooltip explains the mode, whereas this name says what a press will do and what
            // the state is now, since the chip's visible text is little more than an icon.
            media->setAccessibleName(
                info.mediaOnly ? QStringLiteral("Allow all message types, currently media-only")
                               : QStringLiteral("Make channel media-only, currently allows all messages"));
            auto* pub = chip(
                QStringLiteral("public-") + id, info.isPublic ? QStringLiteral("🌐 on") : QStringLiteral("🌐"),
                info.isPublic ? Look::on : Look::plain,
                info.isPublic
                    ? QStringLiteral("Public: anyone can read this channel without joining the server")
                    : QStringLiteral("Publish this channel so anyone can read it without joining"),
                [this, info](QWidget*) { _access->togglePublic(info); });
            pub->setAccessibleName(info.isPublic ? QStringLiteral("Make channel private, currently public")
                                                 : QStringLiteral("Make channel public, currently private"));
        }
        // Temporary access is offered only while the channel is not public, whatever its type, so
        // voice channels get this chip as well.
        if (!info.isPublic) {
            auto* grants = chip(
                QStringLiteral("grants-") + id, QStringLiteral("⏳"), Look::plain,
                QStringLiteral("Give a member time-limited access to this channel"), [this, info](QWidget*) {
                    showChannelGrantsDialog(this, _state, info.channelId, info.name, _serverId);
                });
            grants->setAccessibleName(QStringLiteral("Manage temporary access for channel"));
        }
        auto* rename = new TarvexButton(QStringLiteral("Rename"), TarvexButtonVariant::ghost, [this, info] {
            adminAskText(
                this, QStringLiteral("Rename channel"), QStringLiteral("Channel name"), info.name,
                QStringLiteral("Rename"), std::nullopt,
                [self = QPointer<ChannelsTab>(this), info](QString name) {
                    // Submitting the same name makes no core call. The row is not changed here;
                    // the new name appears when the channel map reports it.
                    if (self && name != info.name)
                        startDetached(renameChannelFlow(self.data(), self->_serverId, info.channelId, name));
                });
        });
        rename->setObjectName(QStringLiteral("rename-") + id);
        rename->setToolTip(QStringLiteral("Rename channel"));
        layout->addWidget(rename);
        auto* remove = new TarvexButton(QStringLiteral("Delete"), TarvexButtonVariant::ghost, [this, info] {
            adminConfirm(this, QStringLiteral("Delete channel"),
                         QStringLiteral("Are you sure you want to delete #") + info.name +
                             QStringLiteral("? This cannot be undone."),
                         QStringLiteral("Delete"), true, [self = QPointer<ChannelsTab>(this), info] {
                             // Runs only after the confirmation, by which time the tab may have
                             // been closed.
                             if (self) startDetached(self->deleteChannel(info));
                         });
        });
        remove->setObjectName(QStringLiteral("delete-") + id);
        remove->setToolTip(QStringLiteral("Delete channel"));
        remove->setDestructive(true);
        layout->addWidget(remove);
    }

    // The row goes at once, and the edits made so far are stored with the removal.
    QCoro::Task<void> deleteChannel(ChannelInfo info) {
        QPointer<ChannelsTab> self(this);
        // Removing the channel also marks the remaining edits as saved, so the bar loses its save
        // buttons while the core is still working. The layout itself is written further down,
        // after the core has agreed.
        _draft.removeChannel(info.channelId);
        rebuild();
        const bool deleted =
            co_await deleteChannelFlow(QPointer<QWidget>(this), _serverId, info.channelId, info.name);
        if (!self) co_return;
        if (deleted) {
            // Stores the layout without the channel, together with edits that had been waiting for
            // a save.
            writeLayout(_draft.items());
            co_return;
        }
        // After a refusal nothing was written, so the layout is read again and the row comes back.
        // The draft is replaced as a whole, including edits that were not stored.
        _loaded = false;
        rebuild();
        startDetached(loadLayout());
    }

    // Held by reference, so the app state has to outlive the tab.
    AppState& _state;
    QString _serverId;
    QHBoxLayout* _bar = nullptr;
    QVBoxLayout* _column = nullptr;
    // The tab shares ownership of both watched holders, so they stay alive for as long as it reads
    // them.
    std::shared_ptr<FutureNotifier<LabelList>> _labels;
    std::shared_ptr<FutureNotifier<ChannelMap>> _serverChannels;
    ChannelAccessActions* _access = nullptr;
    ChannelLayoutDraft _draft;
    // Differs from the draft's own `loaded()`, which stays true after the first load: this one
    // goes back to false whenever the layout is being read again.
    bool _loaded = false;
};

}  // namespace

QWidget* makeChannelsTab(AppState& state, const QString& serverId) {
    // Created without a parent, so the caller owns the widget until it is placed in a parent or
    // layout.
    return new ChannelsTab(state, serverId);
}

}  // namespace tarvex
