/*
 * Builds the export and import dialogs for shard bundles and runs the work behind their buttons.
 * Each dialog's main button opens a file picker and hands the chosen path to a coroutine, which
 * turns the buttons busy, awaits the bridge call and then closes the dialog or reports the error
 * on it. A finished import opens a second dialog with the counts. A user can dismiss a dialog
 * while a picker or a call is still running, so the route, window and buttons are held through
 * QPointer and checked again after each wait.
 */
#include "shard_bundle_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "archive_file_dialogs.h"
#include "archive_rules.h"
#include "archive_text.h"
#include "bridge/api/archive.h"
#include "theme/tarvex_theme.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/wrap_anywhere.h"

namespace tarvex {

namespace {

// Shared by the save and the open picker, so that a bundle written by the export is also offered
// by the import.
const QString kBundleFilter = QStringLiteral("Shard bundle (*.tarvex-shards)");

// Runs one export from button press to toast. On success the route closes with the path as its
// result; on an exception the dialog stays open with its buttons usable again, so the user can try
// another path. The parameters are taken by value because the coroutine outlives the press handler
// that started it.
QCoro::Task<void> exportShards(QPointer<TarvexDialogRoute> route, QString serverId, QString path,
                               std::function<void(bool)> busy) {
    busy(true);
    // The window is remembered before the wait because the success toast appears after the route
    // has closed and needs something that is still there to sit on.
    const QPointer<QWidget> window(route ? route->window() : nullptr);
    try {
        auto exporting = api::exportServerShards(serverId.toStdString(), path.toStdString());
        const quint64 bytes = co_await exporting;
        // The dialog was dismissed during the export. The call has already completed by now, so
        // only the closing and the toast are skipped.
        if (!route) co_return;
        route->close(QVariant(path));
        if (window)
            TarvexToast::show(window, QStringLiteral("Shards exported: ") + writtenSizeText(bytes),
                              TarvexToastType::success);
    } catch (const std::exception& e) {
        // The failure toast sits on the dialog itself, so without the dialog there is nowhere to
        // report the error and no button to switch back.
        if (!route) co_return;
        busy(false);
        TarvexToast::show(route, QStringLiteral("Export failed: ") + QString::fromUtf8(e.what()),
                          TarvexToastType::error);
    }
}

// What an import brought: the server, the counts and the files that can now be rebuilt.
TarvexDialog* importResultDialog(const wire::ShardImportResultFfi& result, TarvexDialogRoute* route) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const QColor green(0x4C, 0xAF, 0x50);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("Server"), QString::fromStdString(result.server)},
        {QStringLiteral("Manifests imported"), QString::number(result.manifestsImported)},
        {QStringLiteral("Shards imported"), QString::number(result.shardsImported)},
        {QStringLiteral("Shards skipped"),
         QString::number(result.shardsSkipped) + QStringLiteral(" (already had)")},
    };
    for (const auto& [label, value] : rows) {
        auto* row = new QHBoxLayout();
        // The label has no stretch and the value has stretch 1, so spare width goes to the value.
        // Top alignment keeps the label beside the first line of a value that wraps.
        row->addWidget(archiveText(label, theme.textSecondary, 12), 0, Qt::AlignTop);
        // The value takes the rest of the row and wraps there; the server's id, which has no
        // spaces, at any character: at the phone's width it pushed the values out of the dialog.
        const bool id = label == QStringLiteral("Server");
        auto* shown = archiveText(id ? wrappableAnywhere(value) : value, theme.textPrimary, 12, 600, true);
        shown->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // An explicit minimum of 1 replaces the label's own minimum size hint, so the layout may
        // squeeze the value and let it wrap instead of widening the dialog.
        shown->setMinimumWidth(1);
        shown->setAccessibleName(label);
        row->addWidget(shown, 1);
        column->addLayout(row);
    }
    auto* box = new QWidget(content);
    box->setObjectName(QStringLiteral("shardsReconstructableBox"));
    // A plain QWidget does not paint its palette's Window colour unless this is on; without it the
    // green tint set below would not show.
    box->setAutoFillBackground(true);
    QPalette tint = box->palette();
    tint.setColor(QPalette::Window, withAlpha(green, 0.08));
    box->setPalette(tint);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(10, 8, 10, 8);
    line->addWidget(new KitIconView(KitIcon::check, green, 16, box));
    auto* rebuilt = archiveText(
        QString::number(result.filesReconstructable) + QStringLiteral(" files now reconstructable"), green,
        12, 700);
    rebuilt->setObjectName(QStringLiteral("shardsReconstructable"));
    line->addWidget(rebuilt, 1);
    column->addSpacing(8);
    column->addWidget(box);
    // The Done button may outlive its route for a moment, so it closes through a guard and not
    // through the raw pointer.
    QPointer<TarvexDialogRoute> guard(route);
    auto* done = new TarvexButton(QStringLiteral("Done"), TarvexButtonVariant::filled, [guard] {
        if (guard) guard->close(QVariant());
    });
    done->setObjectName(QStringLiteral("importDone"));
    return new TarvexDialog(QStringLiteral("Import Complete"), content, {done});
}

// Runs one import. Success replaces this dialog with the result dialog, then tells the caller
// through onImported; an exception leaves this dialog open for another file.
QCoro::Task<void> importShards(QPointer<TarvexDialogRoute> route, QString path,
                               std::function<void()> onImported, std::function<void(bool)> busy) {
    busy(true);
    try {
        auto importing = api::importServerShards(path.toStdString());
        const auto result = co_await importing;
        if (!route) co_return;
        // The result takes the dialog's place; there is no way back to the picker.
        const QPointer<QWidget> window(route->window());
        // The window had to be read from the route before this call, since the route should not be
        // relied on once it is closed.
        route->close(QVariant());
        // The result is captured by value because the new dialog is built from a callback that
        // must not depend on this coroutine's frame.
        if (window)
            showTarvexDialog([result](TarvexDialogRoute* next) { return importResultDialog(result, next); },
                             window);
        // An empty function is allowed here and simply means that the caller has nothing to
        // refresh.
        if (onImported) onImported();
    } catch (const std::exception& e) {
        // The route is checked separately for the buttons and for the toast, since the exception
        // can arrive after the dialog has gone.
        if (route) busy(false);
        if (route)
            TarvexToast::show(route, QStringLiteral("Import failed: ") + QString::fromUtf8(e.what()),
                              TarvexToastType::error);
    }
}

}  // namespace

// The shard count only feeds the explanatory text; the export call itself gets just the server id
// and the path. The builder copies its arguments because the button handlers use them long after
// this function has returned.
void showExportShardsDialog(QWidget* context, const QString& serverId, const QString& serverName,
                            int shardCount) {
    showTarvexDialog(
        [serverId, serverName, shardCount](TarvexDialogRoute* route) {
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* content = new QWidget();
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            auto* server = new QHBoxLayout();
            server->addWidget(new KitIconView(KitIcon::people, &TarvexTheme::accent, 18));
            server->addWidget(archiveText(serverName, theme.textPrimary, 13, 600), 1);
            column->addLayout(server);
            column->addWidget(
                archiveText(QStringLiteral("Export %1 vault shards as a .tarvex-shards bundle. Share this "
                                           "file with other ex-members so they can import your shards "
                                           "and reconstruct files.")
                                .arg(shardCount),
                            theme.textSecondary, 12, 400, true));
            QPointer<TarvexDialogRoute> guard(route);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            // Export is created without a handler because its handler needs `busy`, and `busy` in
            // turn needs both buttons to exist.
            auto* save = new TarvexButton(QStringLiteral("Export"), TarvexButtonVariant::filled);
            save->setIcon(KitIcon::download);
            save->setObjectName(QStringLiteral("exportShards"));
            // The coroutine calls `busy` after its wait, when the buttons may already be
            // destroyed. Weak references turn such a call into a no-op.
            QPointer<TarvexButton> cancelRef(cancel), saveRef(save);
            const auto busy = [cancelRef, saveRef](bool on) {
                if (cancelRef && saveRef)
                    setDialogBusy(cancelRef, saveRef, on, QStringLiteral("Exporting..."));
            };
            save->setOnPress([guard, busy, serverId, serverName] {
                if (!guard) return;
                const QString path = ArchiveFileDialogs::save()(
                    guard, QStringLiteral("Save shard bundle"),
                    suggestedFileName(serverName, QStringLiteral(".tarvex-shards")), kBundleFilter);
                // Two cases end the press here: the dialog disappeared while the picker was open,
                // or the picker returned an empty path because nothing was chosen.
                if (!guard || path.isEmpty()) return;
                // The returned task is dropped on purpose of the flow: a QCoro coroutine starts at
                // once and keeps running without its task object, reporting back through the route
                // and `busy`.
                exportShards(guard, serverId, path, busy);
            });
            return new TarvexDialog(QStringLiteral("Export Shards"), content, {cancel, save});
        },
        context);
}

// Follows the same pattern as the export dialog, but the picker asks for an existing file and the
// caller's onImported is carried through to importShards, which calls it after a successful
// import.
void showImportShardsDialog(QWidget* context, std::function<void()> onImported) {
    showTarvexDialog(
        [onImported](TarvexDialogRoute* route) {
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* content = new QWidget();
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(
                archiveText(QStringLiteral("Select a .tarvex-shards bundle from another ex-member. New "
                                           "manifests and shards will be imported into your local vault."),
                            theme.textSecondary, 12, 400, true));
            QPointer<TarvexDialogRoute> guard(route);
            const std::function<void()> closePress = [guard] {
                if (guard) guard->close(QVariant());
            };
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, closePress);
            auto* pick = new TarvexButton(QStringLiteral("Select File"), TarvexButtonVariant::filled);
            pick->setIcon(KitIcon::copy);
            QPointer<TarvexButton> cancelRef(cancel), pickRef(pick);
            // Switches both buttons together, so the dialog offers neither a second import nor a
            // cancel in a different state from its main button.
            const auto busy = [cancelRef, pickRef](bool on) {
                if (cancelRef && pickRef)
                    setDialogBusy(cancelRef, pickRef, on, QStringLiteral("Importing..."));
            };
            pick->setOnPress([guard, onImported, busy] {
                if (!guard) return;
                const QString path = ArchiveFileDialogs::open()(guard, QStringLiteral("Select shard bundle"),
                                                                QString(), kBundleFilter);
                // As with the export, a vanished dialog or an empty path means that no import is
                // started and the dialog, if still there, stays as it was.
                if (!guard || path.isEmpty()) return;
                importShards(guard, path, onImported, busy);
            });
            pick->setObjectName(QStringLiteral("importShards"));
            return new TarvexDialog(QStringLiteral("Import Shards"), content, {cancel, pick});
        },
        context);
}

}  // namespace tarvex
