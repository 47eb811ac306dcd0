/*
 * Switches the archive pane between two pages, with the chosen tab held in the archive area's
 * state rather than in the widget. A pill's press only sets that state; its change signal runs
 * sync(), which marks the pills and swaps the page. A tab change made elsewhere thus takes the
 * same path. The constructor resets the selections and lists before it builds the first page.
 */
#include "archive_dashboard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "archive_text.h"
#include "app/providers/app_state.h"
#include "imported_archives_view.h"
#include "my_data_view.h"
#include "theme/tarvex_theme.h"
#include "ui/components/selector_pill.h"

namespace tarvex {

ArchiveDashboard::ArchiveDashboard(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("archiveDashboard"));
    auto& area = _state.archiveArea();
    // Opening the archive reads the stored conversations afresh and starts without a selection.
    area.archiveSelectedDmProvider().set(std::nullopt);
    area.archiveSelectedChannelProvider().set(std::nullopt);
    area.invalidateLists();

    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 12, 20, 12);
    row->addWidget(archiveText(QStringLiteral("Archive"), theme.textPrimary, 17, 600));
    row->addStretch(1);
    _myData = new SelectorPill(QStringLiteral("My Data"), true,
                               [&area] { area.archiveSubTabProvider().set(ArchiveSubTab::myData); });
    _myData->setObjectName(QStringLiteral("pillMyData"));
    _imported = new SelectorPill(QStringLiteral("Imported Archives"), false, [&area] {
        area.archiveSubTabProvider().set(ArchiveSubTab::importedArchives);
    });
    _imported->setObjectName(QStringLiteral("pillImported"));
    row->addWidget(_myData);
    row->addSpacing(8);
    row->addWidget(_imported);
    row->addStretch(1);
    column->addWidget(header);
    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette p = rule->palette();
    p.setColor(QPalette::Window, theme.border);
    rule->setPalette(p);
    column->addWidget(rule);
    _body = new QVBoxLayout();
    column->addLayout(_body, 1);
    connect(&area.archiveSubTabProvider(), &StateHolder::changed, this, &ArchiveDashboard::sync);
    // Comes last, as it uses both pills and _body. It builds the page for the tab already held in
    // the state, which need not be My Data.
    sync();
}

void ArchiveDashboard::sync() {
    const ArchiveSubTab tab = _state.archiveArea().archiveSubTabProvider().state();
    _myData->setSelected(tab == ArchiveSubTab::myData);
    _imported->setSelected(tab == ArchiveSubTab::importedArchives);
    // A repeated notice for the same tab keeps the page, and whatever it holds, instead of
    // building it anew.
    if (_shown == static_cast<int>(tab)) return;
    _shown = static_cast<int>(tab);
    // The old page goes first, so that _body holds one page at a time.
    clearArchiveLayout(_body);
    if (tab == ArchiveSubTab::myData)
        _body->addWidget(new MyDataView(_state, this));
    else
        _body->addWidget(new ImportedArchivesView(_state, this));
}

}  // namespace tarvex

#include "moc_archive_dashboard.cpp"
