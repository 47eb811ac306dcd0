/*
 * Shows how much storage a server and its user hold, and lets the user change their pledge and,
 * where their role permits, how long content is kept. A detached load fills the figures, and the
 * page is then torn down and built again from them; changes in members, role or vault status
 * trigger the same full rebuild. Until the first load ends, a rebuild yields just a spinner. The
 * two edit coroutines ask in a dialog, store the answer and load again, so the cards show what the
 * load returns rather than what was typed. Since the page can go away during a wait, each
 * coroutine checks a QPointer to it after resuming.
 */
#include "ui/phone/servers/mobile_server_storage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/archive/storage_dashboard_dialog.h"
#include "ui/archive/storage_rules.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/status_dot.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/components/tarvex_toast.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/servers/server_page_parts.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/settings/admin_parts.h"

namespace tarvex {

namespace {

// Pixel height shared by the server bar and the user's own bar.
constexpr int kStorageBarHeight = 8;

// Stacks the parts in a column; the number beside each widget is the gap above it. Null widgets
// are left out along with their gap, and the first widget placed gets no gap whatever its number
// says. For example {a, 0}, {null, 8}, {b, 4} puts b 4 px below a.
QWidget* stackOf(std::initializer_list<std::pair<QWidget*, int>> parts) {
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const auto& [widget, above] : parts) {
        if (!widget) continue;
        if (column->count() > 0) column->addSpacing(above);
        column->addWidget(widget);
    }
    return box;
}

// Builds a wrapping label without a parent; the layout it is added to must take it over. The
// object name is set only when one is given.
QLabel* storageText(const QString& text, const TextStyle& style, const ThemeInk& color,
                    const QString& name = {}) {
    QLabel* label = phoneLabel(text, style, color, nullptr);
    label->setWordWrap(true);
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

// A line that edits: its text and, when it may be changed, an 11 px pencil; the whole line taps.
QWidget* editLine(QWidget* face, bool editable, std::function<void()> onTap, const QString& name,
                  const QString& label) {
    // The face must carry a QHBoxLayout, as those from rowFace do, because the result is used
    // without a null check. The pencil goes in before the stretch so that it sits right after the
    // text instead of at the far edge.
    auto* row = qobject_cast<QHBoxLayout*>(face->layout());
    if (editable) row->addWidget(new KitIconView(KitIcon::pencil, &TarvexTheme::textSecondary, 11));
    row->addStretch(1);
    // A read-only line comes back as the bare face, so the object name and semantic label exist
    // only on lines that can be tapped.
    if (!editable) return face;
    auto* line = new TarvexPressable(face, {.onTap = std::move(onTap),
                                            .cornerRadius = 4,
                                            .padding = QMargins(0, 2, 0, 2),
                                            .semanticLabel = label});
    line->setObjectName(name);
    return line;
}

// Callers rely on the layout being a QHBoxLayout: several cast it back to add a stretch. No
// stretch is added here, so each caller decides where the free space goes.
QWidget* rowFace(std::initializer_list<QWidget*> parts, int spacing) {
    auto* face = new QWidget();
    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (QWidget* part : parts) row->addWidget(part);
    return face;
}

// A tone that is neither failed nor busy gets the success colour.
QColor healthColour(VaultHealth::Tone tone, const TarvexTheme& theme) {
    switch (tone) {
        case VaultHealth::Tone::failed:
            return theme.danger;
        case VaultHealth::Tone::busy:
            return theme.warning;
        case VaultHealth::Tone::healthy:
            break;
    }
    return theme.success;
}

}  // namespace

// The column and both watched holders must be set before rebuild() runs, since it uses them.
// Building once before the load starts puts the spinner up while the figures are fetched.
MobileServerStorage::MobileServerStorage(AppState& state, const QString& serverId, QWidget* parent)
    : QWidget(parent), _state(state), _serverId(serverId) {
    _column = serverPageColumn(this, 12);
    _members = state.serverMembersProvider().watch(serverId);
    _role = state.myRoleProvider().watch(serverId);
    connect(_members.get(), &StateHolder::changed, this, &MobileServerStorage::rebuild);
    connect(_role.get(), &StateHolder::changed, this, &MobileServerStorage::rebuild);
    connect(&state.archiveArea().vaultStatusProvider(), &StateHolder::changed, this,
            &MobileServerStorage::rebuild);
    rebuild();
    startDetached(loadData());
}

// Gives 0 while the member list has no data, so callers have to cope with a server of no members.
// The count corrects itself when the list arrives, because that change causes a rebuild.
int MobileServerStorage::memberCount() const {
    const auto& members = _members->state();
    return members.hasData() ? static_cast<int>(members.value->size()) : 0;
}

QCoro::Task<void> MobileServerStorage::loadData() {
    QPointer<MobileServerStorage> self(this);
    const std::optional<StorageFigures> figures = co_await loadStorageFigures(_serverId);
    if (!self) co_return;
    // A failed load leaves the earlier figures and retention values in place. If the first load
    // fails, _stats stays empty: the overview counts zero bytes, and the two cards that need the
    // figures get an empty body.
    if (figures) {
        _stats = figures->stats;
        _retentionFiles = figures->retentionFiles;
        _retentionMessages = figures->retentionMessages;
    }
    // Cleared on failure too, or the spinner would stay up. Nothing here sets it again, so a
    // reload after an edit leaves the cards on screen until the new figures are in.
    _loading = false;
    rebuild();
}

// Bars come from _bars by slot name instead of being created here, so each place on the page needs
// its own slot, such as "server" or "yours".
StorageUsageBar* MobileServerStorage::usageBar(const QString& slot, double fraction) {
    StorageUsageBar* bar = _bars.bar(slot, fraction);
    bar->setFixedHeight(kStorageBarHeight);
    bar->setObjectName(QStringLiteral("usageBar:") + slot);
    return bar;
}

// The title also forms the object name, so renaming a card changes the name it is found by.
QWidget* MobileServerStorage::card(KitIcon icon, const QString& title, QWidget* body) {
    auto* box = new PhoneSettingsCard();
    box->setObjectName(QStringLiteral("storageCard:") + title);
    box->setAccessibleName(title);
    auto* header =
        rowFace({new KitIconView(icon, &TarvexTheme::accent, 14),
                 phoneLabel(title, TarvexTypography::caption().withWeight(600).withLetterSpacing(0.5),
                            &TarvexTheme::accentText, nullptr)},
                6);
    static_cast<QHBoxLayout*>(header->layout())->addStretch(1);
    box->column()->addWidget(header);
    box->column()->addSpacing(12);
    box->column()->addWidget(body);
    return box;
}

// Sums up the whole server. Without figures, stored and pledged both count as 0, and the capacity
// is still worked out from the member count.
QWidget* MobileServerStorage::serverOverview(int n) {
    const quint64 stored = _stats ? _stats->totalUsedBytes : 0;
    const quint64 pledged = _stats ? _stats->totalPledgedBytes : 0;
    const VaultCapacity capacity = vaultCapacityFor(n, pledged, stored);
    const TextStyle caption = TarvexTypography::caption();
    QLabel* scheme = storageText(capacity.scheme.label, TarvexTypography::body().withWeight(500),
                                 &TarvexTheme::textPrimary, QStringLiteral("storageScheme"));
    // Only a scheme with an overhead has a capacity to measure against. With 10 members and an
    // overhead of 1.5 the last line reads "10 members · 1.5x overhead"; other schemes show the
    // stored bytes alone over an empty bar.
    if (const auto overhead = capacity.scheme.overhead()) {
        return stackOf(
            {{scheme, 0},
             {usageBar(QStringLiteral("server"), capacity.fraction), 8},
             {storageText(formatStorageBytes(stored) + QStringLiteral(" / ") +
                              formatStorageBytes(capacity.effectiveBytes),
                          caption, &TarvexTheme::textSecondary, QStringLiteral("serverUsed")),
              4},
             {storageText(QStringLiteral("%1 members · %2x overhead").arg(n).arg(*overhead, 0, 'f', 1),
                          caption, &TarvexTheme::textSecondary, QStringLiteral("serverMembers")),
              2}});
    }
    return stackOf({{scheme, 0},
                    {usageBar(QStringLiteral("server"), 0), 8},
                    {storageText(formatStorageBytes(stored), caption, &TarvexTheme::textSecondary,
                                 QStringLiteral("serverUsed")),
                     4},
                    {storageText(QStringLiteral("%1 members").arg(n), caption, &TarvexTheme::textSecondary,
                                 QStringLiteral("serverMembers")),
                     2}});
}

// The pledge line is editable whatever the user's role, unlike the retention lines.
QWidget* MobileServerStorage::yourStorage() {
    if (!_stats) return new QWidget();
    const quint64 pledge = _stats->myPledgeBytes;
    const quint64 used = _stats->myUsedBytes;
    QPointer<MobileServerStorage> self(this);
    QWidget* edit = editLine(
        rowFace({storageText(QStringLiteral("Pledge: ") + formatStorageBytes(pledge),
                             TarvexTypography::body().withWeight(500), &TarvexTheme::textPrimary)},
                4),
        true,
        [self] {
            // The tap handler holds a QPointer, not a bare this, and the coroutine runs detached
            // because a tap has nobody to await it.
            if (self) startDetached(self->editPledge());
        },
        QStringLiteral("editPledge"), QStringLiteral("Pledge"));
    // The cast to double comes before the division, so 50 used of 200 pledged gives 0.25 instead
    // of an integer 0. A pledge of zero gives an empty bar and avoids dividing by zero.
    return stackOf(
        {{edit, 0},
         {usageBar(QStringLiteral("yours"), pledge > 0 ? static_cast<double>(used) / pledge : 0), 8},
         {storageText(formatStorageBytes(used) + QStringLiteral(" used"), TarvexTypography::caption(),
                      &TarvexTheme::textSecondary, QStringLiteral("yourUsed")),
          4}});
}

QWidget* MobileServerStorage::retention() {
    // Until the role is known the user counts as a plain "member". When it loads or changes, the
    // rebuild decides afresh whether the lines can be tapped.
    const bool editable = mayEditRetention(_role->state().valueOr(QStringLiteral("member")));
    QPointer<MobileServerStorage> self(this);
    // Capturing by reference is fine here because row is called only before this method returns.
    // The tap handler inside outlives the call, so it copies the key and value.
    auto row = [&](const QString& label, const QString& key, const QString& value) -> QWidget* {
        QLabel* name =
            storageText(label + QStringLiteral(":"), TarvexTypography::body(), &TarvexTheme::textSecondary);
        name->setFixedWidth(80);
        QLabel* shown = storageText(retentionText(value), TarvexTypography::body().withWeight(500),
                                    &TarvexTheme::textPrimary, QStringLiteral("retentionValue:") + key);
        return editLine(
            rowFace({name, shown}, 0), editable,
            [self, key, value] {
                // The value passed on is the one this line was built with; the dialog marks it as
                // the current choice.
                if (self) startDetached(self->editRetention(key, value));
            },
            QStringLiteral("editRetention:") + key, label);
    };
    QLabel* note = storageText(QStringLiteral("Changes affect new content only."),
                               TarvexTypography::caption().withSize(10), &TarvexTheme::textSecondary);
    // font() gives a reference to the label's own const font, so a copy is altered and then set
    // back.
    QFont italic = note->font();
    italic.setItalic(true);
    note->setFont(italic);
    return stackOf(
        {{row(QStringLiteral("Messages"), QStringLiteral("retention_messages"), _retentionMessages), 0},
         {row(QStringLiteral("Files"), QStringLiteral("retention_files"), _retentionFiles), 4},
         {note, 8}});
}

// Pairs a coloured dot with the status line, and puts the explaining caption below. The dot also
// receives the line's text, so the state is not carried by colour alone.
QWidget* MobileServerStorage::vaultHealth(int n) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const VaultHealth health = vaultHealthFor(n, _state.archiveArea().vaultStatusProvider().of(_serverId));
    auto* dot = new StatusDot(healthColour(health.tone, theme), 8, true, health.line);
    dot->setObjectName(QStringLiteral("vaultHealthDot"));
    QWidget* line = rowFace({dot, storageText(health.line, TarvexTypography::body(),
                                              &TarvexTheme::textPrimary, QStringLiteral("vaultHealth"))},
                            8);
    static_cast<QHBoxLayout*>(line->layout())->addStretch(1);
    return stackOf({{line, 0},
                    {storageText(health.caption, TarvexTypography::caption().withSize(10),
                                 &TarvexTheme::textSecondary, QStringLiteral("vaultHealthCaption")),
                     4}});
}

QWidget* MobileServerStorage::memberPledges(int n) {
    if (!_stats) return new QWidget();
    // The check keeps an empty or not yet loaded member list from dividing by zero. The division
    // drops the remainder: 1000 bytes over 3 members shows as 333.
    const quint64 average = n >= 1 ? _stats->totalPledgedBytes / static_cast<quint64>(n) : 0;
    QWidget* row = rowFace({storageText(QStringLiteral("%1 members contributing").arg(n),
                                        TarvexTypography::body(), &TarvexTheme::textPrimary)},
                           8);
    // The stretch goes in between the two labels, which pushes the average to the right edge.
    static_cast<QHBoxLayout*>(row->layout())->addStretch(1);
    row->layout()->addWidget(storageText(QStringLiteral("Avg: ") + formatStorageBytes(average),
                                         TarvexTypography::caption(), &TarvexTheme::textSecondary,
                                         QStringLiteral("averagePledge")));
    return row;
}

// Rebuilds everything from the current state, so no card needs updating in place. Widgets made by
// an earlier pass must not be kept by pointer across this call.
void MobileServerStorage::rebuild() {
    clearPhoneLayout(_column);
    if (_loading) {
        auto* spinner = new TarvexSpinner(28, 3);
        spinner->setObjectName(QStringLiteral("storageLoading"));
        _column->addWidget(spinner, 0, Qt::AlignHCenter);
        _column->addStretch(1);
        return;
    }
    const int n = memberCount();
    // Below this member count the cards for the user's own storage and for the pledges are left
    // out. Both use the same test, so they come and go together when membership crosses it.
    const bool spread = n >= kErasureMembers;
    _column->addWidget(card(KitIcon::network, QStringLiteral("Server Storage"), serverOverview(n)));
    if (spread) _column->addWidget(card(KitIcon::download, QStringLiteral("Your Storage"), yourStorage()));
    _column->addWidget(card(KitIcon::calendar, QStringLiteral("Retention Policy"), retention()));
    _column->addWidget(card(KitIcon::shieldCheck, QStringLiteral("Vault Health"), vaultHealth(n)));
    if (spread) _column->addWidget(card(KitIcon::people, QStringLiteral("Member Pledges"), memberPledges(n)));
    _column->addStretch(1);
}

QCoro::Task<void> MobileServerStorage::editPledge() {
    QPointer<MobileServerStorage> self(this);
    auto asking = askStoragePledge(this, initialPledgeText(_stats));
    const std::optional<quint64> mb = co_await asking;
    // No answer from the dialog ends the edit with nothing stored.
    if (!self || !mb) co_return;
    const bool stored = co_await storeStoragePledge(_serverId, *mb);
    if (!self) co_return;
    if (!stored) {
        adminToast(self, QStringLiteral("Failed to set pledge"), TarvexToastType::error);
        co_return;
    }
    // Fetches everything again, since a new pledge also alters the server total and the average.
    co_await loadData();
}

// The strings are taken by value so that the coroutine keeps its own copies. A rebuild during the
// dialog can remove the line whose tap handler supplied them.
QCoro::Task<void> MobileServerStorage::editRetention(QString key, QString current) {
    QPointer<MobileServerStorage> self(this);
    // Only "retention_files" selects the file title; other keys fall to the message one.
    const QString title = key == QLatin1String("retention_files") ? QStringLiteral("File Retention")
                                                                  : QStringLiteral("Message Retention");
    auto* route = showTarvexDialog(
        [current, title](TarvexDialogRoute* r) {
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            QPointer<TarvexDialogRoute> guard(r);
            auto* choices = new QWidget();
            auto* column = new QVBoxLayout(choices);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            for (const RetentionChoice& choice : retentionChoices()) {
                // The mark compares stored values, not labels; if no choice matches, each shows
                // the empty circle.
                const bool marked = choice.value == current;
                QWidget* face = rowFace(
                    {new KitIconView(marked ? KitIcon::check : KitIcon::emptyCircle,
                                     marked ? theme.accent : theme.textSecondary, 16),
                     phoneLabel(choice.label, TarvexTypography::body(), &TarvexTheme::textPrimary, nullptr)},
                    12);
                static_cast<QHBoxLayout*>(face->layout())->addStretch(1);
                auto* line = new TarvexPressable(face, {.onTap =
                                                            [guard, value = choice.value] {
                                                                // Closing with the value hands it to the coroutine
                                                                // waiting on the closed signal.
                                                                if (guard) guard->close(value);
                                                            },
                                                        .cornerRadius = 4,
                                                        .padding = QMargins(12, 8, 12, 8),
                                                        .semanticLabel = choice.label});
                line->setObjectName(QStringLiteral("retentionChoice:") + choice.value);
                column->addWidget(line);
            }
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                // An invalid QVariant stands for cancelling and is told apart from a choice by
                // isValid() below.
                if (guard) guard->close(QVariant());
            });
            return new TarvexDialog(title, choices, {cancel});
        },
        this);
    route->setObjectName(QStringLiteral("retentionDialog"));
    const auto result = co_await qCoro(route, &TarvexDialogRoute::closed);
    if (!self || !result || !result->isValid()) co_return;
    const QString chosen = result->toString();
    // Picking the value already in force sends no store request and causes no reload.
    if (chosen == current) co_return;
    const bool stored = co_await storeRetention(_serverId, key, chosen);
    if (!self) co_return;
    // On failure the page keeps showing the old value, because nothing was changed locally before
    // the store.
    if (!stored) {
        adminToast(self, QStringLiteral("Failed to update"), TarvexToastType::error);
        co_return;
    }
    co_await loadData();
}

}  // namespace tarvex

#include "moc_mobile_server_storage.cpp"
