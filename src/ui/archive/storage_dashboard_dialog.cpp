/*
 * Shows a server's storage figures in cards and lets the user change the pledge and the retention
 * periods. The content first draws the figures cached from an earlier visit, then loads new ones,
 * writes them to the cache and redraws. A redraw throws away the whole column and builds it again,
 * whether it was caused by loaded figures or by a change in members, role or vault status. The
 * usage bars are therefore new widgets each time, and StorageBarSlots carries their position over
 * so that they move on smoothly. An edit follows one path: ask, store, reload.
 */
#include "storage_dashboard_dialog.h"

#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPainter>
#include <QPainterPath>
#include <QStorageInfo>
#include <QVBoxLayout>
#include <map>
#include <qcoro/qcorosignal.h>

#include "archive_rules.h"
#include "storage_rules.h"
#include "archive_text.h"
#include "ui/user_settings/storage_breakdown_view.h"
#include "app/providers/app_state.h"
#include "app/data_directory.h"
#include "theme/tarvex_theme.h"
#include "ui/animations/implicit_transition.h"
#include "ui/animations/kit_curves.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_text_field.h"

namespace tarvex {

namespace {

// The last figures of each server, so a dashboard opened again starts from them.
struct StorageCaches {
    // The maps are keyed by server id, while the free space is a single value because it belongs
    // to this device's drive and not to a server.
    std::map<QString, wire::StorageStatsFfi> stats;
    std::map<QString, QString> retentionFiles;
    std::map<QString, QString> retentionMessages;
    quint64 freeBytes = 0;
};

// The function's static object is created on first use and lives until the program ends, which is
// what lets the figures survive a closed dashboard. It has no lock, so callers must stay on one
// thread.
StorageCaches& caches() {
    static StorageCaches all;
    return all;
}

// Free space of the drive that holds the data folder; 0 when it cannot be measured.
quint64 diskFreeBytes() {
    const QStorageInfo info(tarvexDataDir().isEmpty() ? QStringLiteral(".") : tarvexDataDir());
    // The available bytes are signed in Qt. A negative answer must be caught before the cast,
    // where -1 would turn into an enormous unsigned number.
    return info.isValid() && info.bytesAvailable() > 0 ? static_cast<quint64>(info.bytesAvailable()) : 0;
}

// Stacks the widgets in a new box, which becomes their parent. Null entries are skipped, so a
// caller can pass an optional line, such as the free space, without building a second list.
QWidget* column(std::initializer_list<QWidget*> widgets) {
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (QWidget* w : widgets)
        if (w) layout->addWidget(w);
    return box;
}

QLabel* named(QLabel* label, const QString& name) {
    label->setObjectName(name);
    return label;
}

QString freeText(quint64 free) {
    return formatStorageBytes(free) + QStringLiteral(" free");
}

}  // namespace

// The fraction is clamped before the transition is created, and the transition starts from the
// clamped member. For that reason `_fraction` has to be declared before `_fill` in the class. A
// new bar starts at rest; only setFraction makes it move.
StorageUsageBar::StorageUsageBar(double fraction, QWidget* parent)
    : QWidget(parent),
      _fraction(std::clamp(fraction, 0.0, 1.0)),
      _fill(new ValueTransition(_fraction, kMoveMs, KitCurves::easeOutCubic(), this)) {
    setObjectName(QStringLiteral("usageBar"));
    setFixedHeight(6);
    connect(_fill, &ValueTransition::changed, this, qOverload<>(&QWidget::update));
}

// Changes the target at once and lets the transition move the shown width towards it. The extra
// update repaints even when the transition has no step to report, since the colour follows the
// target.
void StorageUsageBar::setFraction(double fraction) {
    _fraction = std::clamp(fraction, 0.0, 1.0);
    _fill->setTarget(_fraction);
    update();
}

double StorageUsageBar::shownFraction() const {
    return _fill->value();
}

// The colour depends on the target and not on the animated width, so a bar on its way from 0.5 to
// 0.95 is already in the danger colour. The limits are exclusive: exactly 0.9 still gives warning
// and exactly 0.7 still gives accent.
QColor StorageUsageBar::fillColor() const {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    return _fraction > 0.9 ? theme.danger : _fraction > 0.7 ? theme.warning : theme.accent;
}

void StorageUsageBar::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the height as radius gives fully round ends, 3 pixels for the fixed height of 6.
    const double r = height() / 2.0;
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), r, r);
    p.fillPath(track, theme.border);
    const double w = width() * shownFraction();
    // An empty bar shows just its track.
    if (w <= 0) return;
    QPainterPath fill;
    fill.addRoundedRect(QRectF(0, 0, w, height()), r, r);
    p.fillPath(fill, fillColor());
}

StorageDashboardContent::StorageDashboardContent(AppState& state, QString serverId, QWidget* parent)
    : QWidget(parent), _state(state), _serverId(std::move(serverId)) {
    setObjectName(QStringLiteral("storageDashboard"));
    setMinimumWidth(540);
    // Figures from an earlier visit fill the first drawing. For a server without cached figures
    // `_stats` stays empty and the cards fall back to zeros or an empty body.
    auto& c = caches();
    if (const auto it = c.stats.find(_serverId); it != c.stats.end()) _stats = it->second;
    if (const auto it = c.retentionFiles.find(_serverId); it != c.retentionFiles.end())
        _retentionFiles = it->second;
    if (const auto it = c.retentionMessages.find(_serverId); it != c.retentionMessages.end())
        _retentionMessages = it->second;
    _freeBytes = c.freeBytes;
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);
    // Both watchers must be in place before the first rebuild, which reads the member count and
    // the role through them.
    _members = _state.serverMembersProvider().watch(_serverId);
    _role = _state.myRoleProvider().watch(_serverId);
    connect(_members.get(), &StateHolder::changed, this, &StorageDashboardContent::rebuild);
    connect(_role.get(), &StateHolder::changed, this, &StorageDashboardContent::rebuild);
    connect(&_state.archiveArea().vaultStatusProvider(), &StateHolder::changed, this,
            &StorageDashboardContent::rebuild);
    // Drawing comes before loading, so the dialog has content straight away; loadData draws again
    // when its figures arrive.
    rebuild();
    loadData();
}

// Gives 0 while the member list has not loaded, so the cards meant for larger servers stay out
// until the list arrives and triggers a rebuild.
int StorageDashboardContent::memberCount() const {
    const auto& members = _members->state();
    return members.hasData() ? static_cast<int>(members.value->size()) : 0;
}

// Loads the figures and stores them in the cache first, then in this widget. If loading gives
// nothing, the old figures stay on screen and in the cache.
QCoro::Task<void> StorageDashboardContent::loadData() {
    QPointer<StorageDashboardContent> self(this);
    // A copy of the id is needed because the cache is still written after the wait when the
    // widget, and its member with it, may be gone.
    const QString serverId = _serverId;
    const std::optional<StorageFigures> figures = co_await loadStorageFigures(serverId);
    if (!figures) co_return;
    auto& c = caches();
    c.stats[serverId] = figures->stats;
    c.retentionFiles[serverId] = figures->retentionFiles;
    c.retentionMessages[serverId] = figures->retentionMessages;
    c.freeBytes = diskFreeBytes();
    // Everything above works without the widget; everything below touches its members. A dashboard
    // closed during the load still leaves new figures for the next one.
    if (!self) co_return;
    _stats = figures->stats;
    _retentionFiles = figures->retentionFiles;
    _retentionMessages = figures->retentionMessages;
    _freeBytes = c.freeBytes;
    rebuild();
}

// Makes the new bar for a slot and starts it where the previous one stood. A first bar starts at
// its own value and does not move. With an old bar caught at 0.4 on its way to 0.6, and 0.6 asked
// for again, the new bar starts at 0.4 and finishes the move. If the old bar's pointer is null,
// its last target is the start.
StorageUsageBar* StorageBarSlots::bar(const QString& slot, double fraction) {
    const auto it = _bars.find(slot);
    const double from = it == _bars.end() ? fraction
                        : it->second      ? it->second->shownFraction()
                                          : _targets[slot];
    auto* bar = new StorageUsageBar(from);
    // The constructor placed the bar at the old position; this call sets the animation going to
    // the new one.
    bar->setFraction(fraction);
    _bars[slot] = bar;
    _targets[slot] = fraction;
    return bar;
}

QWidget* StorageDashboardContent::usageBar(const QString& slot, double fraction) {
    return _bars.bar(slot, fraction);
}

// Wraps a body in a titled card. The stretch at the end keeps title and body at the top when a
// taller neighbour in the same row makes the card higher.
QWidget* StorageDashboardContent::section(const QString& title, QWidget* body) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* card = new QWidget();
    card->setObjectName(QStringLiteral("storageCard"));
    card->setAccessibleName(title);
    card->setAutoFillBackground(true);
    QPalette p = card->palette();
    p.setColor(QPalette::Window, theme.surfaceAlt);
    card->setPalette(p);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);
    layout->addWidget(archiveText(title.toUpper(), theme.accentText, 9, 600));
    layout->addWidget(body);
    layout->addStretch(1);
    return card;
}

// Draws one of two views. When the scheme has an overhead factor, usage is measured against the
// effective capacity that vaultCapacityFor derives from members and raw pledges, and the factor is
// printed with one decimal, so 2 reads as "2.0x overhead". Without a factor the local drive is the
// measure.
QWidget* StorageDashboardContent::serverOverview(int n) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const quint64 used = _stats ? _stats->totalUsedBytes : 0;
    const quint64 raw = _stats ? _stats->totalPledgedBytes : 0;
    const VaultCapacity capacity = vaultCapacityFor(n, raw, used);
    const VaultScheme& scheme = capacity.scheme;
    if (const auto g = scheme.overhead()) {
        return column(
            {archiveText(scheme.label, theme.textPrimary, 12, 500),
             usageBar(QStringLiteral("server"), capacity.fraction),
             named(archiveText(formatStorageBytes(used) + QStringLiteral(" / ") +
                                   formatStorageBytes(capacity.effectiveBytes) + QStringLiteral("   ") +
                                   QString::number(*g, 'f', 1) + QStringLiteral("x overhead"),
                               theme.textSecondary, 11),
                   QStringLiteral("serverUsed")),
             archiveText(QStringLiteral("%1 members · ").arg(n) + formatStorageBytes(raw) +
                             QStringLiteral(" raw capacity"),
                         theme.textMuted, 10)});
    }
    // The space that could be used is what is free plus what is already used: 10 GB used with 30
    // GB free gives 10 / 40 = 0.25. If both are 0 the bar stays empty instead of dividing by zero.
    const double whole = static_cast<double>(_freeBytes) + static_cast<double>(used);
    const double fraction = whole > 0 ? static_cast<double>(used) / whole : 0;
    QLabel* free = nullptr;
    // A free space of 0 means unknown, so no line is shown; column() skips the null pointer. Below
    // 1073741824 bytes, which is 1 GiB, the text takes the danger colour.
    if (_freeBytes > 0)
        free = archiveText(freeText(_freeBytes),
                           _freeBytes >= 1073741824ULL ? theme.textSecondary : theme.danger, 11);
    return column(
        {archiveText(scheme.label, theme.textPrimary, 12, 500), usageBar(QStringLiteral("server"), fraction),
         named(archiveText(formatStorageBytes(used), theme.textSecondary, 11), QStringLiteral("serverUsed")),
         free, archiveText(QStringLiteral("%1 members").arg(n), theme.textMuted, 10)});
}

QWidget* StorageDashboardContent::yourStorage() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // The pledge and its button need loaded figures, so the card has an empty body until then.
    if (!_stats) return new QWidget();
    const quint64 pledge = _stats->myPledgeBytes;
    const quint64 used = _stats->myUsedBytes;
    QPointer<StorageDashboardContent> self(this);
    auto* edit = new TarvexButton(QStringLiteral("Pledge: ") + formatStorageBytes(pledge),
                                  TarvexButtonVariant::ghost, [self] {
                                      if (self) self->editPledge();
                                  });
    edit->setCompact(true);
    edit->setObjectName(QStringLiteral("editPledge"));
    QLabel* free = nullptr;
    if (_freeBytes > 0)
        free = archiveText(freeText(_freeBytes),
                           _freeBytes >= 1073741824ULL ? theme.textSecondary : theme.danger, 11);
    // A pledge of 0 gives an empty bar and avoids the division. Use above the pledge is cut off by
    // the bar: 3 GB used of a 2 GB pledge is 1.5, shown as a full bar.
    return column(
        {edit, usageBar(QStringLiteral("yours"), pledge > 0 ? static_cast<double>(used) / pledge : 0),
         named(archiveText(formatStorageBytes(used) + QStringLiteral(" used"), theme.textSecondary, 11),
               QStringLiteral("yourUsed")),
         free});
}

QWidget* StorageDashboardContent::retentionPolicy() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // Until the role is known the user counts as "member" for the editing check; the role's change
    // signal rebuilds the card afterwards.
    const QString role = _role->state().valueOr(QStringLiteral("member"));
    const bool editable = mayEditRetention(role);
    QPointer<StorageDashboardContent> self(this);
    // Gives a plain label to those who may not edit and a button to those who may. The lambda
    // borrows the locals by reference, which is fine as it runs only within this call, while the
    // button's handler keeps its own copies.
    auto row = [&](const QString& label, const QString& key, const QString& value) -> QWidget* {
        const QString text = label + QStringLiteral(": ") + retentionText(value);
        if (!editable) return archiveText(text, theme.textPrimary, 12);
        auto* button = new TarvexButton(text, TarvexButtonVariant::ghost, [self, key, value] {
            if (self) self->editRetention(key, value);
        });
        button->setCompact(true);
        // applyRetention finds the button again by this name, so the prefix and the key must match
        // there.
        button->setObjectName(QStringLiteral("edit_") + key);
        return button;
    };
    auto* note = archiveText(QStringLiteral("Changes affect new content only."), theme.textMuted, 10);
    QFont f = note->font();
    f.setItalic(true);
    note->setFont(f);
    return column({row(QStringLiteral("Messages"), QStringLiteral("retention_messages"), _retentionMessages),
                   row(QStringLiteral("Files"), QStringLiteral("retention_files"), _retentionFiles), note});
}

QWidget* StorageDashboardContent::vaultHealth(int n) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const VaultHealth health = vaultHealthFor(n, _state.archiveArea().vaultStatusProvider().of(_serverId));
    // Failed and busy have their own colours; a tone other than these two is shown as success.
    const QColor color = health.tone == VaultHealth::Tone::failed ? theme.danger
                         : health.tone == VaultHealth::Tone::busy ? theme.warning
                                                                  : theme.success;
    const bool whole = n < kErasureMembers;
    return column(
        {named(archiveText(QStringLiteral("● ") + health.line, color, 12), QStringLiteral("vaultHealth")),
         archiveText(health.caption, theme.textMuted, 10, 400, whole)});
}

QWidget* StorageDashboardContent::memberPledges(int n) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    if (!_stats) return new QWidget();
    // Whole-number division drops the remainder: 7000 bytes over 6 members gives 1166. The check
    // on n prevents a division by zero.
    const quint64 average = n >= 1 ? _stats->totalPledgedBytes / static_cast<quint64>(n) : 0;
    auto* box = new QWidget();
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(archiveText(QStringLiteral("%1 members contributing").arg(n), theme.textPrimary, 12), 1);
    row->addWidget(
        named(archiveText(QStringLiteral("Avg: ") + formatStorageBytes(average) + QStringLiteral(" each"),
                          theme.textSecondary, 11),
              QStringLiteral("averagePledge")));
    return box;
}

// Builds the column from the current members, role, status and figures, and can be called at any
// time after the constructor has set up the watchers. Pointers to widgets inside the column do not
// stay valid across a call, so code that waits has to hold them weakly.
void StorageDashboardContent::rebuild() {
    clearArchiveLayout(_column);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const int n = memberCount();
    auto* header = new QHBoxLayout();
    header->addWidget(archiveText(QStringLiteral("Storage Dashboard"), theme.textPrimary, 16, 600));
    header->addStretch(1);
    // Here too 0 means that the free space is unknown, and the header leaves it out.
    if (_freeBytes > 0) header->addWidget(archiveText(freeText(_freeBytes), theme.textSecondary, 11));
    QPointer<StorageDashboardContent> self(this);
    auto* close = new TarvexButton(QStringLiteral("Close"), TarvexButtonVariant::ghost, [self] {
        if (!self) return;
        if (auto* route = TarvexDialogRoute::of(self)) route->close(QVariant());
    });
    close->setCompact(true);
    close->setIcon(KitIcon::close);
    close->setObjectName(QStringLiteral("closeStorage"));
    header->addWidget(close);
    _column->addLayout(header);
    auto* top = new QHBoxLayout();
    top->setSpacing(12);
    top->addWidget(section(QStringLiteral("Server Storage"), serverOverview(n)), 1);
    // This card and the member pledges below appear from six members on. With five or fewer the
    // pledge button does not exist, so editPledge cannot be reached.
    if (n > 5) top->addWidget(section(QStringLiteral("Your Storage"), yourStorage()), 1);
    _column->addLayout(top);
    auto* middle = new QHBoxLayout();
    middle->setSpacing(12);
    middle->addWidget(section(QStringLiteral("Retention Policy"), retentionPolicy()), 1);
    middle->addWidget(section(QStringLiteral("Vault Health"), vaultHealth(n)), 1);
    _column->addLayout(middle);
    if (n > 5) _column->addWidget(section(QStringLiteral("Member Pledges"), memberPledges(n)));
    _column->addWidget(section(QStringLiteral("This Device"), new StorageBreakdownView(_state, _serverId)));
}

// Asks for a pledge, stores it and reloads the figures. A cancelled dialog, or a dashboard closed
// in the meantime, ends it without storing.
QCoro::Task<void> StorageDashboardContent::editPledge() {
    QPointer<StorageDashboardContent> self(this);
    auto asking = askStoragePledge(this, initialPledgeText(_stats));
    const std::optional<quint64> mb = co_await asking;
    if (!self || !mb) co_return;
    // The pledge button turns until the new figures replace it.
    const QPointer<TarvexButton> button = findChild<TarvexButton*>(QStringLiteral("editPledge"));
    if (button) button->setBusy(true);
    const bool stored = co_await storeStoragePledge(_serverId, *mb);
    // Figures are reloaded only after a successful store and while the dashboard is open. After a
    // failed store the old pledge stays on the button.
    if (stored && self) {
        auto reloading = loadData();
        co_await reloading;
    }
    // The reload has usually replaced the button by now, which leaves the weak pointer null; after
    // a failure it is the same button and must be released.
    if (button) button->setBusy(false);
}

void StorageDashboardContent::editRetention(const QString& key, const QString& current) {
    // An unset period counts as "permanent" for the check mark, so the menu shows a ticked entry
    // even when nothing has been stored.
    const QString marked = current.isEmpty() ? QStringLiteral("permanent") : current;
    QPointer<StorageDashboardContent> self(this);
    QList<TarvexMenuEntry> entries;
    entries << TarvexMenuSection{key == QLatin1String("retention_messages")
                                     ? QStringLiteral("Message Retention")
                                     : QStringLiteral("File Retention")};
    for (const RetentionChoice& choice : retentionChoices()) {
        TarvexMenuItem item;
        item.label = choice.label;
        item.checked = marked == choice.value;
        item.action = [self, key, current, v = choice.value] {
            // Picking the value that is already set stores nothing and causes no reload.
            if (self && v != current) self->applyRetention(key, v);
        };
        entries << item;
    }
    // The menu expects a point in window coordinates, so the centre of this widget is converted
    // from its own.
    showTarvexMenu(
        QPointF(mapTo(window(), rect().center())), [entries] { return entries; }, this);
}

// Works like editPledge without the question: mark the button busy, store, reload, release. The
// button is looked up by name because a rebuild may have replaced it while the menu was open.
QCoro::Task<void> StorageDashboardContent::applyRetention(QString key, QString value) {
    QPointer<StorageDashboardContent> self(this);
    const QPointer<TarvexButton> button = findChild<TarvexButton*>(QStringLiteral("edit_") + key);
    if (button) button->setBusy(true);
    const bool stored = co_await storeRetention(_serverId, key, value);
    if (stored && self) {
        auto reloading = loadData();
        co_await reloading;
    }
    if (button) button->setBusy(false);
}

// Shows the pledge dialog and finishes when it closes. The result is a number of megabytes, or
// nothing when the dialog was closed without one.
QCoro::Task<std::optional<quint64>> askStoragePledge(QWidget* context, QString initial) {
    auto* route = showTarvexDialog(
        [initial](TarvexDialogRoute* r) {
            TarvexTextField::Options options;
            options.placeholder = QStringLiteral("Min 512 MB");
            options.autofocus = true;
            options.showCounter = false;
            auto* field = new TarvexTextField(options);
            field->setObjectName(QStringLiteral("pledgeField"));
            field->setText(initial);
            QPointer<TarvexDialogRoute> guard(r);
            QPointer<TarvexTextField> input(field);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            auto* save =
                new TarvexButton(QStringLiteral("Save"), TarvexButtonVariant::filled, [guard, input] {
                    if (!guard || !input) return;
                    // Text that pledgeMegabytes rejects leaves the dialog open, so Save closes it
                    // only with a valid number.
                    if (const auto mb = pledgeMegabytes(input->text()))
                        guard->close(QVariant::fromValue(*mb));
                });
            save->setObjectName(QStringLiteral("savePledge"));
            return new TarvexDialog(QStringLiteral("Set Storage Pledge"), field, {cancel, save});
        },
        context);
    const auto result = co_await qCoro(route, &TarvexDialogRoute::closed);
    // Cancel closes the route with an invalid QVariant, which is how it differs from a saved
    // number.
    if (!result || !result->isValid()) co_return std::nullopt;
    co_return result->toULongLong();
}

// The state is passed by reference and used by the dashboard for as long as it is open, so it must
// outlive the dialog. The dialog's own title is left empty because the content draws its header
// itself.
void showStorageDashboardDialog(QWidget* context, AppState& state, const QString& serverId) {
    showTarvexDialog(
        [&state, serverId](TarvexDialogRoute*) {
            return new TarvexDialog(QString(), new StorageDashboardContent(state, serverId));
        },
        context);
}

}  // namespace tarvex

#include "moc_storage_dashboard_dialog.cpp"
