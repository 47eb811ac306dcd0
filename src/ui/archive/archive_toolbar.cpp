/*
 * Draws the strip above an archived conversation, its date and sender pickers, and the
 * verification banner. The toolbar works from a set of inputs: bindSearchAndFilter fills the
 * search, date and filter parts from the archive's shared providers, and the constructor turns
 * those inputs into labels and buttons. Control flows back through the callbacks in the inputs,
 * which write to the providers and not to the toolbar. The pickers are free functions over any
 * widget, so they can be opened with the same inputs without a toolbar.
 */
#include "archive_toolbar.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

#include "archive_text.h"
#include "app/providers/app_state.h"
#include "app/providers/archive/archive_area.h"
#include "ui/components/elided_label.h"
#include "ui/components/picture_binding.h"
#include "ui/components/tarvex_avatar.h"
#include "theme/tarvex_theme.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_tooltip.h"

namespace tarvex {

// `searchOpen` and `filter` are read once, so they describe the moment of binding; inputs have to
// be bound again to show a later change. The callbacks hold references to `state` and its archive
// area, which therefore have to outlive every copy of the inputs.
void bindSearchAndFilter(ArchiveToolbarInputs& inputs, AppState& state) {
    ArchiveArea& area = state.archiveArea();
    inputs.senderAvatar = [&state](const QString& peerId, double size) -> QWidget* {
        return boundPeerAvatar(state, peerId, size);
    };
    inputs.searchOpen = area.archiveMessageSearchOpenProvider().state();
    inputs.onToggleSearch = [&area] {
        const bool open = area.archiveMessageSearchOpenProvider().state();
        area.archiveMessageSearchOpenProvider().set(!open);
        // `open` is the value from before the toggle, so the query and match index are reset when
        // search closes, not when it opens.
        if (open) {
            area.archiveMessageSearchQueryProvider().set(QString());
            area.archiveSearchMatchIndexProvider().set(0);
        }
    };
    inputs.onJumpToDate = [&area](QDate day) {
        // The target is local midnight, the start of the chosen day, and not the time of a
        // message.
        area.archiveJumpToDateProvider().set(QDateTime(day, QTime(0, 0)));
    };
    inputs.filter = area.archiveFilterSenderProvider().state();
    inputs.onFilter = [&area](std::optional<QString> id) {
        area.archiveFilterSenderProvider().set(id);
        area.archiveMessageSearchQueryProvider().set(QString());
        area.archiveSearchMatchIndexProvider().set(0);
    };
}

QString ArchiveToolbar::countText(int shown, std::optional<int> total, bool filtered) {
    // With 12 shown of 40 and a filter set this gives "12 of 40 messages". Without a filter, or
    // with a filter but no known total, it gives "12 messages".
    if (filtered && total) return QStringLiteral("%1 of %2 messages").arg(shown).arg(*total);
    return QStringLiteral("%1 messages").arg(shown);
}

// Lays the row out once from the inputs. Optional parts are left out altogether when their input
// is absent, so code that looks a button up by object name has to expect none. A changed count,
// title or search state needs a new toolbar, since nothing here updates the widgets later.
ArchiveToolbar::ArchiveToolbar(ArchiveToolbarInputs inputs, QWidget* parent)
    : QWidget(parent), _inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("archiveToolbar"));
    setMinimumHeight(48);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 12, 6);
    row->setSpacing(8);
    if (!_inputs.leading.isEmpty())
        row->addWidget(archiveText(_inputs.leading, theme.textSecondary, 15, 600));
    // The names give way to the count and the controls, ending in an ellipsis when the row is short.
    const auto giving = [this](const QString& text, const QColor& color, double size, int weight) {
        auto* label = new ElidedLabel(text, this);
        styleArchiveText(label, color, size, weight);
        return label;
    };
    auto* title = giving(_inputs.title, theme.textPrimary, 14, 600);
    title->setObjectName(QStringLiteral("archiveTitle"));
    row->addWidget(title, 0);
    if (_inputs.subtitle) {
        auto* subtitle = giving(*_inputs.subtitle, theme.textSecondary, 11, 400);
        subtitle->setObjectName(QStringLiteral("archiveSubtitle"));
        row->addWidget(subtitle, 0);
    }
    row->addStretch(1);
    auto* count = archiveText(countText(_inputs.shownCount, _inputs.totalCount, _inputs.filter.has_value()),
                              theme.textSecondary, 11);
    count->setObjectName(QStringLiteral("archiveCount"));
    // A fixed width keeps the count whole while the elided names beside it shrink.
    count->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(count);
    // With fewer than two senders a filter would leave the same messages, so the button is left
    // out.
    if (_inputs.senders.size() >= 2) {
        auto* filter = new TarvexButton(QStringLiteral("Filter by sender"), TarvexButtonVariant::ghost,
                                        [this] { openFilter(); });
        filter->setCompact(true);
        filter->setObjectName(QStringLiteral("archiveFilter"));
        row->addWidget(filter);
    }
    // Both the range and the callback are needed; showArchiveDatePicker makes the same check for
    // callers that come without a toolbar.
    if (_inputs.jumpRange && _inputs.onJumpToDate) {
        auto* jump = new TarvexButton(QString(), TarvexButtonVariant::ghost, [this] { pickDate(); });
        jump->setCompact(true);
        jump->setIcon(KitIcon::calendar);
        jump->setAccessibleName(QStringLiteral("Jump to date"));
        new TarvexTooltip(jump, QStringLiteral("Jump to date"));
        jump->setObjectName(QStringLiteral("archiveJumpToDate"));
        row->addWidget(jump);
    }
    auto* search = new TarvexButton(
        QString(), _inputs.searchOpen ? TarvexButtonVariant::outline : TarvexButtonVariant::ghost,
        _inputs.onToggleSearch);
    search->setCompact(true);
    search->setIcon(KitIcon::search);
    search->setObjectName(QStringLiteral("archiveSearchToggle"));
    search->setAccessibleName(QStringLiteral("Search messages"));
    new TarvexTooltip(search, QStringLiteral("Search messages"));
    row->addWidget(search);
    if (_inputs.onExport) {
        auto* exporting = new TarvexButton(QString(), TarvexButtonVariant::ghost, _inputs.onExport);
        exporting->setCompact(true);
        exporting->setIcon(KitIcon::download);
        exporting->setAccessibleName(QStringLiteral("Export conversation"));
        new TarvexTooltip(exporting, QStringLiteral("Export conversation"));
        exporting->setObjectName(QStringLiteral("archiveExport"));
        row->addWidget(exporting);
    }
    auto* readOnly = archiveText(QStringLiteral("read-only"), theme.textMuted, 9, 600);
    readOnly->setContentsMargins(6, 2, 6, 2);
    row->addWidget(readOnly);
}

void ArchiveToolbar::pickDate() {
    showArchiveDatePicker(this, _inputs);
}

// Does nothing without a range or a callback. A click on a day closes the dialog and then passes
// that day on; Cancel closes it and passes nothing.
void showArchiveDatePicker(QWidget* over, const ArchiveToolbarInputs& inputs) {
    if (!inputs.jumpRange || !inputs.onJumpToDate) return;
    const auto [first, last] = *inputs.jumpRange;
    // Copied, as the two dates are, so that the dialog's callbacks do not depend on how long
    // `inputs` lives.
    const auto chosen = inputs.onJumpToDate;
    showTarvexDialog(
        [first, last, chosen](TarvexDialogRoute* route) {
            auto* calendar = new QCalendarWidget();
            calendar->setObjectName(QStringLiteral("archiveDatePicker"));
            // The calendar takes no clicks outside first to last, so the callback gets a day
            // within the range. It starts on the last day, nearest the newest message.
            calendar->setDateRange(first, last);
            calendar->setSelectedDate(last);
            // The guard turns null once the route is destroyed, so a late click does not call into
            // a dead route.
            QPointer<TarvexDialogRoute> guard(route);
            QObject::connect(calendar, &QCalendarWidget::clicked, calendar, [guard, chosen](QDate day) {
                if (guard) guard->close(QVariant());
                chosen(day);
            });
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            return new TarvexDialog(QStringLiteral("Jump to date"), calendar, {cancel});
        },
        over);
}

// Participant search: the senders, in order, whose name (or id, without one) contains the text.
QStringList filterSenders(const QStringList& senders, const std::map<QString, QString>& names,
                          const QString& query) {
    QStringList kept;
    for (const QString& id : senders) {
        const auto it = names.find(id);
        // A sender without a name is matched on its whole id, while its row in the filter dialog
        // shows the first 8 characters, so a query may match text that is not on screen.
        const QString name = it != names.end() ? it->second : id;
        // An empty query is contained in every name and so keeps all senders.
        if (name.toLower().contains(query.toLower())) kept << id;
    }
    return kept;
}

void ArchiveToolbar::openFilter() {
    showArchiveSenderFilter(this, _inputs);
}

// Shows a search field over a list that is rebuilt on each change of the text. Everything needed
// from `inputs` is copied first, so the dialog keeps working from the senders, names and choice as
// they were when it opened.
void showArchiveSenderFilter(QWidget* over, const ArchiveToolbarInputs& inputs) {
    const auto onFilter = inputs.onFilter;
    const QStringList senders = inputs.senders;
    const auto names = inputs.senderNames;
    const auto selected = inputs.filter;
    const auto senderAvatar = inputs.senderAvatar;
    showTarvexDialog(
        [=](TarvexDialogRoute* route) {
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* panel = new QWidget();
            auto* column = new QVBoxLayout(panel);
            column->setContentsMargins(0, 0, 0, 0);
            TarvexTextField::Options options;
            options.placeholder = QStringLiteral("Search participants...");
            options.prefixIcon = KitIcon::search;
            options.dense = true;
            options.autofocus = true;
            options.showCounter = false;
            auto* list = new QListWidget();
            list->setObjectName(QStringLiteral("archiveSenderList"));
            list->setFrameShape(QFrame::NoFrame);
            list->setMaximumHeight(300);
            // The text field's callback reaches the list through this pointer, which turns null
            // when the list is destroyed; `fill` checks it before touching a row.
            QPointer<QListWidget> listRef(list);
            // One row: [icon or avatar] name [check mark]; the choice is accent and semi-bold.
            const auto addRow = [listRef](QWidget* mark, const QString& name, bool chosen, const QString& id,
                                          const QColor& ink, QMargins inset) {
                auto* item = new QListWidgetItem();
                // The id travels with the item and is what a click reads back; an empty id stands
                // for all participants.
                item->setData(Qt::UserRole, id);
                // The name is drawn by the row widget and the item has no text of its own, so
                // assistive tools get the name from this role.
                item->setData(Qt::AccessibleTextRole, name);
                auto* row = new QWidget();
                row->setObjectName(id.isEmpty() ? QStringLiteral("archiveSenderAll")
                                                : QStringLiteral("archiveSender:") + id);
                // Clicks pass through the row to the list beneath, which reports them as
                // itemClicked.
                row->setAttribute(Qt::WA_TransparentForMouseEvents);
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(inset);
                line->setSpacing(8);
                if (mark) line->addWidget(mark);
                auto* label = archiveText(name, ink, 13, chosen ? 600 : 400);
                label->setObjectName(QStringLiteral("archiveSenderName"));
                // A label normally asks for the width of its text; a minimum of 1 lets the layout
                // squeeze it.
                label->setMinimumWidth(1);
                // Cut to 150 pixels by the label's own font metrics, so this has to come after
                // archiveText has set size and weight; a semi-bold name is wider and is cut
                // sooner.
                label->setText(label->fontMetrics().elidedText(name, Qt::ElideRight, 150));
                line->addWidget(label, 1);
                if (chosen) line->addWidget(new KitIconView(KitIcon::check, &TarvexTheme::accent, 14));
                // Taken once the row is filled, because an item does not follow the size of its
                // widget.
                item->setSizeHint(row->sizeHint());
                // The item has to be in the list before a widget can be set on it.
                listRef->addItem(item);
                listRef->setItemWidget(item, row);
            };
            const auto fill = [=](const QString& query) {
                if (!listRef) return;
                listRef->clear();
                // With no filter set, the row for all participants carries the accent and the
                // check mark. It is added ahead of the search results and stays there whatever the
                // query.
                const QColor allInk = selected ? theme.textPrimary : theme.accent;
                addRow(new KitIconView(KitIcon::people, allInk, 14), QStringLiteral("All participants"),
                       !selected, QString(), allInk, QMargins(12, 6, 12, 6));
                for (const QString& id : filterSenders(senders, names, query)) {
                    const auto it = names.find(id);
                    const QString name = it != names.end() ? it->second : id.left(8);
                    // An unset filter compares unequal to every id, so no sender is marked then.
                    const bool chosen = selected == id;
                    addRow(senderAvatar ? senderAvatar(id, 20) : nullptr, name, chosen, id,
                           chosen ? theme.accent : theme.textPrimary, QMargins(12, 5, 12, 5));
                }
            };
            // Set before the field is built from `options`, so that the field gets the callback.
            options.onChanged = fill;
            column->addWidget(new TarvexTextField(options));
            column->addWidget(list);
            // Fills the list with all senders before anything is typed.
            fill(QString());
            QPointer<TarvexDialogRoute> guard(route);
            QObject::connect(list, &QListWidget::itemClicked, list, [guard, onFilter](QListWidgetItem* item) {
                // Read before the dialog closes, since the item belongs to a list inside it.
                const QString id = item->data(Qt::UserRole).toString();
                // The route's result cannot be an empty id, so the row for all participants closes
                // with "_clear_". The filter callback gets no value for that row, and the id for
                // the others.
                if (guard) guard->close(QVariant(id.isEmpty() ? QStringLiteral("_clear_") : id));
                if (onFilter) onFilter(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
            });
            auto* dialog = new TarvexDialog(QString(), panel);
            dialog->setCardSize(QSize(240, 360));
            return dialog;
        },
        over);
}

// The two lines are judged apart, and the background takes the signature's colour. A valid
// signature with failed messages gives an accent "✓" line on an accent tint, above an amber "⚠"
// line.
ArchiveVerificationBanner::ArchiveVerificationBanner(bool signatureValid, const QString& signatureLine,
                                                     bool hasFailures, const QString& messagesLine,
                                                     QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("archiveBanner"));
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const QColor first = signatureValid ? theme.accent : theme.danger;
    const QColor second = hasFailures ? QColor(0xFF, 0xA0, 0x00) : theme.accent;
    // Without this the widget would not paint the Window colour set below.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, withAlpha(first, 0.10));
    setPalette(p);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(2);
    auto* signature = archiveText(
        (signatureValid ? QStringLiteral("✓ ") : QStringLiteral("✗ ")) + signatureLine, first, 12, 600);
    signature->setObjectName(QStringLiteral("bannerSignature"));
    column->addWidget(signature);
    auto* messages =
        archiveText((hasFailures ? QStringLiteral("⚠ ") : QStringLiteral("✓ ")) + messagesLine, second, 11);
    messages->setObjectName(QStringLiteral("bannerMessages"));
    column->addWidget(messages);
}

}  // namespace tarvex

#include "moc_archive_toolbar.cpp"
