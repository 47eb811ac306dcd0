/*
 * Draws the archive's two lists, direct conversations and channels grouped by server, out of
 * notifiers held by the archive area. Each list connects its notifiers to rebuild, which empties
 * the column and lays out everything again from their present state, so no row is ever updated in
 * place. Taps open a stored conversation, and held presses open a sheet with the export. Hiding a
 * conversation only changes the shared set of hidden ones, whose change signal brings the rebuild.
 * The hidden group alone is animated, by toggleHidden working on the block and chevron that the
 * last rebuild left behind.
 */
#include "ui/phone/archive/mobile_archive_lists.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "app/reduce_motion_controller.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/archive/archive_export_dialog.h"
#include "ui/archive/archive_text.h"
#include "ui/archive/archive_view_rules.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/picture_binding.h"
#include "ui/components/saved_messages_avatar.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_sheet.h"
#include "ui/phone/settings/phone_settings_parts.h"

namespace tarvex {

namespace {

// The stored message count in a pill on the alternate surface.
QLabel* countPill(int count, QWidget* parent) {
    const TarvexTheme& theme = TarvexTheme::of(parent);
    auto* pill = phoneLabel(QString::number(count), TarvexTypography::caption().withSize(11),
                            &TarvexTheme::textSecondary, parent);
    pill->setObjectName(QStringLiteral("archiveCount"));
    pill->setContentsMargins(6, 1, 6, 1);
    // Fixed both ways, the pill keeps to its text and leaves spare width to the elided name beside
    // it.
    pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A label paints no background of its own by default, so the Window colour below would not
    // show without this.
    pill->setAutoFillBackground(true);
    QPalette pal = pill->palette();
    pal.setColor(QPalette::Window, theme.surfaceAlt);
    pill->setPalette(pal);
    return pill;
}

// The lists' loading and failure states; true when one was shown.
template <typename T>
bool showListState(QVBoxLayout* column, const AsyncValue<T>& value, const TarvexTheme& theme) {
    // The error is tested first, so a failure is shown whether or not a value is present. A caller
    // must return on true: past this point it dereferences the value, which is empty while
    // loading.
    if (value.hasError()) {
        column->addWidget(archiveCentred(QStringLiteral("Failed to load: ") + value.error, theme.danger), 1);
        return true;
    }
    if (!value.value) {
        column->addWidget(centredSpinner(), 1);
        return true;
    }
    return false;
}

// Adds a scroll area that fills the column and returns the row layout inside it. Callers reach the
// scrolled widget through parentWidget() of that layout and make it the parent of their rows.
QVBoxLayout* scrollingColumn(QVBoxLayout* column, QWidget* parent) {
    QWidget* body = nullptr;
    column->addWidget(phoneScrollArea(parent, &body), 1);
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(12, 4, 12, 12);
    rows->setSpacing(2);
    return rows;
}

}  // namespace

QWidget* archiveIconButton(KitIcon icon, const QColor& color, double size, const QString& label,
                           std::function<void()> onTap, QWidget* parent) {
    TarvexPressable::Options options;
    options.onTap = std::move(onTap);
    options.cornerRadius = 4;
    options.semanticLabel = label;
    // Padding grows with the icon: a 14 px icon gets 4 on each side, 22 in all, and an 18 px one
    // gets 6, 30 in all.
    const int pad = size >= 18 ? 6 : 4;
    options.padding = QMargins(pad, pad, pad, pad);
    auto* button = new TarvexPressable(new KitIconView(icon, color, size), options, parent);
    button->setAccessibleName(label);
    return button;
}

// Equal stretches above and below keep the icon and text in the middle of whatever height the
// caller gives. An empty hint adds no label, so the centring is not shifted by a blank line.
QWidget* archiveEmptyState(KitIcon icon, const QString& text, const QString& hint, QWidget* parent) {
    const TarvexTheme& theme = TarvexTheme::of(parent);
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("archiveEmpty"));
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    // The colour is copied before its alpha is lowered, which leaves the theme's own colour as it
    // was.
    QColor faint = theme.textSecondary;
    faint.setAlphaF(0.3);
    column->addWidget(new KitIconView(icon, faint, 40, box), 0, Qt::AlignHCenter);
    auto* line = archiveCentred(text, theme.textSecondary);
    line->setObjectName(QStringLiteral("archiveEmptyText"));
    column->addWidget(line);
    if (!hint.isEmpty()) column->addWidget(archiveText(hint, theme.textMuted, 11), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

// The hidden group's chevron: pointing right while closed, down while open.
class HiddenChevron : public QWidget {
  public:
    // The turn is a fraction, 0 for closed and 1 for open, and the values between are drawn too,
    // so the animation can pass its progress straight in.
    HiddenChevron(double turn, QWidget* parent) : QWidget(parent), _turn(turn) { setFixedSize(12, 12); }
    void setTurn(double turn) {
        _turn = turn;
        update();
    }
    double turn() const { return _turn; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // With the origin moved to the centre the arrow turns on the spot instead of swinging
        // around the corner.
        p.translate(width() / 2.0, height() / 2.0);
        // Angles run clockwise because y points down: at 0 the tip (2, 0) points right, at 0.5 it
        // stands at 45 degrees, and at 1 it lands on (0, 2), pointing down.
        p.rotate(90 * _turn);
        p.setPen(QPen(TarvexTheme::of(this).textSecondary, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(-2, -4), QPointF(2, 0), QPointF(-2, 4)}));
    }

  private:
    double _turn;
};

// The open or closed state comes from the caller and is handed back through the callback, so it
// can outlast this widget.
MobileDmList::MobileDmList(AppState& state, PhoneArchiveLinks links, bool showHidden,
                           std::function<void(bool)> onToggle, QWidget* parent)
    : QWidget(parent), _state(state), _links(links), _showHidden(showHidden), _onToggle(std::move(onToggle)) {
    setObjectName(QStringLiteral("mobileDmList"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    auto& area = _state.archiveArea();
    // The shared pointer is kept as a member because rebuild reads the notifier again on each
    // change.
    _dms = area.archiveDmList();
    // A change in the stored conversations, the search text or the hidden set each redraws the
    // whole list. The direct call after the loop draws the state that already exists, which no
    // signal would announce.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{_dms.get(), &area.archiveSearchProvider(),
                                                                   &area.hiddenArchiveDmsProvider()})
        connect(holder, &StateHolder::changed, this, &MobileDmList::rebuild);
    rebuild();
}

void MobileDmList::rebuild() {
    clearPhoneLayout(_column);
    // Both pointers refer to widgets of the previous build. They are reset before the early
    // returns below, so toggleHidden finds null rather than an old block when loading, an error or
    // an empty result leaves no group.
    _hiddenBlock = nullptr;
    _chevron = nullptr;
    const TarvexTheme& theme = TarvexTheme::of(this);
    const auto& value = _dms->state();
    if (showListState(_column, value, theme)) return;
    auto& area = _state.archiveArea();
    AppState* state = &_state;
    auto& hiddenSet = area.hiddenArchiveDmsProvider();
    const QString query = area.archiveSearchProvider().state();
    // Splits the conversations into shown and hidden ones. The filter gets the name lookup and the
    // hidden test as functions, so the search works on the same names that the rows display.
    const auto [visible, hidden] = filterArchiveDms(
        *value.value, query, [state](const QString& id) { return archiveDmName(*state, id); },
        [&hiddenSet](const QString& id) { return hiddenSet.isHidden(id); });
    // The empty state needs both halves empty: if the only match is a hidden conversation, the
    // list shows just the Hidden header with a count of 1. The wording then tells an empty archive
    // from a search without results.
    if (visible.empty() && hidden.empty()) {
        _column->addWidget(archiveEmptyState(KitIcon::people,
                                             query.isEmpty() ? QStringLiteral("No DM conversations")
                                                             : QStringLiteral("No matches"),
                                             QString(), this),
                           1);
        return;
    }
    QVBoxLayout* rows = scrollingColumn(_column, this);
    QWidget* body = rows->parentWidget();
    for (const auto& entry : visible) rows->addWidget(row(entry, false, body));
    if (!hidden.empty()) {
        rows->addSpacing(8);
        auto* header = new PhoneRow(body);
        header->setObjectName(QStringLiteral("archiveHiddenHeader"));
        // The header keeps a guarded pointer, so a tap that arrives after the list is gone does
        // nothing.
        QPointer<MobileDmList> self(this);
        header->onTap = [self] {
            if (self) self->toggleHidden();
        };
        auto* line = new QHBoxLayout(header);
        line->setContentsMargins(8, 6, 8, 6);
        // Chevron and block start in the state already reached, so a rebuild caused by typing in
        // the search does not replay the opening.
        _chevron = new HiddenChevron(_showHidden ? 1 : 0, header);
        line->addWidget(_chevron);
        line->addWidget(
            phoneLabel(QStringLiteral("Hidden"),
                       TarvexTypography::caption().withSize(11).withWeight(700).withLetterSpacing(0.5),
                       &TarvexTheme::textSecondary, header));
        // The count is of the hidden conversations that this build lists, not of their messages,
        // unlike the pills on the rows.
        line->addWidget(countPill(static_cast<int>(hidden.size()), header));
        line->addStretch(1);
        rows->addWidget(header);
        _hiddenBlock = new QWidget(body);
        _hiddenBlock->setObjectName(QStringLiteral("archiveHiddenBlock"));
        auto* block = new QVBoxLayout(_hiddenBlock);
        block->setContentsMargins(0, 4, 0, 0);
        block->setSpacing(2);
        for (const auto& entry : hidden) block->addWidget(row(entry, true, _hiddenBlock));
        // Closed, the block is out of the way altogether.
        _hiddenBlock->setVisible(_showHidden);
        rows->addWidget(_hiddenBlock);
    }
    // The stretch takes the leftover height, so a short list stays at the top instead of spreading
    // its rows.
    rows->addStretch(1);
}

// Flips the group and runs its height and chevron to the new state. The new state is stored and
// reported first, so the holder hears of it even when there is no block to move, and a later
// rebuild starts from it.
void MobileDmList::toggleHidden() {
    _showHidden = !_showHidden;
    if (_onToggle) _onToggle(_showHidden);
    if (!_hiddenBlock) return;
    // A new turn starts from where the last one stands.
    if (_groupMotion) {
        // The old run loses its connections before the new one begins, so it can neither move the
        // height again nor settle the block into the state just left. Stopping also disposes of
        // it, since it was started with DeleteWhenStopped.
        _groupMotion->disconnect();
        _groupMotion->stop();
    }
    // The full height comes from the size hint, because the block's actual height is only part of
    // it in the middle of a run.
    const int full = _hiddenBlock->sizeHint().height();
    // A hidden block starts from 0, a visible one from its present height. With a full height of
    // 200, a tap that closes the group when 80 are showing runs from 80 to 0, and the chevron from
    // 0.4 to 0.
    const int from = _hiddenBlock->isVisible() ? std::min(_hiddenBlock->height(), full) : 0;
    const int to = _showHidden ? full : 0;
    const bool open = _showHidden;
    // The closures below hold guarded pointers, as a rebuild may replace the block and chevron
    // while they are still in use.
    QPointer<QWidget> block(_hiddenBlock);
    QPointer<HiddenChevron> chevron(_chevron);
    // One number drives both parts: the maximum height cuts off the rows, and its share of the
    // full height is the chevron's turn. The test on full avoids a division by zero for a block
    // without height.
    const auto place = [block, chevron, full](double height) {
        if (block) block->setMaximumHeight(int(height));
        if (chevron && full > 0) chevron->setTurn(height / full);
    };
    const auto settle = [block, open] {
        if (!block) return;
        // The cap is lifted at the end in both directions. Left in place, it would hold an open
        // block to the height measured at the tap even if its contents grew.
        block->setMaximumHeight(QWIDGETSIZE_MAX);
        block->setVisible(open);
    };
    if (open) {
        // The cap goes to 0 before the block is shown, so the rows do not flash at full height
        // before the motion starts.
        _hiddenBlock->setMaximumHeight(0);
        _hiddenBlock->show();
    }
    // Reduced motion skips the animation altogether and applies the same end state: the chevron's
    // final turn, then the cap lifted and the block shown or hidden.
    if (ReduceMotionController::instance().isReduced()) {
        if (chevron) chevron->setTurn(open ? 1 : 0);
        settle();
        return;
    }
    // The block is both the parent and the receiver of the motion, so when a rebuild deletes the
    // block, the motion and its connections go with it.
    auto* motion = new QVariantAnimation(_hiddenBlock);
    motion->setDuration(kHiddenGroupMs);
    motion->setEasingCurve(QEasingCurve::InOutCubic);
    motion->setStartValue(double(from));
    motion->setEndValue(double(to));
    connect(motion, &QVariantAnimation::valueChanged, _hiddenBlock,
            [place](const QVariant& v) { place(v.toDouble()); });
    // Qt emits finished when a run reaches its end, not when it is stopped early, so an
    // interrupted run leaves the settling to its successor.
    connect(motion, &QVariantAnimation::finished, _hiddenBlock, settle);
    motion->start(QAbstractAnimation::DeleteWhenStopped);
    // Held through a QPointer, which turns null by itself once the finished animation is deleted,
    // so the next toggle sees that nothing is running.
    _groupMotion = motion;
}

// Builds one conversation row for either half of the list. The hidden flag does not alter the look
// of the row itself, only the direction of its toggle and of the action in its sheet.
QWidget* MobileDmList::row(const ArchiveDmEntry& entry, bool hidden, QWidget* parent) {
    const TarvexTheme& theme = TarvexTheme::of(parent);
    auto* row = new PhoneRow(parent);
    row->setObjectName(QStringLiteral("archiveDm:") + entry.peerId);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 6, 8, 6);
    line->setSpacing(10);
    if (isSavedMessagesPeer(_state, entry.peerId))
        line->addWidget(new SavedMessagesAvatar(32, row));
    else
        line->addWidget(boundPeerAvatar(_state, entry.peerId, 32, row));
    auto* name = phoneElidedLabel(archiveDmName(_state, entry.peerId), TarvexTypography::body().withSize(14),
                                  &TarvexTheme::textPrimary);
    name->setObjectName(QStringLiteral("archiveDmName"));
    line->addWidget(name, 1);
    auto& hiddenSet = _state.archiveArea().hiddenArchiveDmsProvider();
    const QString peerId = entry.peerId;
    // Icon and label name what a press will do, not the present state: a hidden conversation gets
    // the open eye, which brings it back.
    auto* toggle = archiveIconButton(
        hidden ? KitIcon::eye : KitIcon::eyeOff, theme.textSecondary, 14,
        hidden ? QStringLiteral("Show conversation") : QStringLiteral("Hide conversation"),
        [&hiddenSet, peerId, hidden] {
            // The change runs detached, with the text here given for logging a failure. The row is
            // not moved at this point; the list follows when the hidden set signals its change.
            startDetached(hidden ? hiddenSet.unhide(peerId) : hiddenSet.hide(peerId),
                          logs::app(u"Changing the archive's hidden conversations failed: "));
        },
        row);
    toggle->setObjectName(QStringLiteral("archiveDmToggle"));
    line->addWidget(toggle);
    line->addWidget(countPill(entry.messageCount, row));
    QPointer<MobileDmList> self(this);
    row->onTap = [self, peerId] {
        if (self) openStoredDmViewer(self, self->_links, peerId);
    };
    // The entry is captured by value, because the reference passed in points into results that are
    // local to rebuild and gone by the time of a press.
    row->onLongPress = [self, entry, hidden] {
        if (self) self->showSheet(entry, hidden);
    };
    return row;
}

void MobileDmList::showSheet(const ArchiveDmEntry& entry, bool hidden) {
    PhoneSheet* sheet = PhoneSheet::open(this, QStringLiteral("archiveDmSheet"));
    // When no sheet can be had, the held press simply has no effect.
    if (!sheet) return;
    const QString title = archiveDmName(_state, entry.peerId);
    sheet->addTitle(title, TarvexTypography::body().withSize(12), &TarvexTheme::textSecondary);
    QPointer<QWidget> beneath(this);
    // The request is made when the sheet opens and copied into the action, so it keeps this title
    // and message count even if the list is rebuilt beneath the sheet.
    const ArchiveExportRequest request = dmExportRequest(entry.peerId, title, entry.messageCount);
    sheet->addAction(KitIcon::download, QStringLiteral("Export Archive"), [beneath, request] {
        if (beneath) showExportArchiveDialog(beneath, request);
    });
    auto& hiddenSet = _state.archiveArea().hiddenArchiveDmsProvider();
    sheet->addAction(hidden ? KitIcon::eye : KitIcon::eyeOff,
                     hidden ? QStringLiteral("Unhide") : QStringLiteral("Hide"),
                     [&hiddenSet, peerId = entry.peerId, hidden] {
                         startDetached(hidden ? hiddenSet.unhide(peerId) : hiddenSet.hide(peerId),
                                       logs::app(u"Changing the archive's hidden conversations failed: "));
                     });
    // Presenting comes last, after the title and both actions are in place.
    sheet->present();
}

// Wired like the list of direct conversations, but only to the channels and the search, as
// channels have no hidden group.
MobileChannelList::MobileChannelList(AppState& state, PhoneArchiveLinks links, QWidget* parent)
    : QWidget(parent), _state(state), _links(links) {
    setObjectName(QStringLiteral("mobileChannelList"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    auto& area = _state.archiveArea();
    _channels = area.archiveChannelList();
    for (StateHolder* holder :
         std::initializer_list<StateHolder*>{_channels.get(), &area.archiveSearchProvider()})
        connect(holder, &StateHolder::changed, this, &MobileChannelList::rebuild);
    rebuild();
}

void MobileChannelList::rebuild() {
    clearPhoneLayout(_column);
    const TarvexTheme& theme = TarvexTheme::of(this);
    const auto& value = _channels->state();
    if (showListState(_column, value, theme)) return;
    const QString query = _state.archiveArea().archiveSearchProvider().state();
    // Each match pairs a server's group with the channels the search kept. The rows come from the
    // kept ones, while the header and its export use the group.
    const auto matches = filterArchiveChannels(*value.value, query);
    if (matches.empty()) {
        _column->addWidget(archiveEmptyState(KitIcon::textLines,
                                             query.isEmpty() ? QStringLiteral("No channel history")
                                                             : QStringLiteral("No matches"),
                                             QString(), this),
                           1);
        return;
    }
    QVBoxLayout* rows = scrollingColumn(_column, this);
    QWidget* body = rows->parentWidget();
    QPointer<MobileChannelList> self(this);
    bool first = true;
    for (const auto& [group, kept] : matches) {
        // The gap goes between servers only, so the first header sits at the top of the list.
        if (!first) rows->addSpacing(12);
        first = false;
        // The whole server is exported, whatever the search keeps of it.
        const ArchiveExportRequest serverRequest = serverExportRequest(group);
        // One closure serves both the header's download button and the action in its sheet, so the
        // two ways start the same export.
        const auto exportServer = [self, serverRequest] {
            if (self) showExportArchiveDialog(self, serverRequest);
        };
        auto* header = new PhoneRow(body);
        header->setObjectName(QStringLiteral("archiveServer:") + group.serverId);
        auto* line = new QHBoxLayout(header);
        line->setContentsMargins(8, 2, 4, 2);
        line->addWidget(
            phoneElidedLabel(group.serverName.toUpper(),
                             TarvexTypography::caption().withSize(10).withWeight(700).withLetterSpacing(0.5),
                             &TarvexTheme::textSecondary),
            1);
        auto* exporting = archiveIconButton(KitIcon::download, theme.accent, 14,
                                            QStringLiteral("Export conversation"), exportServer, header);
        exporting->setObjectName(QStringLiteral("exportServer_") + group.serverId);
        line->addWidget(exporting);
        header->onLongPress = [self, exportServer] {
            // Checked again at the press, since the list must still exist to open a sheet over it.
            if (!self) return;
            PhoneSheet* sheet = PhoneSheet::open(self, QStringLiteral("archiveServerSheet"));
            if (!sheet) return;
            sheet->addAction(KitIcon::download, QStringLiteral("Export All Channels"), exportServer);
            sheet->present();
        };
        rows->addWidget(header);
        for (const auto& c : kept) {
            auto* row = new PhoneRow(body);
            row->setObjectName(QStringLiteral("archiveChannel:") + c.key());
            auto* cells = new QHBoxLayout(row);
            cells->setContentsMargins(8, 6, 8, 6);
            cells->setSpacing(8);
            cells->addWidget(phoneLabel(QStringLiteral("#"),
                                        TarvexTypography::body().withSize(16).withWeight(700),
                                        &TarvexTheme::textSecondary, row));
            cells->addWidget(phoneElidedLabel(c.channelName, TarvexTypography::body().withSize(14),
                                              &TarvexTheme::textPrimary),
                             1);
            cells->addWidget(countPill(c.messageCount, row));
            // The channel is copied into the closure, because the matches it comes from end with
            // this rebuild.
            row->onTap = [self, c] {
                if (self) openStoredChannelViewer(self, self->_links, c.serverId, c.channelId);
            };
            // Unlike the server's request above, this one covers a single channel; it is built
            // with the row and carried by value through the held press into the sheet's action.
            const ArchiveExportRequest request = channelExportRequest(c);
            row->onLongPress = [self, request] {
                if (!self) return;
                PhoneSheet* sheet = PhoneSheet::open(self, QStringLiteral("archiveChannelSheet"));
                if (!sheet) return;
                QPointer<MobileChannelList> beneath(self);
                sheet->addAction(KitIcon::download, QStringLiteral("Export Channel Archive"),
                                 [beneath, request] {
                                     if (beneath) showExportArchiveDialog(beneath, request);
                                 });
                sheet->present();
            };
            rows->addWidget(row);
        }
    }
    rows->addStretch(1);
}

}  // namespace tarvex

#include "moc_mobile_archive_lists.cpp"
