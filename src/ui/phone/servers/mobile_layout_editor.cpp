/*
 * Edits the order of a server's channels, categories and breaks as one flat list of rows that can
 * be dragged. A coroutine reads the stored layout into _draft; adding, moving or removing an entry
 * changes the draft and then calls rebuild, which makes the widgets anew from it. Save layout
 * writes the draft and Discard drops its changes. Renaming a channel or changing its access goes
 * past the draft at once, and the result comes back through the watched holders, whose changes
 * lead to rebuild as well.
 */
#include "ui/phone/servers/mobile_layout_editor.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/detached_task.h"
#include "app/models/moderation_text.h"
#include "app/providers/app_state.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/components/tarvex_toast.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/settings/admin_parts.h"
#include "ui/settings/channel_access_actions.h"
#include "ui/settings/channel_access_dialogs.h"
#include "ui/settings/layout_drag_row.h"

namespace tarvex {

namespace {

// A row's box: rounded, on `fill` (none for a break).
class LayoutRowBox : public LayoutDragRow {
  public:
    LayoutRowBox(int index, std::optional<QColor> fill, std::function<void(int, int)> onMove)
        : LayoutDragRow(index, std::move(onMove)), _fill(fill) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        // The base's own paintEvent is not called, so without a fill nothing is painted and what
        // lies beneath the row shows through.
        if (!_fill) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(*_fill);
        p.drawRoundedRect(QRectF(rect()), TarvexTheme::applicationTheme().radiusSm,
                          TarvexTheme::applicationTheme().radiusSm);
    }

  private:
    std::optional<QColor> _fill;
};

// An icon button with its spoken label, which is also its object name.
TarvexPressable* iconButton(KitIcon icon, const QColor& colour, const QString& label,
                            std::function<void()> onTap, double size = 16) {
    auto* button = new TarvexPressable(new KitIconView(icon, colour, size), {.onTap = std::move(onTap),
                                                                             .cornerRadius = 6,
                                                                             .padding = QMargins(4, 4, 4, 4),
                                                                             .semanticLabel = label});
    button->setObjectName(label);
    button->setAccessibleName(label);
    return button;
}

// A chip: a 12 px icon and an 11 px caption, in the warning (or accent) colour while set.
TarvexPressable* chip(KitIcon icon, const QString& text, ThemeSlot setColour, bool set, const QString& name,
                      const QString& spoken, std::function<void(QWidget*)> onTap) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // A slot is a pointer to a member of the theme: the icon gets the colour read through it, the
    // label the slot itself.
    const ThemeSlot slot = set ? setColour : &TarvexTheme::textSecondary;
    const QColor ink = theme.*slot;
    auto* face = new QWidget();
    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(new KitIconView(icon, ink, 12));
    PhoneElidedLabel* label =
        phoneElidedLabel(text, TarvexTypography::caption().withSize(11).withWeight(500), slot);
    label->setMaximumWidth(100);
    row->addWidget(label);
    // The tap handler needs the pressable as the anchor for a menu, but it is passed in while the
    // pressable is still being constructed. Both share this holder, which is filled right after
    // the construction; as a QPointer it turns null when the widget is destroyed, and a tap then
    // does nothing.
    auto holder = std::make_shared<QPointer<QWidget>>();
    auto* pressable = new TarvexPressable(
        face, {.onTap =
                   [holder, onTap] {
                       if (*holder) onTap(*holder);
                   },
               .cornerRadius = theme.radiusSm,
               .restColor = set ? withAlpha(theme.*setColour, 0.15) : withAlpha(theme.border, 0.3),
               .padding = QMargins(8, 4, 8, 4),
               .semanticLabel = spoken});
    *holder = pressable;
    pressable->setObjectName(name);
    pressable->setProperty("set", set);
    return pressable;
}

QWidget* lineOf(std::initializer_list<QWidget*> items, int indent) {
    auto* line = new QWidget();
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(indent, 0, 0, 0);
    row->setSpacing(8);
    for (QWidget* item : items) row->addWidget(item);
    // The stretch takes the spare width, so the items keep their own size at the left.
    row->addStretch(1);
    return line;
}

}  // namespace

MobileLayoutEditor::MobileLayoutEditor(AppState& state, const QString& serverId, QWidget* parent)
    : QWidget(parent), _state(state), _serverId(serverId) {
    setObjectName(QStringLiteral("mobileLayoutEditor"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(4);
    _access = new ChannelAccessActions(state, serverId, this);
    // channels() dereferences _serverChannels and rebuild reads _labels, so both holders have to
    // be in place before rebuild and reload are called below.
    _serverChannels = state.serverChannelsProvider().watch(serverId);
    _labels = state.serverLabelsProvider().watch(serverId);
    connect(_serverChannels.get(), &StateHolder::changed, this, [this] { followChannels(); });
    connect(&state.channelListProvider(), &StateHolder::changed, this, [this] { followChannels(); });
    connect(_labels.get(), &StateHolder::changed, this, [this] { rebuild(); });
    // A new record of the server (an update from the network) loads the editor again.
    connect(&state.serverListProvider(), &StateHolder::changed, this, [this] {
        // The list also reports changes of other servers, so the record is compared with the one
        // the last successful read began with. A server gone from the list gives nullopt, which
        // differs from a kept record too.
        const ServerInfo* info = _state.serverListProvider().state().find(_serverId);
        const std::optional<ServerInfo> now = info ? std::optional<ServerInfo>(*info) : std::nullopt;
        if (_draft.loaded() && now != _serverRecord) reload();
    });
    // With nothing loaded yet this puts up the spinner; the rows replace it when the read started
    // by reload succeeds.
    rebuild();
    reload();
}

ChannelMap MobileLayoutEditor::channels() const {
    return layoutEditorChannels(_state, _serverId, *_serverChannels);
}

void MobileLayoutEditor::reload() {
    startDetached(load());
}

QCoro::Task<void> MobileLayoutEditor::load() {
    QPointer<MobileLayoutEditor> self(this);
    // Each load takes the next number and gives up if another began while it waited. With loads 1
    // and 2 under way, load 1 finds _loads at 2 and drops its result, whichever read ends first.
    const int mine = ++_loads;
    const ServerInfo* info = _state.serverListProvider().state().find(_serverId);
    // Taken before the wait, so that a record arriving during the read still differs from the kept
    // one and is noticed at the next change of the list.
    const std::optional<ServerInfo> record = info ? std::optional<ServerInfo>(*info) : std::nullopt;
    const std::optional<QList<LayoutItem>> stored = co_await loadStoredLayout(_serverId);
    // A failed read leaves the editor as it was; a newer load wins.
    if (!self || !stored || mine != _loads) co_return;
    // Kept only after a successful read: after a failed one the next change of the list still
    // finds a difference and reads again.
    _serverRecord = record;
    // Edits not saved yet (a category just added) outlive a read of the stored layout.
    _draft.reload(*stored, channels());
    rebuild();
}

// Channels created or removed elsewhere join or leave the rows; a changed channel redraws its row.
void MobileLayoutEditor::followChannels() {
    // Before the first read there are no rows to bring up to date; load hands the current channels
    // to the draft itself.
    if (!_draft.loaded()) return;
    _draft.followChannels(channels());
    rebuild();
}

void MobileLayoutEditor::moveItem(int from, int to) {
    if (_draft.move(from, to)) rebuild();
}

void MobileLayoutEditor::rebuild() {
    // Everything the rows are drawn from goes into this snapshot, and an equal one leaves the
    // widgets alone, so that a holder's unrelated change does not replace a row under the finger.
    // The saved items belong to it because Discard and Save layout depend on them even when the
    // rows stay the same. Anything new that a row shows has to be added here, or its change will
    // not be drawn.
    Shown shown{_draft.loaded(), _draft.items(), _draft.saved(), channels(),
                _labels->state().valueOr(LabelList{})};
    if (_shown == shown) return;
    _shown = std::move(shown);
    clearPhoneLayout(_column);
    if (!_draft.loaded()) {
        auto* spinner = new TarvexSpinner(16, 2);
        spinner->setObjectName(QStringLiteral("layoutLoading"));
        _column->addSpacing(12);
        _column->addWidget(spinner, 0, Qt::AlignHCenter);
        _column->addSpacing(12);
        return;
    }
    // The text is both the caption and the end of the object name, as in "layoutAdd:Channel";
    // changing the caption changes the name by which the button is found.
    auto add = [](const QString& text, KitIcon icon, std::function<void()> press) {
        auto* b = new TarvexButton(text, TarvexButtonVariant::ghost, std::move(press));
        b->setIcon(icon);
        b->setObjectName(QStringLiteral("layoutAdd:") + text);
        return b;
    };
    auto* actions = new QWidget();
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    actionRow->addStretch(1);
    // A channel is created at once and not held in the draft, unlike a category or a break. The
    // dialog's answer may come after the editor is gone, hence the guarded pointer.
    actionRow->addWidget(add(QStringLiteral("Channel"), KitIcon::plus, [this] {
        QPointer<MobileLayoutEditor> self(this);
        askNewChannel(this, _serverId, [self] {
            if (!self) return;
            // The new channel joins the rows once the channels are read again.
            refreshServerChannels(self->_state, self->_serverId);
            self->reload();
        });
    }));
    actionRow->addWidget(add(QStringLiteral("Category"), KitIcon::grid, [this] { askCategory(); }));
    // A new break goes to the end of the list, to be dragged to its place from there.
    actionRow->addWidget(add(QStringLiteral("Break"), KitIcon::dragHandle, [this] {
        _draft.append(SeparatorItem{});
        rebuild();
    }));
    actionRow->addStretch(1);
    _column->addWidget(actions);
    _column->addSpacing(8);

    const QList<LayoutItem>& items = _draft.items();
    // Each row's handlers keep the index it had when it was built. Taking out row 1 of three moves
    // the last from 2 to 1, and only the rebuild gives that row a handler with the new number; a
    // change to the draft's items therefore has to be followed by rebuild.
    for (int i = 0; i < items.size(); ++i) {
        // The last branch takes whatever is neither a category nor a break to be a channel.
        // Another kind of item needs a branch of its own, as std::get would throw
        // std::bad_variant_access for it.
        if (const auto* category = std::get_if<CategoryItem>(&items[i]))
            _column->addWidget(categoryRow(i, category->name));
        else if (std::holds_alternative<SeparatorItem>(items[i]))
            _column->addWidget(separatorRow(i));
        else
            _column->addWidget(channelRow(i, std::get<ChannelItem>(items[i]).channelId));
    }
    // The two buttons exist only while there are unsaved edits, so the first edit brings them up
    // and saving or discarding takes them away through rebuild.
    if (!_draft.dirty()) return;
    _column->addSpacing(12);
    auto* discard = new TarvexButton(QStringLiteral("Discard"), TarvexButtonVariant::ghost, [this] {
        _draft.discard();
        rebuild();
    });
    discard->setObjectName(QStringLiteral("layoutDiscard"));
    auto* store =
        new TarvexButton(QStringLiteral("Save layout"), TarvexButtonVariant::filled, [this] { save(); });
    store->setObjectName(QStringLiteral("layoutSave"));
    auto* buttons = new QWidget();
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(12);
    // Equal stretch gives both buttons an equal part of the width, whatever the length of their
    // captions.
    buttonRow->addWidget(discard, 1);
    buttonRow->addWidget(store, 1);
    _column->addWidget(buttons);
}

QWidget* MobileLayoutEditor::categoryRow(int index, const QString& name) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    QPointer<MobileLayoutEditor> self(this);
    auto* row = new LayoutRowBox(index, theme.accentMuted, [self](int from, int to) {
        if (self) self->moveItem(from, to);
    });
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(8);
    line->addWidget(row->attachHandle(new KitIconView(KitIcon::dragHandle, &TarvexTheme::textSecondary, 16)));
    line->addWidget(new KitIconView(KitIcon::grid, &TarvexTheme::accent, 16));
    line->addWidget(
        phoneElidedLabel(name, TarvexTypography::body().withWeight(600), &TarvexTheme::accentText), 1);
    // The channels are worked out at the tap and from the draft, not from the stored layout, so
    // moves that are not saved yet already decide which channels belong to the category.
    line->addWidget(
        iconButton(KitIcon::lock, theme.textSecondary,
                   QStringLiteral("Apply access settings to all channels in category"), [this, index, name] {
                       runCategoryBulkAccess(name, categoryPrivateChannels(_draft.items(), index, channels()),
                                             this, _state, _serverId);
                   }));
    line->addWidget(iconButton(KitIcon::pencil, theme.textSecondary, QStringLiteral("Rename category"),
                               [this, index, name] { renameCategory(index, name); }));
    // A category is one entry of the flat list and its channels are entries of their own, so only
    // the entry at this index is named for removal. The stored layout stays as it is until it is
    // saved.
    line->addWidget(
        iconButton(KitIcon::trash, theme.textSecondary, QStringLiteral("Remove category"), [this, index] {
            _draft.removeAt(index);
            rebuild();
        }));
    return row;
}

QWidget* MobileLayoutEditor::separatorRow(int index) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    QPointer<MobileLayoutEditor> self(this);
    auto* row = new LayoutRowBox(index, std::nullopt, [self](int from, int to) {
        if (self) self->moveItem(from, to);
    });
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(8);
    line->addWidget(row->attachHandle(new KitIconView(KitIcon::dragHandle, &TarvexTheme::textSecondary, 16)));
    QWidget* rule = new QWidget();
    rule->setFixedHeight(1);
    // A plain QWidget does not fill itself with its palette's window colour unless told to;
    // without this the 1 px line would not be seen.
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, theme.border);
    rule->setPalette(palette);
    line->addWidget(rule, 1);
    line->addWidget(
        iconButton(KitIcon::close, theme.textSecondary, QStringLiteral("Remove separator"), [this, index] {
            _draft.removeAt(index);
            rebuild();
        }));
    return row;
}

QWidget* MobileLayoutEditor::channelRow(int index, const QString& channelId) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // The handlers below copy this record, so they act on the channel as the row shows it. When
    // the channel changes, the snapshot in rebuild differs and the row is made again with the new
    // record.
    const ChannelInfo info = layoutChannelInfo(channels(), channelId);
    // Any type but text gets the microphone icon, no public switch and no lines below the first.
    const bool text = info.type == ChannelType::text;
    QPointer<MobileLayoutEditor> self(this);
    auto* row = new LayoutRowBox(index, theme.surfaceAlt, [self](int from, int to) {
        if (self) self->moveItem(from, to);
    });
    row->setObjectName(QStringLiteral("layoutChannel:") + channelId);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(4);
    auto* first = new QHBoxLayout();
    first->setSpacing(8);
    first->addWidget(
        row->attachHandle(new KitIconView(KitIcon::dragHandle, &TarvexTheme::textSecondary, 16)));
    first->addWidget(
        new KitIconView(text ? KitIcon::textLines : KitIcon::microphone, &TarvexTheme::textSecondary, 16));
    first->addWidget(phoneElidedLabel(info.name, TarvexTypography::body(), &TarvexTheme::textPrimary), 1);
    // The spoken label names what a tap will do and then the present state, since the icon's
    // colour alone carries the state for those who see it. The switch goes through _access and not
    // the draft, so Discard does not take it back.
    if (text)
        first->addWidget(iconButton(KitIcon::network, info.isPublic ? theme.accent : theme.textSecondary,
                                    info.isPublic ? QStringLiteral("Make channel private, currently public")
                                                  : QStringLiteral("Make channel public, currently private"),
                                    [this, info] { _access->togglePublic(info); }));
    first->addWidget(iconButton(KitIcon::pencil, theme.textSecondary, QStringLiteral("Rename channel"),
                                [this, info] { renameChannel(info); }));
    first->addWidget(iconButton(KitIcon::trash, theme.danger, QStringLiteral("Delete channel"),
                                [this, info] { deleteChannel(info); }));
    column->addLayout(first);
    if (text) column->addWidget(accessLines(info));
    return row;
}

// A text channel's second line (who may see and post, and grants, while it is not public) and
// third line (slow mode and media-only).
QWidget* MobileLayoutEditor::accessLines(const ChannelInfo& info) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // Labels not read yet count as an empty list. Their arrival changes the snapshot in rebuild,
    // and the chips are then captioned anew.
    const LabelList labels = _labels->state().valueOr(LabelList{});
    auto* lines = new QWidget();
    auto* column = new QVBoxLayout(lines);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const QString id = info.channelId;
    // A public channel has no limits on who sees it or posts to set here, so its line of access
    // chips is left out and the slow mode line comes first.
    if (!info.isPublic) {
        // Builds either of the two access chips: true for who sees the channel, false for who
        // posts. It captures by reference because it runs only within this method, while the tap
        // handler inside runs later and so has its own copies of info and visibility.
        auto access = [&](bool visibility) {
            const QString tier = visibility ? info.visibility : info.posting;
            const QStringList gate = visibility ? info.visibilityLabels : info.postingLabels;
            // A required label wins over the kind of chip: with one label in the gate both kinds
            // show the lock, with none they show people or the pencil. Whether the chip is in the
            // warning colour is decided apart from this, by restrictedAccess.
            return chip(
                !gate.isEmpty() ? KitIcon::lock
                : visibility    ? KitIcon::people
                                : KitIcon::pencil,
                accessChipText(tier, gate, labels), &TarvexTheme::warning, restrictedAccess(tier, gate),
                (visibility ? QStringLiteral("visibility:") : QStringLiteral("posting:")) + id,
                visibility ? QStringLiteral("Who can see this channel") : QStringLiteral("Who can post"),
                [this, info, visibility](QWidget* anchor) {
                    _access->showTierMenu(anchor, info, visibility);
                });
        };
        column->addWidget(lineOf({access(true), access(false),
                                  iconButton(
                                      KitIcon::calendar, theme.textSecondary,
                                      QStringLiteral("Manage temporary access for channel"),
                                      [this, info] {
                                          showChannelGrantsDialog(this, _state, info.channelId, info.name,
                                                                  _serverId);
                                      },
                                      14)},
                                 28));
    }
    // 0 seconds means that slow mode is off: the chip then reads "Slow mode" in the plain colour,
    // while 30 gives "Slow " and the duration in the warning colour. The spoken label is the same
    // in both cases.
    const bool slow = info.slowModeSecs > 0;
    // This line is shown for public and private text channels alike. The slow mode chip opens a
    // menu at itself and so needs the anchor; media-only is switched directly and ignores it.
    column->addWidget(lineOf(
        {chip(KitIcon::calendar,
              slow ? QStringLiteral("Slow ") + slowModeDurationLabel(info.slowModeSecs)
                   : QStringLiteral("Slow mode"),
              &TarvexTheme::warning, slow, QStringLiteral("slowMode:") + id, QStringLiteral("Slow mode"),
              [this, info](QWidget* anchor) { _access->showSlowModeMenu(anchor, info); }),
         chip(KitIcon::image, QStringLiteral("Media only"), &TarvexTheme::accentText, info.mediaOnly,
              QStringLiteral("mediaOnly:") + id,
              info.mediaOnly ? QStringLiteral("Allow all message types, currently media-only")
                             : QStringLiteral("Make channel media-only, currently allows all messages"),
              [this, info](QWidget*) { _access->toggleMediaOnly(info); })},
        28));
    return lines;
}

void MobileLayoutEditor::askCategory() {
    QPointer<MobileLayoutEditor> self(this);
    adminAskText(this, QStringLiteral("New Category"), QStringLiteral("Category name"), QString(),
                 QStringLiteral("Add"), 32, [self](QString name) {
                     if (!self) return;
                     // The category joins the end of the list as an unsaved edit; channels come
                     // under it by being dragged there.
                     self->_draft.append(CategoryItem{name});
                     self->rebuild();
                 });
}

void MobileLayoutEditor::renameCategory(int index, const QString& name) {
    QPointer<MobileLayoutEditor> self(this);
    adminAskText(this, QStringLiteral("Rename Category"), QStringLiteral("Category name"), name,
                 QStringLiteral("Rename"), 32, [self, index](QString text) {
                     // The draft tells whether the rename took effect, and only then are the rows
                     // made again. The new name is stored with the layout, not by itself.
                     if (self && self->_draft.renameCategory(index, text)) self->rebuild();
                 });
}

void MobileLayoutEditor::renameChannel(const ChannelInfo& info) {
    QPointer<MobileLayoutEditor> self(this);
    adminAskText(this, QStringLiteral("Rename Channel"), QStringLiteral("Channel name"), info.name,
                 QStringLiteral("Rename"), 32, [self, info](QString name) {
                     // An unchanged name starts nothing. The row is not touched here: it gets the
                     // new name when the channel holders report the change.
                     if (self && name != info.name)
                         startDetached(renameChannelFlow(self.data(), self->_serverId, info.channelId, name));
                 });
}

void MobileLayoutEditor::deleteChannel(const ChannelInfo& info) {
    QPointer<MobileLayoutEditor> self(this);
    adminConfirm(this, QStringLiteral("Delete Channel"),
                 QStringLiteral("Are you sure you want to delete #") + info.name + QStringLiteral("?"),
                 QStringLiteral("Delete"), true, [self, info] {
                     // Nothing is removed before the question is confirmed, and not at all if the
                     // editor has gone while it was open.
                     if (self) startDetached(self->removeChannel(info));
                 });
}

// The row goes at once and the edits made so far count as stored; once the core has removed the
// channel they are stored with it.
QCoro::Task<void> MobileLayoutEditor::removeChannel(ChannelInfo info) {
    // The record is a parameter by value because the coroutine goes on after its caller has
    // returned; a reference would dangle after the first wait.
    QPointer<MobileLayoutEditor> self(this);
    _draft.removeChannel(info.channelId);
    rebuild();
    const bool deleted =
        co_await deleteChannelFlow(QPointer<QWidget>(this), _serverId, info.channelId, info.name);
    // The pointer is tested first, as the rest are members of an editor that may have been closed
    // during the wait. The items are read only now, so moves made while the core was at work are
    // stored too.
    if (self && deleted) storeChannelLayout(_state, _serverId, _draft.items());
}

void MobileLayoutEditor::save() {
    storeChannelLayout(_state, _serverId, _draft.items());
    // Has to come before rebuild, which reads the saved items both for its snapshot and to decide
    // whether Discard and Save layout are still shown.
    _draft.markSaved();
    TarvexToast::show(this, QStringLiteral("Layout saved"), TarvexToastType::success);
    rebuild();
}

}  // namespace tarvex
