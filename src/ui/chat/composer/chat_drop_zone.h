#pragma once
// Turns a conversation pane into a target for a file dragged in from the desktop: a hint covers
// the pane while the drag is over it, and the first dropped file goes to the pane's action.

#include <QString>
#include <QWidget>
#include <functional>

class QMimeData;

namespace tarvex {

// Path, name and size in bytes (0 when the path cannot be measured: a folder, a vanished file).
using FileDroppedAction = std::function<void(const QString& path, const QString& name, qint64 size)>;

struct DroppedFile {
    QString path;
    QString name;
    qint64 size = 0;
    bool operator==(const DroppedFile&) const = default;
};
// The first local file of a drop, or none (no items, or an empty path).
std::optional<DroppedFile> firstDroppedFile(const QMimeData& mime);

class ChatDropZone : public QWidget {
    Q_OBJECT
  public:
    ChatDropZone(QWidget* content, FileDroppedAction onFileDropped, QWidget* parent = nullptr);

    bool isDragOver() const { return _dragOver; }
    QWidget* content() const { return _content; }
    QWidget* hint() const { return _hint; }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void setDragOver(bool over);
    void _handleDrop(const QMimeData& mime);

    QWidget* _content;
    QWidget* _hint;
    FileDroppedAction _onFileDropped;
    bool _dragOver = false;
};

}  // namespace tarvex
