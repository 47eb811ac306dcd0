/*
 * Builds the phone's archive tab and, inside it, the page for the stored data. Both work alike: a
 * tapped pill only writes its choice to a shared provider of the archive area, and that provider's
 * changed signal brings control back to sync() or rebuild(), which marks the pills and replaces
 * the widget in the body. A choice made elsewhere therefore shows here in the same way. Each
 * constructor makes its pills and body layout first, then connects, then calls the refresh once by
 * hand to show the current choice.
 */
#include "ui/phone/archive/mobile_archive_tab.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/phone/archive/phone_archive_pills.h"
#include "ui/archive/my_data_view.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/phone/archive/mobile_archive_lists.h"
#include "ui/phone/archive/mobile_imported_archives.h"
#include "ui/phone/archive/mobile_vault_files.h"
#include "ui/phone/phone_parts.h"

namespace tarvex {

namespace {

// The header's closing line.
class ArchiveHeaderRule : public QWidget {
  public:
    explicit ArchiveHeaderRule(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

  protected:
    // The border colour is looked up at each paint and not stored, so a repaint after a theme
    // change shows the new one.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), TarvexTheme::of(this).border); }
};

}  // namespace

MobileMyDataView::MobileMyDataView(AppState& state, PhoneArchiveLinks links, QWidget* parent)
    : QWidget(parent), _state(state), _links(links) {
    setObjectName(QStringLiteral("myData"));
    auto& area = _state.archiveArea();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 0);
    column->setSpacing(8);
    // The inner tabs' outlined pills share the width equally, 4 px apart.
    auto* pills = new QHBoxLayout();
    pills->setSpacing(4);
    const std::vector<MyDataInnerTabEntry> tabs = myDataInnerTabs(QStringLiteral("Vault"));
    // The bound of 3 is the size of _pills. rebuild() goes through all three slots, so the list
    // has to supply three entries.
    for (size_t i = 0; i < tabs.size() && i < 3; ++i) {
        const MyDataInnerTab tab = tabs[i].tab;
        // The tap captures its own copy of the tab and leaves the selected look alone; rebuild()
        // sets that once the provider reports the change.
        _pills[i] = new PhoneArchivePill(tabs[i].label, PhoneArchivePill::Look::outline,
                                         [&area, tab] { area.myDataInnerTabProvider().set(tab); });
        _pills[i]->setObjectName(QString::fromLatin1(tabs[i].name));
        pills->addWidget(_pills[i], 1);
    }
    column->addLayout(pills);
    _search = archiveListSearchField(area, this);
    column->addWidget(_search);
    _body = new QVBoxLayout();
    column->addLayout(_body, 1);
    connect(&area.myDataInnerTabProvider(), &StateHolder::changed, this, &MobileMyDataView::rebuild);
    rebuild();
}

// Swaps the list under the pills for one that fits the chosen inner tab. The old list is
// discarded, so whatever must outlive a switch has to be kept in this view or in the shared state.
void MobileMyDataView::rebuild() {
    const MyDataInnerTab tab = _state.archiveArea().myDataInnerTabProvider().state();
    // The enum's number serves as the pill's index: a tab of value 1 selects _pills[1] and clears
    // the other two. The order of myDataInnerTabs() must follow the enum.
    for (int i = 0; i < 3; ++i) _pills[i]->setSelected(static_cast<int>(tab) == i);
    _search->setVisible(tab != MyDataInnerTab::vaultFiles);
    clearPhoneLayout(_body);
    QWidget* list = nullptr;
    if (tab == MyDataInnerTab::dms) {
        // The new list starts from _showHidden and reports changes back to it, so an opened hidden
        // group is still open after a visit to another inner tab.
        list = new MobileDmList(
            _state, _links, _showHidden, [this](bool shown) { _showHidden = shown; }, this);
    } else if (tab == MyDataInnerTab::channels) {
        list = new MobileChannelList(_state, _links, this);
    } else {
        list = new MobileVaultFilesView(_state, this);
    }
    _body->addWidget(list, 1);
}

MobileArchiveTab::MobileArchiveTab(AppState& state, PhoneArchiveLinks links, QWidget* parent)
    : QWidget(parent), _state(state), _links(links) {
    setObjectName(QStringLiteral("mobileArchive"));
    auto& area = _state.archiveArea();
    // Entering the tab reads the stored conversations afresh, none of them chosen.
    area.archiveSelectedDmProvider().set(std::nullopt);
    area.archiveSelectedChannelProvider().set(std::nullopt);
    area.invalidateLists();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 12, 16, 10);
    headerColumn->setSpacing(10);
    auto* title =
        phoneLabel(QStringLiteral("Archive"), TarvexTypography::heading(), &TarvexTheme::textPrimary, header);
    title->setObjectName(QStringLiteral("archiveTabTitle"));
    headerColumn->addWidget(title);
    auto* pills = new QHBoxLayout();
    pills->setSpacing(8);
    _myData = new PhoneArchivePill(QStringLiteral("My Data"), PhoneArchivePill::Look::solid,
                                   [&area] { area.archiveSubTabProvider().set(ArchiveSubTab::myData); });
    _myData->setObjectName(QStringLiteral("pillMyData"));
    _imported = new PhoneArchivePill(QStringLiteral("Imported"), PhoneArchivePill::Look::solid, [&area] {
        area.archiveSubTabProvider().set(ArchiveSubTab::importedArchives);
    });
    _imported->setObjectName(QStringLiteral("pillImported"));
    pills->addWidget(_myData, 1);
    pills->addWidget(_imported, 1);
    headerColumn->addLayout(pills);
    column->addWidget(header);
    column->addWidget(new ArchiveHeaderRule(this));
    _body = new QVBoxLayout();
    column->addLayout(_body, 1);
    connect(&area.archiveSubTabProvider(), &StateHolder::changed, this, &MobileArchiveTab::sync);
    sync();
}

// Brings the pills and the body in line with the shared sub-tab; it serves both the first display
// and every later change.
void MobileArchiveTab::sync() {
    const ArchiveSubTab tab = _state.archiveArea().archiveSubTabProvider().state();
    _myData->setSelected(tab == ArchiveSubTab::myData);
    _imported->setSelected(tab == ArchiveSubTab::importedArchives);
    // A notification that leaves the tab as it was stops here, which keeps the present view and
    // its state instead of rebuilding it.
    if (_shown == static_cast<int>(tab)) return;
    // Read before _shown is overwritten: -1 means that nothing has been shown yet, and the first
    // view appears without a fade.
    const bool first = _shown < 0;
    _shown = static_cast<int>(tab);
    clearPhoneLayout(_body);
    // A view made anew each time: the hidden group closes and a load in progress is forgotten.
    if (tab == ArchiveSubTab::myData)
        _view = new MobileMyDataView(_state, _links, this);
    else
        _view = new MobileImportedArchivesView(_state, _links, this);
    _body->addWidget(_view, 1);
    if (first) return;
    // Only the new view is animated. Its opacity is set to 0 before the animation starts, so it
    // doesn't flash at full strength; with the default linear curve it stands at 0.25 after 50 of
    // the 200 ms.
    auto* fade = new QGraphicsOpacityEffect(_view);
    fade->setOpacity(0);
    _view->setGraphicsEffect(fade);
    auto* motion = new QVariantAnimation(_view);
    motion->setDuration(kFadeMs);
    motion->setStartValue(0.0);
    motion->setEndValue(1.0);
    connect(motion, &QVariantAnimation::valueChanged, fade,
            [fade](const QVariant& v) { fade->setOpacity(v.toDouble()); });
    QWidget* view = _view;
    // Removing the effect deletes it and lets the view paint directly again. The lambda holds the
    // view that was faded, not _view, which may point to a later one by then; with that view as
    // context, nothing runs after it is gone.
    connect(motion, &QVariantAnimation::finished, view, [view] { view->setGraphicsEffect(nullptr); });
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace tarvex

#include "moc_mobile_archive_tab.cpp"
