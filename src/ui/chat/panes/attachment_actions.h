#pragma once
// What a conversation pane does with the file a message carries, the same in direct and channel
// conversations: fetch it (a share download for a share-backed file, else a request to the
// person who holds it, or a guest's request for a public channel's file; the row's Download takes
// a vault video, and a missing file of a server of six or more members, from the server's vault),
// save it where the user picks, and open an image or a video full screen. Every failure ends in a
// toast; nothing escapes to the event loop.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "app/models/file_attachment.h"

class QWidget;

namespace tarvex {

class AppState;

class AttachmentActions : public QObject {
    Q_OBJECT
  public:
    // `host` shows the toasts and the dialogs.
    AttachmentActions(AppState& app, QWidget* host);

    // The save dialog; tests answer it themselves. Returns the chosen path, empty when cancelled.
    using SaveDialog = std::function<QString(const QString& suggested, const QStringList& extensions)>;
    void setSaveDialog(SaveDialog dialog) { _saveDialog = std::move(dialog); }

    QCoro::Task<void> download(FileAttachment file);
    // The row's download action: fetches a file that is not here yet, else saves it.
    QCoro::Task<void> downloadOrSave(FileAttachment file);
    QCoro::Task<void> save(FileAttachment file, QString sourcePath);
    // A vault video's Download: the video fetched from the server's vault, then saved under its
    // own name.
    QCoro::Task<void> saveVaultVideo(FileAttachment file);
    // A channel file of a server of six or more members that is not here: fetched from the
    // vault by its content id, then saved.
    QCoro::Task<void> saveVaultFile(FileAttachment file);

    // A rebuild from the members is awaited this long (120 looks, 500 ms apart).
    static constexpr int kVaultPolls = 120;
    static constexpr int kVaultPollMs = 500;
    // Opens a file on this device: the full-screen image or the video player.
    void open(const FileAttachment& file, const QString& path);
    // A plain file on this device, in the program the desktop opens it with; its folder in the
    // file manager. A desktop that cannot is told in a toast.
    void openFile(const QString& path);
    void showInFolder(const QString& path);

    bool saving() const { return _saving; }

  private:
    // The server of a channel file's message; none for a direct conversation's.
    static QCoro::Task<std::optional<QString>> channelServerOf(QString fileId);
    // The vault copy's path once it is here; empty after a time-out (announced). Fails with the
    // core's error.
    QCoro::Task<QString> fetchFromVault(QString serverId, QString contentId);
    QCoro::Task<void> saveFromVault(FileAttachment file, QString contentId, QString announce);
    bool isDownloading(const QString& fileId) const;
    // The file is complete and lies on this device.
    bool isOnDisk(const QString& fileId) const;
    // Takes back "Requesting file..." once every file it announced is here.
    void onTransfersChanged();
    void toast(const QString& text, int type) const;

    AppState& _app;
    QPointer<QWidget> _host;
    SaveDialog _saveDialog;
    bool _saving = false;
    QStringList _requested;  // files announced as requested and not yet here
};

}  // namespace tarvex
