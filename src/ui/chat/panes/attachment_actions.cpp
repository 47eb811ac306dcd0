/*
 * Gets a message's attachment onto this device and saves a copy where the user chooses.
 * `downloadOrSave` picks the route: a video with a still goes through the vault, a file already on
 * disk goes straight to `save`, a file without a share in a large enough known server comes from
 * the vault, and the rest go to `download`. The vault routes meet in `saveFromVault`, which ends
 * in `save`, while `download` only starts a transfer or request. The work runs in coroutines, and
 * `_saving` keeps two saves from overlapping.
 */
#include "attachment_actions.h"

#include <qcoro/qcorotimer.h>

#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QUrl>
#include <QWidget>

#include "bridge/api/crdt.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "app/providers/app_state.h"
#include "media_viewer.h"
#include "ui/chat/attachment_saving.h"
#include "ui/chat/saved_file_copy.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"
#include "ui/components/file_dialogs.h"

namespace tarvex {

namespace {

// Lower case and without dots, so an extension must be lowered before it is looked up here.
const QStringList kVideoExtensions = {"mp4", "webm", "mov", "mkv", "avi", "m4v"};

QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Shared by the call that shows the toast and the one that withdraws it by its text, so the two
// can't drift apart.
const QString kRequestingText = QStringLiteral("Requesting file...");

}  // namespace

AttachmentActions::AttachmentActions(AppState& app, QWidget* host) : QObject(host), _app(app), _host(host) {
    _saveDialog = [this](const QString& suggested, const QStringList& extensions) {
        QString filter;
        // For "png" and "jpg" the filter becomes "Files (*.png *.jpg)"; an empty list leaves the
        // filter empty.
        if (!extensions.isEmpty())
            filter = QStringLiteral("Files (*.") + extensions.join(QStringLiteral(" *.")) + ")";
        return chooseSaveFile(_host, QStringLiteral("Save file"), suggested, filter);
    };
    connect(&_app.fileTransferProvider(), &StateHolder::changed, this,
            &AttachmentActions::onTransfersChanged);
}

bool AttachmentActions::isOnDisk(const QString& fileId) const {
    const auto& map = _app.fileTransferProvider().state();
    const auto found = map.find(fileId);
    // A completed transfer isn't proof enough, as the file may have been deleted since, so the
    // disk is asked too.
    return found != map.end() && found->second.isComplete && found->second.diskPath &&
           !found->second.diskPath->isEmpty() && QFileInfo::exists(*found->second.diskPath);
}

// Drops the requested files that have arrived and withdraws the "Requesting file..." toast once
// none is left. The first check matters because this runs on every transfer change: without it the
// toast would be withdrawn again and again with nothing requested.
void AttachmentActions::onTransfersChanged() {
    if (_requested.isEmpty()) return;
    _requested.removeIf([this](const QString& fileId) { return isOnDisk(fileId); });
    if (!_requested.isEmpty()) return;
    TarvexToast::withdraw(kRequestingText);
}

void AttachmentActions::openFile(const QString& path) {
    if (path.isEmpty()) return;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        toast(QStringLiteral("No program here opens this file"), int(TarvexToastType::error));
}

void AttachmentActions::showInFolder(const QString& path) {
    if (path.isEmpty()) return;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath())))
        toast(QStringLiteral("Could not open the folder"), int(TarvexToastType::error));
}

void AttachmentActions::toast(const QString& text, int type) const {
    if (_host) TarvexToast::show(_host, text, TarvexToastType(type));
}

bool AttachmentActions::isDownloading(const QString& fileId) const {
    const auto& map = _app.fileTransferProvider().state();
    const auto found = map.find(fileId);
    // Completion wins over a downloading flag that is still set.
    return found != map.end() && found->second.isDownloading && !found->second.isComplete;
}

QCoro::Task<void> AttachmentActions::download(FileAttachment file) {
    // Becomes null if this object is destroyed while the coroutine waits, and so tells whether
    // members may still be used after a `co_await`.
    QPointer<AttachmentActions> self(this);
    if (isDownloading(file.fileId)) {
        toast(QStringLiteral("File is already downloading..."), int(TarvexToastType::info));
        co_return;
    }
    _app.fileTransferProvider().clearDeclined(file.fileId);
    AppState* app = &_app;
    try {
        auto reading = api::getFileMetadata(file.fileId.toStdString());
        const std::optional<wire::StoredFileInfo> record = co_await reading;
        if (!self) co_return;
        // Looked up only after the wait, because an iterator taken before it could have been
        // invalidated by a change to the transfers.
        const auto& transfers = app->fileTransferProvider().state();
        const auto transfer = transfers.find(file.fileId);
        std::optional<QString> root = file.shareRootHash;
        // The root hash can come from a known transfer when the message lacks it; the key has no
        // such second source.
        if (!root && transfer != transfers.end()) root = transfer->second.shareRootHash;
        const std::optional<QString> key = file.shareKeyHex;
        const QString kind = record ? q(record->contextType) : QString();
        const QString contextId = record ? q(record->contextId) : QString();
        // A channel's context id has the server id before its first colon: "srv:general" gives
        // "srv". Without a colon the record isn't treated as a channel's.
        const bool channel = kind == QLatin1String("channel") && contextId.contains(u':');
        const QString serverId = channel ? contextId.section(u':', 0, 0) : QString();
        // A share needs both the root hash and the key; if either is missing or empty, the file is
        // requested by its id instead.
        if (root && key && !root->isEmpty() && !key->isEmpty()) {
            const bool sequential = kVideoExtensions.contains(file.extension.toLower());
            auto starting = app->eventStreamProvider().startManualShareDownload(file.fileId, *key, *root,
                                                                                sequential, serverId);
            co_await starting;
        } else if (channel && !app->serverListProvider().state().find(serverId)) {
            // For a channel of a server that isn't in the user's list, the file is requested as a
            // public one. The recorded sender goes along as the holder, or none if it is empty.
            std::optional<std::string> holder;
            if (record && !record->senderId.empty()) holder = record->senderId;
            auto requesting =
                api::requestPublicFile(serverId.toStdString(), file.fileId.toStdString(), holder);
            co_await requesting;
        } else {
            // In a direct conversation the context id is taken as the holder, whoever sent the
            // file. Otherwise it is the recorded sender, and without a record there is none.
            const QString holder = kind == QLatin1String("dm") ? contextId
                                   : record                    ? q(record->senderId)
                                                               : QString();
            // Thrown to reach the handler below, which logs it and shows the same toast as any
            // other failed download.
            if (holder.isEmpty()) throw std::runtime_error("no known holder for this file");
            auto requesting = api::requestFileFromPeer(file.fileId.toStdString(), holder.toStdString(),
                                                       wire::List<std::uint32_t>());
            co_await requesting;
        }
        // A file that came while the request was under way is not being requested any more.
        if (self && !self->isOnDisk(file.fileId)) {
            self->toast(kRequestingText, int(TarvexToastType::info));
            if (!self->_requested.contains(file.fileId)) self->_requested << file.fileId;
        }
    } catch (const std::exception& e) {
        // Logging needs only the coroutine's own `file`, so it works even when this object is
        // gone; the toast needs `self`.
        logs::app.warning() << "Download of " + file.fileId + " failed: " + errorText(e);
        if (self)
            self->toast(QStringLiteral("Download failed: ") + errorText(e), int(TarvexToastType::error));
    }
}

// Gives the server id of a channel file, or none when there is no record, the context isn't a
// channel or it has no colon. It uses no members, and a failed lookup is thrown to the caller.
QCoro::Task<std::optional<QString>> AttachmentActions::channelServerOf(QString fileId) {
    auto reading = api::getFileMetadata(fileId.toStdString());
    const std::optional<wire::StoredFileInfo> record = co_await reading;
    const QString context = record ? q(record->contextId) : QString();
    if (!record || record->contextType != "channel" || !context.contains(u':')) co_return std::nullopt;
    co_return context.section(u':', 0, 0);
}

// Returns the path of the fetched file and has three ways to end without one: it throws when the
// fetch fails, returns an empty path after a timeout it has already reported, and returns an empty
// path if this object is destroyed. Callers should therefore stay silent on an empty path.
QCoro::Task<QString> AttachmentActions::fetchFromVault(QString serverId, QString contentId) {
    QPointer<AttachmentActions> self(this);
    AppState* app = &_app;
    app->fileTransferProvider().onVaultDownloadStarted(contentId);
    auto fetching = api::vaultDownloadFile(serverId.toStdString(), contentId.toStdString());
    const QString path = q(co_await fetching);
    if (!self) co_return QString();
    // Here already: the fetch is over (the core's event says so too).
    if (!path.isEmpty()) {
        app->fileTransferProvider().onVaultDownloadComplete(contentId, path);
        co_return path;
    }
    // Rebuilt from the members: the transfers say when it is here.
    for (int attempt = 0; attempt < kVaultPolls; ++attempt) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(kVaultPollMs));
        if (!self) co_return QString();
        // Asked anew in each round, since an entry seen before the pause may have changed or gone.
        const FileTransferState* fetch = app->fileTransferProvider().vaultEntryFor(contentId);
        if (fetch && fetch->isComplete && fetch->diskPath && !fetch->diskPath->isEmpty())
            co_return *fetch->diskPath;
        // An error ends the wait only when the download has also stopped; while it still runs,
        // polling goes on.
        if (fetch && fetch->error && !fetch->isDownloading)
            throw std::runtime_error(fetch->error->toStdString());
    }
    toast(QStringLiteral("Download timed out: not enough peers online"), int(TarvexToastType::error));
    co_return QString();
}

QCoro::Task<void> AttachmentActions::saveFromVault(FileAttachment file, QString contentId, QString announce) {
    QPointer<AttachmentActions> self(this);
    // An early way out, so that nothing is fetched while another save is open. `save` checks
    // again, because one may have begun during the waits here.
    if (_saving) co_return;
    const FileTransferState* fetched = _app.fileTransferProvider().vaultEntryFor(contentId);
    if (fetched && fetched->isDownloading && !fetched->isComplete) {
        toast(QStringLiteral("File is already downloading..."), int(TarvexToastType::info));
        co_return;
    }
    QString path = fetched && fetched->isComplete && fetched->diskPath ? *fetched->diskPath : QString();
    // A finished fetch whose file has since vanished is fetched again.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        try {
            auto finding = channelServerOf(file.fileId);
            const std::optional<QString> serverId = co_await finding;
            if (!self) co_return;
            // Thrown inside the `try` so that it is reported like a failed fetch.
            if (!serverId) throw std::runtime_error("the file's server is not known here");
            toast(announce, int(TarvexToastType::info));
            auto fetching = fetchFromVault(*serverId, contentId);
            path = co_await fetching;
            // An empty path has already been explained to the user by `fetchFromVault`, so no
            // second toast is shown.
            if (!self || path.isEmpty()) co_return;
        } catch (const std::exception& e) {
            logs::app.warning() << "Vault download of " + contentId + " failed: " + errorText(e);
            if (self)
                self->toast(QStringLiteral("Download failed: ") + errorText(e), int(TarvexToastType::error));
            co_return;
        }
    }
    // Stands outside the `try` because `save` reports its own failures; inside, they could be
    // mistaken for download errors.
    auto saving = save(std::move(file), path);
    co_await saving;
}

// Requires `file.videoThumb` to be set, which `downloadOrSave` checks before calling. The file id
// stays that of the still, and `saveFromVault` finds the server through it.
QCoro::Task<void> AttachmentActions::saveVaultVideo(FileAttachment file) {
    const auto& ref = *file.videoThumb;
    // Copied out because `ref` points into `file`, which is moved away below.
    const QString contentId = q(ref.contentId);
    // The video itself, under its own name.
    file.fileName = q(ref.name);
    file.extension = q(ref.extension);
    file.isImage = false;
    file.size = ref.sizeBytes;
    auto saving =
        saveFromVault(std::move(file), contentId, QStringLiteral("Reconstructing video from shards..."));
    co_await saving;
}

QCoro::Task<void> AttachmentActions::saveVaultFile(FileAttachment file) {
    QPointer<AttachmentActions> self(this);
    std::optional<std::string> contentId;
    try {
        auto reading = api::getContentIdForFile(file.fileId.toStdString());
        contentId = co_await reading;
    } catch (const std::exception& e) {
        // A failed lookup is only logged here; `contentId` stays empty and the check below tells
        // the user.
        logs::app.warning() << "Content id of " + file.fileId + " unknown: " + errorText(e);
    }
    if (!self) co_return;
    if (!contentId || contentId->empty()) {
        toast(QStringLiteral("File not available for vault download"), int(TarvexToastType::error));
        co_return;
    }
    auto saving =
        saveFromVault(std::move(file), q(*contentId), QStringLiteral("Reconstructing file from shards..."));
    co_await saving;
}

QCoro::Task<void> AttachmentActions::downloadOrSave(FileAttachment file) {
    if (file.videoThumb) {
        // The message's own file is the video's still; the video is in the vault.
        auto saving = saveVaultVideo(std::move(file));
        co_await saving;
        co_return;
    }
    if (isDownloading(file.fileId)) {
        toast(QStringLiteral("File is already downloading..."), int(TarvexToastType::info));
        co_return;
    }
    // The attachment's own path comes first, and the transfer's is used only when that is empty.
    QString path = file.diskPath.value_or(QString());
    const auto& transfers = _app.fileTransferProvider().state();
    if (const auto t = transfers.find(file.fileId);
        path.isEmpty() && t != transfers.end() && t->second.diskPath)
        path = *t->second.diskPath;
    // A path whose file no longer exists counts as no path, so the file is fetched again.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        // In a server of six or more members a file without a share comes from the vault.
        if (!(file.shareRootHash && file.shareKeyHex)) {
            auto finding = channelServerOf(file.fileId);
            std::optional<QString> serverId;
            try {
                // If the lookup fails, `serverId` stays empty and the file takes the ordinary
                // download route.
                serverId = co_await finding;
            } catch (const std::exception&) {
            }
            if (serverId && _app.serverListProvider().state().find(*serverId)) {
                const auto members = _app.serverMembersProvider().watch(*serverId);
                // A member list that has no value yet counts as 0 members, which also leads to the
                // ordinary download.
                if (int(members->state().valueOr(MemberList{}).size()) >= kVaultMinMembers) {
                    auto saving = saveVaultFile(std::move(file));
                    co_await saving;
                    co_return;
                }
            }
        }
        auto fetching = download(std::move(file));
        co_await fetching;
        co_return;
    }
    auto saving = save(std::move(file), path);
    co_await saving;
}

QCoro::Task<void> AttachmentActions::save(FileAttachment file, QString sourcePath) {
    if (_saving) co_return;
    // Stays set while the dialog is open and the copy is written, so a second click can't open
    // another dialog. Every way out with the object alive must clear it, or no later save would
    // start.
    _saving = true;
    QPointer<AttachmentActions> self(this);
    try {
        const QString real = realExtensionOf(sourcePath);
        // The extension found for the source file wins over the one the attachment states, which
        // is used in lower case when none was found.
        const QString extension = real.isEmpty() ? file.extension.toLower() : real;
        const QString target = _saveDialog(saveDialogFileName(file.fileName, real),
                                           saveDialogExtensions(file.isImage, extension));
        // Checked although nothing was awaited, since this object can be destroyed while the
        // dialog is open.
        if (!self) co_return;
        // The user cancelled; this path skips the reset at the end, so it clears the flag itself.
        if (target.isEmpty()) {
            _saving = false;
            co_return;
        }
        auto writing = writeSavedCopy(_app, file, sourcePath, real, target);
        co_await writing;
        if (!self) co_return;
        toast(QStringLiteral("File saved"), int(TarvexToastType::success));
    } catch (const std::exception& e) {
        logs::app.warning() << "Saving " + file.fileId + " failed: " + errorText(e);
        if (self) self->toast(QStringLiteral("Save failed: ") + errorText(e), int(TarvexToastType::error));
    }
    // Reached after success and after a caught error alike, so a failed save doesn't block the
    // next one.
    if (self) self->_saving = false;
}

// Shows a video in the player and an image in the full-screen viewer, telling the latter whether
// it is a GIF in any letter case. Other kinds of file, an empty path or a missing host do nothing.
void AttachmentActions::open(const FileAttachment& file, const QString& path) {
    if (!_host || path.isEmpty()) return;
    if (file.isVideo()) {
        VideoPlayerView::show(_host, path);
    } else if (file.isImage) {
        FullscreenImageView::show(_host, path,
                                  file.extension.compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0);
    }
}

}  // namespace tarvex

#include "moc_attachment_actions.cpp"
