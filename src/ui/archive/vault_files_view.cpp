/*
 * Shows the vault files of the servers in the list, one collapsible section per server, and lets
 * the user download files, export or import shards and start or join a recovery pool. The outer
 * view follows the server list and makes the sections; a section follows its own server's file
 * status and redraws itself whole when that changes or its header is tapped. Callbacks and the
 * download coroutine can outlive the widgets they started from, so they hold QPointers and test
 * them before use.
 */
#include "vault_files_view.h"

#include <QFile>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <map>

#include "ui/chat/attachment_saving.h"
#include "archive_file_dialogs.h"
#include "archive_rules.h"
#include "archive_text.h"
#include "archive_view_rules.h"
#include "ui/components/tarvex_spinner.h"
#include "bridge/api/crdt.h"
#include "app/providers/app_state.h"
#include "recovery_pool_dialogs.h"
#include "shard_bundle_dialogs.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

namespace {

// The button has no parent yet; the layout it is added to gives it one once that layout belongs to
// a widget.
TarvexButton* action(const QString& label, std::function<void()> onPress, const QString& name) {
    auto* button = new TarvexButton(label, TarvexButtonVariant::outline, std::move(onPress));
    button->setCompact(true);
    button->setObjectName(name);
    return button;
}

}  // namespace

ServerVaultSection::ServerVaultSection(AppState& state, QString serverId, QString serverName, QWidget* parent)
    : QWidget(parent), _state(state), _serverId(std::move(serverId)), _serverName(std::move(serverName)) {
    setObjectName(QStringLiteral("vaultSection_") + _serverId);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 8);
    _column->setSpacing(6);
    _files = _state.archiveArea().vaultFileStatusProvider().watch(_serverId);
    // The signal reports later changes only, so the constructor also builds once from the state
    // already there.
    connect(_files.get(), &StateHolder::changed, this, &ServerVaultSection::rebuild);
    rebuild();
}

// Setting `_expanded` here ends the automatic choice in rebuild(), so a section tapped while still
// loading keeps the user's choice when its files arrive.
void ServerVaultSection::toggle() {
    _expanded = !isExpanded();
    rebuild();
}

void ServerVaultSection::rebuild() {
    clearArchiveLayout(_column);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const auto& value = _files->state();
    // A server with vault files starts open, one without starts closed; then the header decides.
    if (!_expanded && value.hasData()) _expanded = !value.value->empty();
    // Loading and failure also give an empty list here. That is why the checks below test for an
    // error and for missing data before they test `files.empty()`; otherwise a list still loading
    // would read "No vault files".
    const auto files = value.valueOr({});

    auto* headerContent = new QWidget();
    auto* row = new QHBoxLayout(headerContent);
    row->setContentsMargins(8, 6, 8, 6);
    row->addWidget(
        archiveText(isExpanded() ? QStringLiteral("▾") : QStringLiteral("▸"), theme.textSecondary, 12));
    row->addWidget(archiveText(_serverName, theme.textPrimary, 13, 600), 1);
    QWidget* status = nullptr;
    if (value.hasError()) {
        status = archiveText(QStringLiteral("Error"), theme.danger, 11);
    } else if (!value.hasData()) {
        status = new TarvexSpinner(14, 2);
    } else if (files.empty()) {
        status = archiveText(QStringLiteral("No vault files"), theme.textSecondary, 11);
    } else {
        const int recoverable = vaultCompleteCount(files);
        // The status takes the complete colour only when no file falls short: 4/4 gets it, 3/4
        // stays in the secondary colour.
        const bool all = recoverable == static_cast<int>(files.size());
        status = archiveText(
            QStringLiteral("%1/%2 recoverable").arg(recoverable).arg(files.size()),
            all ? vaultShardColor(VaultShardState::complete, theme.textSecondary) : theme.textSecondary, 11);
    }
    status->setObjectName(QStringLiteral("vaultStatus"));
    row->addWidget(status);
    TarvexPressable::Options tap;
    // Toggling rebuilds the column and replaces the very header being tapped, so the call is
    // queued until the tap handler has returned. With `this` as its context, it is dropped if the
    // section is destroyed first.
    tap.onTap = [this] {
        QMetaObject::invokeMethod(this, &ServerVaultSection::toggle, Qt::QueuedConnection);
    };
    tap.cornerRadius = 6;
    tap.semanticLabel = _serverName;
    auto* header = new TarvexPressable(headerContent, tap, this);
    header->setObjectName(QStringLiteral("vaultHeader"));
    _column->addWidget(header);
    if (!isExpanded()) return;

    if (value.hasError()) {
        _column->addWidget(
            archiveText(QStringLiteral("Failed to load: ") + value.error, theme.danger, 11, 400, true));
        return;
    }
    if (!value.hasData()) {
        _column->addWidget(centredSpinner(20, 40));
        return;
    }
    if (files.empty()) {
        _column->addWidget(
            archiveText(QStringLiteral("No erasure-coded files for this server."), theme.textSecondary, 11));
        return;
    }
    // The count is fixed into the export button's callback; a changed file list rebuilds the
    // section and with it the button.
    const int held = vaultHeldShards(files);
    QPointer<ServerVaultSection> self(this);
    auto* actions = new QHBoxLayout();
    actions->addWidget(action(
        QStringLiteral("Export Shards"),
        [self, held] {
            if (self) showExportShardsDialog(self, self->_serverId, self->_serverName, held);
        },
        QStringLiteral("vaultExportShards")));
    actions->addWidget(action(
        QStringLiteral("Import Shards"),
        [self] {
            if (!self) return;
            showImportShardsDialog(self, [self] {
                if (self) self->_files->reload();
            });
        },
        QStringLiteral("vaultImportShards")));
    actions->addWidget(action(
        QStringLiteral("Start Recovery Pool"),
        [self] {
            if (self) showInitiateRecoveryPoolDialog(self, self->_state, self->_serverId, self->_serverName);
        },
        QStringLiteral("vaultStartPool")));
    actions->addStretch(1);
    _column->addLayout(actions);

    // The map puts the groups in the order of the category values, and a category without files
    // gets no heading.
    std::map<VaultFileCategory, std::vector<VaultFileStatus>> groups;
    for (const auto& f : files) groups[categorize(f.fileName)].push_back(f);
    for (auto& [category, unsorted] : groups) {
        // The group's vector is given up to the sort, so the heading takes its count from the
        // sorted list.
        const auto list = vaultFilesNewestFirst(std::move(unsorted));
        _column->addWidget(
            archiveText(QStringLiteral("%1 (%2)").arg(categoryLabel(category)).arg(list.size()),
                        theme.textSecondary, 10, 700));
        for (const auto& f : list) {
            auto* fileRow = new QWidget(this);
            fileRow->setObjectName(QStringLiteral("vaultFile"));
            auto* line = new QHBoxLayout(fileRow);
            line->setContentsMargins(12, 4, 8, 4);
            auto* text = new QVBoxLayout();
            text->addWidget(archiveText(f.fileName, theme.textPrimary, 12, 600));
            text->addWidget(archiveText(
                vaultDateText(f.timestamp) + QStringLiteral("  ·  ") + formatStorageBytes(f.sizeBytes),
                theme.textSecondary, 10));
            line->addLayout(text, 1);
            const QColor color = vaultShardColor(vaultShardState(f), theme.textSecondary);
            auto* chip = archiveText(QStringLiteral("%1/%2 shards").arg(f.availableShards).arg(f.shardCount),
                                     color, 10, 600);
            chip->setObjectName(QStringLiteral("vaultShards"));
            line->addWidget(chip);
            auto* save = new TarvexButton(QStringLiteral("Download"), TarvexButtonVariant::ghost);
            // The file is captured by value because the groups end with this method. The handler
            // is set after construction since it needs the button's own pointer, which a rebuild
            // during the download may clear.
            save->setOnPress([self, f, button = QPointer<TarvexButton>(save)] {
                if (self) self->download(f, button);
            });
            save->setCompact(true);
            save->setObjectName(QStringLiteral("vaultDownload"));
            line->addWidget(save);
            _column->addWidget(fileRow);
        }
    }
}

// Opens the file from what this device holds or from the members, then saves a copy where the
// user chooses.
QCoro::Task<void> ServerVaultSection::download(VaultFileStatus file, QPointer<TarvexButton> button) {
    // Taken before the first co_await: the section may be destroyed while the coroutine is
    // suspended, and from then on it is reached through this pointer. The file and button are
    // parameters by value, so they live in the coroutine itself.
    QPointer<ServerVaultSection> self(this);
    // Busy while the file is opened (gathering it from the members may take a while).
    if (button) button->setBusy(true);
    try {
        auto opening = api::vaultDownloadFile(_serverId.toStdString(), file.contentId.toStdString());
        QString path = QString::fromStdString(co_await opening);
        if (button) button->setBusy(false);
        if (!self) co_return;
        // An empty path is not a failure: the file is not at hand yet, so the user is told it is
        // being fetched and no save dialog opens.
        if (path.isEmpty()) {
            TarvexToast::show(
                self, QStringLiteral("Fetching ") + file.fileName + QStringLiteral(" from members..."),
                TarvexToastType::info);
            co_return;
        }
        const QString target =
            ArchiveFileDialogs::save()(self, QStringLiteral("Save file"),
                                       saveDialogFileName(file.fileName, realExtensionOf(path)), QString());
        // The section may have gone while the dialog was open, and an empty target means the user
        // cancelled; both end quietly.
        if (!self || target.isEmpty()) co_return;
        // QFile::copy refuses to overwrite, so a file the user chose to replace has to go first. A
        // failed copy is thrown to share the error toast below.
        QFile::remove(target);
        if (!QFile::copy(path, target)) throw std::runtime_error("could not write the file");
        TarvexToast::show(self, QStringLiteral("File saved"), TarvexToastType::success);
    } catch (const std::exception& e) {
        // An exception from the await skips the reset above, and without this one the button would
        // stay busy.
        if (button) button->setBusy(false);
        if (self)
            TarvexToast::show(self, QStringLiteral("Download failed: ") + QString::fromUtf8(e.what()),
                              TarvexToastType::error);
    }
}

VaultFilesView::VaultFilesView(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("vaultFilesView"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(16, 12, 16, 12);
    connect(&_state.serverListProvider(), &StateHolder::changed, this, &VaultFilesView::rebuild);
    rebuild();
}

void VaultFilesView::rebuild() {
    const auto& servers = _state.serverListProvider().state().servers;
    QStringList ids;
    for (const auto& s : servers) ids << s.serverId;
    // The same servers in the same order keep the existing sections, and with them what is open
    // and the scroll position. The empty check lets the first build through: with no servers both
    // lists are empty, yet "No servers" still has to be drawn.
    if (!_shown.isEmpty() && ids == _shown) return;
    _shown = ids;
    clearArchiveLayout(_column);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    if (servers.empty()) {
        _column->addWidget(archiveCentred(QStringLiteral("No servers"), theme.textSecondary));
        return;
    }
    QPointer<VaultFilesView> self(this);
    auto* toolbar = new QHBoxLayout();
    toolbar->addWidget(action(
        QStringLiteral("Join Recovery Pool"),
        [self] {
            if (self) showJoinRecoveryPoolDialog(self, self->_state);
        },
        QStringLiteral("vaultJoinPool")));
    toolbar->addStretch(1);
    _column->addLayout(toolbar);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget();
    auto* sections = new QVBoxLayout(list);
    sections->setContentsMargins(0, 0, 0, 0);
    for (const auto& s : servers)
        sections->addWidget(new ServerVaultSection(_state, s.serverId, s.name, list));
    // The stretch takes the spare height, keeping collapsed sections together at the top.
    sections->addStretch(1);
    // The scroll area takes ownership of the list, which already has its layout, as QScrollArea
    // requires.
    scroll->setWidget(list);
    _column->addWidget(scroll, 1);
}

}  // namespace tarvex

#include "moc_vault_files_view.cpp"
