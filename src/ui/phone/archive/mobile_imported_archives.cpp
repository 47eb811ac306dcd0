/*
 * Keeps a load button above a body that is torn down and refilled whenever the provider of
 * imported paths changes. Each path gets a card that watches its own verification and refills
 * itself in place, so a finished check does not rebuild the list. A load passes from pick(), or
 * straight from a caller, through loadArchive(), which raises the loading flag and the busy
 * button, to the coroutine runLoad(), which lowers both after its await. The card callbacks and
 * the coroutine hold the view through a QPointer and test it before use.
 */
#include "ui/phone/archive/mobile_imported_archives.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/archive/archive_file_dialogs.h"
#include "ui/archive/archive_text.h"
#include "ui/archive/archive_view_rules.h"
#include "ui/archive/imported_archives_view.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/components/tarvex_toast.h"
#include "ui/phone/archive/mobile_archive_lists.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_sheet.h"
#include "ui/phone/settings/phone_settings_parts.h"

namespace tarvex {

namespace {

// A card's content for its file's verification: the file name while it is checked or when it
// cannot be, else the kind, title and verdict over the counts and the export day.
void fillArchiveCard(PhoneRow* card, AppState& state, const QString& path,
                     const AsyncValue<wire::ArchiveVerifyResult>& value) {
    // Runs when the card is built and again on each change of its verification, so the old content
    // has to go first. The card's layout itself stays and is filled anew.
    clearPhoneLayout(card->layout());
    const TarvexTheme& theme = TarvexTheme::of(card);
    // The cast is unchecked: it relies on rebuild() having put a QVBoxLayout on the card before
    // the first fill.
    auto* column = static_cast<QVBoxLayout*>(card->layout());
    auto* first = new QHBoxLayout();
    first->setSpacing(8);
    column->addLayout(first);
    const QString fileName = archiveFileNameOf(path);
    // Appends to the first row, so the place of the call among the addWidget() calls decides where
    // the title stands. Its stretch of 1 gives it the width that the icons leave.
    const auto title = [&](const QString& text, const TextStyle& style, const ThemeInk& color) {
        auto* label = phoneElidedLabel(text, style, color);
        label->setObjectName(QStringLiteral("archiveEntryTitle"));
        first->addWidget(label, 1);
    };
    // Neither a value nor an error means the check is still running. A state with both passes this
    // test and the next one, and shows its value.
    if (!value.value && !value.hasError()) {
        first->addWidget(new TarvexSpinner(16, 2, card));
        title(fileName, TarvexTypography::body().withSize(13), &TarvexTheme::textSecondary);
        return;
    }
    // Without a value there must be an error here, since the case with neither has already
    // returned.
    if (!value.value) {
        auto* alert = new KitIconView(KitIcon::errorMark, &TarvexTheme::danger, 16, card);
        alert->setObjectName(QStringLiteral("archiveEntryStatus"));
        alert->setAccessibleName(QStringLiteral("Not verified"));
        first->addWidget(alert);
        title(fileName, TarvexTypography::body().withSize(13), &TarvexTheme::danger);
        return;
    }
    const auto& v = *value.value;
    // Any kind other than "dm" and "server" falls to the text icon.
    first->addWidget(new KitIconView(v.kind == "dm"       ? KitIcon::people
                                     : v.kind == "server" ? KitIcon::grid
                                                          : KitIcon::textLines,
                                     theme.textSecondary, 16, card));
    title(importedArchiveTitle(state, v), TarvexTypography::body().withSize(14).withWeight(500),
          &TarvexTheme::textPrimary);
    const ImportedArchiveVerdict verdict = importedArchiveVerdict(v);
    // The icon and the accessible name below both treat whatever is neither verified nor invalid
    // as a partial failure, so a verdict added to the enum would be shown that way too.
    auto* status =
        new KitIconView(verdict == ImportedArchiveVerdict::verified  ? KitIcon::shieldCheck
                        : verdict == ImportedArchiveVerdict::invalid ? KitIcon::errorMark
                                                                     : KitIcon::info,
                        importedArchiveVerdictColor(verdict, theme.accent, theme.danger), 16, card);
    status->setObjectName(QStringLiteral("archiveEntryStatus"));
    status->setAccessibleName(verdict == ImportedArchiveVerdict::verified ? QStringLiteral("Verified")
                              : verdict == ImportedArchiveVerdict::invalid
                                  ? QStringLiteral("Signature invalid")
                                  : QStringLiteral("Some messages failed verification"));
    first->addWidget(status);
    auto* second = new QHBoxLayout();
    // The indent is the first row's 16 px icon plus its spacing of 8, so the counts start exactly
    // under the title.
    second->setContentsMargins(24, 0, 0, 0);
    second->setSpacing(8);
    // The prefix is optional: with "A" and 12 messages the label reads "A  ·  12 msgs", without it
    // "12 msgs", with no stray separator.
    const auto prefix = importedArchivePrefix(state, v);
    auto* counts = phoneLabel((prefix ? *prefix + QStringLiteral("  ·  ") : QString()) +
                                  QString::number(v.messageCount) + QStringLiteral(" msgs"),
                              TarvexTypography::caption(), &TarvexTheme::textSecondary, card);
    counts->setObjectName(QStringLiteral("archiveEntryCount"));
    second->addWidget(counts);
    auto* date = phoneLabel(importedArchiveDate(v.signedAt), TarvexTypography::caption(),
                            &TarvexTheme::textMuted, card);
    date->setObjectName(QStringLiteral("archiveEntryDate"));
    second->addWidget(date);
    second->addStretch(1);
    column->addLayout(second);
}

}  // namespace

MobileImportedArchivesView::MobileImportedArchivesView(AppState& state, PhoneArchiveLinks links,
                                                       QWidget* parent)
    : QWidget(parent), _state(state), _links(links) {
    setObjectName(QStringLiteral("mobileImportedArchives"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 0);
    column->setSpacing(8);
    _load =
        new TarvexButton(QStringLiteral("Load Archive"), TarvexButtonVariant::outline, [this] { pick(); });
    _load->setIcon(KitIcon::plus);
    _load->setExpand(true);
    _load->setObjectName(QStringLiteral("loadArchive"));
    column->addWidget(_load);
    _body = new QVBoxLayout();
    _body->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_body, 1);
    auto& area = _state.archiveArea();
    // Connected before the load starts, so that no change from it is missed. The rebuild() at the
    // end shows the state at hand without waiting for a signal.
    connect(&area.importedArchivePathsProvider(), &StateHolder::changed, this,
            &MobileImportedArchivesView::rebuild);
    startDetached(area.importedArchivePathsProvider().ensureLoaded(), logs::app());
    rebuild();
}

void MobileImportedArchivesView::rebuild() {
    clearPhoneLayout(_body);
    // Releases the view's hold on the notifiers of the previous cards; the loop below collects the
    // new ones.
    _verifications.clear();
    const TarvexTheme& theme = TarvexTheme::of(this);
    const auto& paths = _state.archiveArea().importedArchivePathsProvider().state();
    // An error is tested first and so hides a list that is still held, unlike on the cards, where
    // a value wins over an error.
    if (paths.hasError()) {
        _body->addWidget(archiveCentred(QStringLiteral("Error: ") + paths.error, theme.danger), 1);
        return;
    }
    if (!paths.value) {
        _body->addWidget(centredSpinner(), 1);
        return;
    }
    if (paths.value->isEmpty()) {
        _body->addWidget(archiveEmptyState(KitIcon::shelf, QStringLiteral("No imported archives"),
                                           QStringLiteral("Tap Load Archive above"), this),
                         1);
        return;
    }
    QWidget* list = nullptr;
    // The scroll area hands back its inner widget through `list`; the rows belong in that widget,
    // not in the area.
    _body->addWidget(phoneScrollArea(this, &list), 1);
    list->setObjectName(QStringLiteral("importedArchives"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 12);
    rows->setSpacing(6);
    QPointer<MobileImportedArchivesView> self(this);
    AppState* state = &_state;
    for (const QString& path : *paths.value) {
        auto verification = _state.archiveArea().importedArchiveVerifyProvider().watch(path);
        _verifications.push_back(verification);
        auto* card = new PhoneRow(list);
        card->setObjectName(QStringLiteral("archiveEntry"));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(10, 8, 10, 8);
        column->setSpacing(3);
        // The path is captured by value, because the loop's reference points into the provider's
        // list, which may have changed by the time of the tap.
        card->onTap = [self, path] {
            if (self) openImportedArchiveViewer(self, self->_links, path);
        };
        card->onLongPress = [self, path] {
            if (self) self->showRemoveSheet(path);
        };
        const auto fill = [card, state, path, verification] {
            fillArchiveCard(card, *state, path, verification->state());
        };
        fill();
        // The card is the connection's context, so the refills end with it. The lambda also shares
        // ownership of the notifier it is connected to, and that hold goes when the connection
        // does.
        connect(verification.get(), &StateHolder::changed, card, fill);
        rows->addWidget(card);
    }
    // Takes the spare height, so that a few cards stay at the top instead of spreading out.
    rows->addStretch(1);
}

void MobileImportedArchivesView::showRemoveSheet(const QString& path) {
    PhoneSheet* sheet = PhoneSheet::open(this, QStringLiteral("archiveRemoveSheet"));
    if (!sheet) return;
    sheet->addTitle(archiveFileNameOf(path), TarvexTypography::body().withSize(12),
                    &TarvexTheme::textSecondary);
    AppState* state = &_state;
    // The action captures the app state and a copy of the path, not the view, so the removal does
    // not depend on this widget still existing.
    sheet->addAction(
        KitIcon::trash, QStringLiteral("Remove from List"),
        [state, path] {
            startDetached(state->archiveArea().importedArchivePathsProvider().removePath(path),
                          logs::app(u"Failed to remove archive: "));
        },
        true);
    sheet->present();
}

void MobileImportedArchivesView::pick() {
    // Tested before the dialog opens, so that no file is asked for during a load. loadArchive()
    // tests again, since it can also be called directly or a load may have begun while the dialog
    // was up.
    if (_loading) return;
    QPointer<MobileImportedArchivesView> self(this);
    const QString path = ArchiveFileDialogs::open()(this, QStringLiteral("Load .tarvex-archive"), QString(),
                                                    QStringLiteral("Tarvex archive (*.tarvex-archive)"));
    // The view may be gone once the dialog returns, and an empty path means that nothing was
    // chosen.
    if (self && !path.isEmpty()) loadArchive(path);
}

void MobileImportedArchivesView::loadArchive(const QString& path) {
    // A call during a load is dropped, not queued.
    if (_loading) return;
    _loading = true;
    _load->setBusy(true, QStringLiteral("Verifying…"));
    startDetached(runLoad(path), logs::app());
}

// The path is taken by value so that the coroutine frame owns a copy; a reference could dangle
// once the caller returns at the first suspension.
QCoro::Task<void> MobileImportedArchivesView::runLoad(QString path) {
    QPointer<MobileImportedArchivesView> self(this);
    // Any file the core can read is listed, whatever its signatures say; its card shows that.
    auto loading = loadArchiveWithToasts(_state, path, this, QStringLiteral("Failed to load: "));
    co_await loading;
    // The view may have been destroyed during the await, and its members must not be touched then.
    // The list is not refreshed here either: rebuild() follows the provider's signal.
    if (!self) co_return;
    _loading = false;
    _load->setBusy(false);
}

}  // namespace tarvex

#include "moc_mobile_imported_archives.cpp"
