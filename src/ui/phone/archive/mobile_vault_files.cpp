/*
 * Shows one of three bodies: an empty state without servers, the dashboard of a running recovery
 * pool, or a scrolling column with the join button and a section for each server. The outer view
 * rebuilds only when the kind of body or the list of server ids changes, so the sections live
 * through other signals. Each section watches the file list of its own server and rebuilds itself
 * whole on a change or a tap on its header. Its open or closed choice is therefore a member, as
 * the header and rows do not outlast a rebuild.
 */
#include "ui/phone/archive/mobile_vault_files.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/archive/archive_rules.h"
#include "ui/archive/archive_text.h"
#include "ui/archive/archive_view_rules.h"
#include "ui/archive/recovery_pool_dialogs.h"
#include "ui/archive/shard_bundle_dialogs.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/phone/archive/mobile_archive_lists.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_sheet.h"
#include "ui/phone/settings/phone_settings_parts.h"

namespace tarvex {

namespace {

KitIcon vaultFileIcon(const QString& fileName) {
    // There is no default case, so a compiler that checks enum switches can point out a new
    // category. The last one leaves the switch and shares the fallback icon below.
    switch (categorize(fileName)) {
        case VaultFileCategory::videos:
            return KitIcon::camera;
        case VaultFileCategory::audio:
            return KitIcon::microphone;
        case VaultFileCategory::images:
            return KitIcon::image;
        case VaultFileCategory::documents:
            return KitIcon::textLines;
        case VaultFileCategory::other:
            break;
    }
    return KitIcon::shelf;
}

// The share of a file's shards at hand, in the file's state colour on the border colour.
class VaultShardBar : public QWidget {
  public:
    // The share and colour are fixed for the widget's life; a changed file gets a new bar when its
    // section rebuilds.
    VaultShardBar(double fraction, QColor color, QWidget* parent)
        : QWidget(parent), _fraction(fraction), _color(std::move(color)) {
        setFixedHeight(3);
        setObjectName(QStringLiteral("vaultShardBar"));
    }
    double fraction() const { return _fraction; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The track is painted over the full width first and the share on top of it: with a
        // fraction of 0.6 and a width of 200, the first 120 px take the state colour.
        p.fillRect(rect(), TarvexTheme::of(this).border);
        p.fillRect(QRectF(0, 0, width() * _fraction, height()), _color);
    }

  private:
    double _fraction;
    QColor _color;
};

// A file's box: its type icon, name, size and bar, and the available over total count.
QWidget* vaultFileRow(const VaultFileStatus& file, QWidget* parent) {
    const TarvexTheme& theme = TarvexTheme::of(parent);
    auto* card = new PhoneSettingsCard(parent);
    card->setObjectName(QStringLiteral("vaultFile"));
    // Resolved once for the bar and the tint behind the count, which keep it until the next
    // rebuild. The ink of the count is instead given as a function of the theme.
    const QColor color = vaultShardColor(vaultShardState(file), theme.textSecondary);
    auto* line = new QHBoxLayout();
    card->column()->addLayout(line);
    line->setSpacing(10);
    line->addWidget(new KitIconView(vaultFileIcon(file.fileName), &TarvexTheme::accent, 18, card));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    auto* name = phoneElidedLabel(file.fileName, TarvexTypography::body().withSize(13).withWeight(500),
                                  &TarvexTheme::textPrimary);
    name->setObjectName(QStringLiteral("vaultFileName"));
    texts->addWidget(name);
    auto* under = new QHBoxLayout();
    under->setSpacing(8);
    auto* size = phoneLabel(formatStorageBytes(file.sizeBytes), TarvexTypography::caption(),
                            &TarvexTheme::textSecondary, card);
    size->setObjectName(QStringLiteral("vaultFileSize"));
    under->addWidget(size);
    // The stretch of 1 gives the bar all the width that the size label leaves.
    under->addWidget(new VaultShardBar(vaultShardFraction(file), color, card), 1, Qt::AlignVCenter);
    texts->addLayout(under);
    line->addLayout(texts, 1);
    auto* shards = phoneLabel(QStringLiteral("%1/%2").arg(file.availableShards).arg(file.shardCount),
                              TarvexTypography::caption().withSize(11).withWeight(600),
                              ThemeInk(ThemeInk::Pick([state = vaultShardState(file)](const TarvexTheme& t) {
                                  return vaultShardColor(state, t.textSecondary);
                              })),
                              card);
    shards->setObjectName(QStringLiteral("vaultShards"));
    shards->setContentsMargins(6, 1, 6, 1);
    // A fixed size keeps the tinted background close around the text and its margins instead of
    // letting the layout stretch it.
    shards->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A label does not paint its palette's Window colour by default, so without this the tint set
    // below would not show.
    shards->setAutoFillBackground(true);
    QPalette pal = shards->palette();
    QColor tint = color;
    // A file with no shards gets a fainter tint, 8 % against 12 % for the other states.
    tint.setAlphaF(vaultShardState(file) == VaultShardState::none ? 0.08 : 0.12);
    pal.setColor(QPalette::Window, tint);
    shards->setPalette(pal);
    line->addWidget(shards);
    return card;
}

}  // namespace

MobileVaultSection::MobileVaultSection(AppState& state, QString serverId, QString serverName, QWidget* parent)
    : QWidget(parent), _state(state), _serverId(std::move(serverId)), _serverName(std::move(serverName)) {
    // Reads the member, since the `serverId` argument has already been moved from.
    setObjectName(QStringLiteral("vaultSection_") + _serverId);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 6);
    _column->setSpacing(6);
    _files = _state.archiveArea().vaultFileStatusProvider().watch(_serverId);
    connect(_files.get(), &StateHolder::changed, this, &MobileVaultSection::rebuild);
    rebuild();
}

void MobileVaultSection::rebuild() {
    clearPhoneLayout(_column);
    const TarvexTheme& theme = TarvexTheme::of(this);
    const auto& value = _files->state();
    // Open at first when the first list at hand has files; then the header decides.
    if (!_expanded && value.value) _expanded = !value.value->empty();
    // This is empty while loading and after a failure too, so the branches below test
    // `value.value` before `files.empty()`. In the other order a running load would read as "No
    // vault files".
    const auto files = value.valueOr({});

    auto* header = new PhoneRow(this);
    header->setObjectName(QStringLiteral("vaultHeader"));
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(6, 8, 6, 8);
    line->setSpacing(8);
    line->addWidget(phoneLabel(isExpanded() ? QStringLiteral("▾") : QStringLiteral("▸"),
                               TarvexTypography::body(), &TarvexTheme::textSecondary, header));
    line->addWidget(new KitIconView(KitIcon::grid, &TarvexTheme::accent, 16, header));
    line->addWidget(phoneElidedLabel(_serverName, TarvexTypography::body().withSize(14).withWeight(600),
                                     &TarvexTheme::textPrimary),
                    1);
    QWidget* summary = nullptr;
    // An error counts only when there is no value; a failed reload that still holds its earlier
    // list goes on showing that list.
    if (value.hasError() && !value.value)
        summary =
            phoneLabel(QStringLiteral("Error"), TarvexTypography::caption(), &TarvexTheme::danger, header);
    else if (!value.value)
        summary = new TarvexSpinner(12, 2, header);
    else if (files.empty())
        summary = phoneLabel(QStringLiteral("No vault files"), TarvexTypography::caption(),
                             &TarvexTheme::textSecondary, header);
    else {
        // With 3 of 5 files complete the header reads "3/5" in the secondary colour; at "5/5" it
        // turns to the colour of a complete file.
        const int complete = vaultCompleteCount(files);
        const bool all = complete == static_cast<int>(files.size());
        summary = phoneLabel(QStringLiteral("%1/%2").arg(complete).arg(files.size()),
                             TarvexTypography::caption().withWeight(600),
                             all ? ThemeInk(ThemeInk::Pick([](const TarvexTheme& t) {
                                 return vaultShardColor(VaultShardState::complete, t.textSecondary);
                             }))
                                 : ThemeInk(&TarvexTheme::textSecondary),
                             header);
    }
    // Each branch above has set `summary`, so it is not null here.
    summary->setObjectName(QStringLiteral("vaultStatus"));
    line->addWidget(summary);
    QPointer<MobileVaultSection> self(this);
    header->onTap = [self] {
        if (!self) return;
        // Toggles what is shown, not the raw optional: a tap while the choice is still unset opens
        // the section, and the later first value then leaves that choice alone.
        self->_expanded = !self->isExpanded();
        // Queued because rebuild() clears the layout that holds this very header, whose callback
        // is still running. If the section is destroyed first, Qt drops the call.
        QMetaObject::invokeMethod(self, &MobileVaultSection::rebuild, Qt::QueuedConnection);
    };
    // The server's actions need a list of files to act on.
    if (!files.empty())
        header->onLongPress = [self] {
            if (self) self->showActions();
        };
    _column->addWidget(header);
    // A closed section ends with its header, and the file rows are not even built.
    if (!isExpanded()) return;
    // The same order of cases as for the summary, so that header and body agree.
    if (value.hasError() && !value.value) {
        _column->addWidget(
            archiveText(QStringLiteral("Failed to load: ") + value.error, theme.danger, 11, 400, true));
    } else if (!value.value) {
        _column->addWidget(centredSpinner(20, 40));
    } else if (files.empty()) {
        _column->addWidget(archiveText(QStringLiteral("No erasure-coded files."), theme.textSecondary, 11));
    } else {
        for (const auto& f : vaultFilesNewestFirst(files)) _column->addWidget(vaultFileRow(f, this));
    }
}

void MobileVaultSection::showActions() {
    const auto files = _files->state().valueOr({});
    PhoneSheet* sheet = PhoneSheet::open(this, QStringLiteral("vaultActionsSheet"));
    if (!sheet) return;
    QPointer<MobileVaultSection> self(this);
    // Counted when the sheet opens and passed on by value: the export dialog gets this number even
    // if the list changes while the sheet is up.
    const int held = vaultHeldShards(files);
    sheet->addAction(KitIcon::download, QStringLiteral("Export Shards"), [self, held] {
        if (self) showExportShardsDialog(self, self->_serverId, self->_serverName, held);
    });
    sheet->addAction(KitIcon::plus, QStringLiteral("Import Shards"), [self] {
        // Tested here and again in the inner callback, because the section may go away between the
        // tap and the end of the import. The reload brings in the new shard counts, and the
        // section redraws from the notifier's signal.
        if (!self) return;
        showImportShardsDialog(self, [self] {
            if (self) self->_files->reload();
        });
    });
    sheet->addAction(KitIcon::people, QStringLiteral("Start Recovery Pool"), [self] {
        if (self) showInitiateRecoveryPoolDialog(self, self->_state, self->_serverId, self->_serverName);
    });
    sheet->present();
}

MobileVaultFilesView::MobileVaultFilesView(AppState& state, QWidget* parent)
    : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("mobileVaultFiles"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    // Both providers lead to the same rebuild(), which works out from their current states what to
    // show, so the order of their signals does not matter.
    connect(&_state.serverListProvider(), &StateHolder::changed, this, &MobileVaultFilesView::rebuild);
    connect(&_state.archiveArea().recoveryPoolProvider(), &StateHolder::changed, this,
            &MobileVaultFilesView::rebuild);
    rebuild();
}

void MobileVaultFilesView::rebuild() {
    const auto& servers = _state.serverListProvider().state().servers;
    const auto& pool = _state.archiveArea().recoveryPoolProvider().state();
    // No servers; a running pool; or the servers' sections.
    const int next = servers.empty() ? 0 : pool && pool->isActive && !pool->isPending ? 1 : 2;
    QStringList ids;
    for (const auto& s : servers) ids << s.serverId;
    // Signals that change neither the kind of body nor the ids stop here; otherwise each would
    // recreate the sections and lose which ones the user had opened. The ids compare in order, so
    // a reordering rebuilds. `_shown` starts at -1, which lets the first call through.
    if (next == _shown && ids == _servers) return;
    _shown = next;
    _servers = ids;
    // Whatever the previous body was, it goes before one of the three new ones is added.
    clearPhoneLayout(_column);
    if (next == 0) {
        _column->addWidget(archiveEmptyState(KitIcon::grid, QStringLiteral("No servers"),
                                             QStringLiteral("Join a server to see vault files"), this),
                           1);
        return;
    }
    if (next == 1) {
        _column->addWidget(new RecoveryPoolDashboard(_state, this), 1);
        return;
    }
    QWidget* body = nullptr;
    _column->addWidget(phoneScrollArea(this, &body), 1);
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(12, 8, 12, 12);
    rows->setSpacing(4);
    QPointer<MobileVaultFilesView> self(this);
    auto* join = new TarvexButton(QStringLiteral("Join Recovery Pool"), TarvexButtonVariant::outline, [self] {
        if (self) showJoinRecoveryPoolDialog(self, self->_state);
    });
    join->setIcon(KitIcon::people);
    join->setExpand(true);
    join->setObjectName(QStringLiteral("vaultJoinPool"));
    rows->addWidget(join);
    rows->addSpacing(4);
    // The sections are children of the scroll body and are not kept in a member, as each follows
    // its own server's files.
    for (const auto& s : servers) rows->addWidget(new MobileVaultSection(_state, s.serverId, s.name, body));
    // Keeps the sections at the top when they do not fill the height.
    rows->addStretch(1);
}

}  // namespace tarvex

#include "moc_mobile_vault_files.cpp"
