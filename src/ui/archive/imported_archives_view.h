#pragma once
// "Imported Archives": archive files loaded from disk, each verified by the core, and the
// selected one shown from the point of view of whoever opens it.

#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/providers/base/future_notifier.h"
#include "tarvex/wire/records.h"

class QDragEnterEvent;
class QDragLeaveEvent;
class QDropEvent;
class QLabel;
class QListWidget;
class QVBoxLayout;

namespace tarvex {

class AppState;
class TarvexButton;

class ImportedArchiveList : public QWidget {
    Q_OBJECT
  public:
    explicit ImportedArchiveList(AppState& state, QWidget* parent = nullptr);
    // Verifies the file through the core, then adds it to the list.
    void loadArchive(const QString& path);
    QListWidget* list() const { return _list; }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;

  private:
    void sync();
    void pick();
    // The hint over the list while a file is dragged over it.
    void showDropHint(bool shown);
    QCoro::Task<void> runLoad(QString path);

    AppState& _state;
    TarvexButton* _load;
    QVBoxLayout* _body;
    QListWidget* _list = nullptr;
    bool _loading = false;
    QLabel* _dropHint = nullptr;
    std::vector<std::shared_ptr<FutureNotifier<wire::ArchiveVerifyResult>>> _verifications;
};

// Verifies an archive file through the core, then lists it (once) and has its card checked
// afresh, and says so on `toastOn` while it is shown: "Archive loaded", or `failurePrefix` and the
// core's error (nothing is listed then).
QCoro::Task<void> loadArchiveWithToasts(AppState& state, QString path, QPointer<QWidget> toastOn,
                                        QString failurePrefix);

// A server archive's channels as chips, the shown one chosen; choosing another starts its
// filter and search afresh.
QWidget* archiveChannelChips(AppState& state, const wire::ArchiveData& data,
                             const std::optional<QString>& selected, QWidget* parent);

// The selected archive file read-only: banner, channel chips, toolbar and messages.
class ArchivePovViewer : public QWidget {
    Q_OBJECT
  public:
    ArchivePovViewer(AppState& state, QString path, QWidget* parent = nullptr);

  private:
    void rebuild();

    AppState& _state;
    QString _path;
    QVBoxLayout* _column;
    std::shared_ptr<FutureNotifier<wire::ArchiveData>> _data;
};

class ImportedArchivesView : public QWidget {
    Q_OBJECT
  public:
    explicit ImportedArchivesView(AppState& state, QWidget* parent = nullptr);

  private:
    void sync();

    AppState& _state;
    QVBoxLayout* _right;
    std::optional<QString> _shown;
    bool _first = true;
};

}  // namespace tarvex
