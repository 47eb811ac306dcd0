/*
 * A filter on the application sees each widget's show event and, for a file dialog larger than its
 * owner's window, shrinks and centres it. It only observes: the event continues as usual.
 */
#include "ui/components/file_dialog_fit.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <algorithm>

namespace tarvex {

namespace {

class FileDialogFit : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            if (auto* dialog = qobject_cast<QFileDialog*>(watched)) fit(dialog);
        return false;
    }

  private:
    static void fit(QFileDialog* dialog) {
        // Without a parent the active window stands in; with neither, or if that is the dialog
        // itself, the size is left alone.
        QWidget* owner =
            dialog->parentWidget() ? dialog->parentWidget()->window() : QApplication::activeWindow();
        if (!owner || owner == dialog) return;
        const QRect window = owner->frameGeometry();
        // The dialog's frame (its title bar) counts against the window too.
        const QSize frame = dialog->frameGeometry().size() - dialog->size();
        const QSize room = window.size() - frame;
        if (dialog->width() <= room.width() && dialog->height() <= room.height()) return;
        // In a 400 by 700 window with a 30-pixel title bar, an 800 by 600 dialog becomes 400 by
        // 600. The dialog's minimum size wins over the room.
        dialog->resize(std::max(dialog->minimumWidth(), std::min(dialog->width(), room.width())),
                       std::max(dialog->minimumHeight(), std::min(dialog->height(), room.height())));
        const QSize outer = dialog->size() + frame;
        dialog->move(window.x() + (window.width() - outer.width()) / 2,
                     window.y() + (window.height() - outer.height()) / 2);
    }
};

}  // namespace

void fitFileDialogsToTheirWindow() {
    static FileDialogFit* watcher = nullptr;
    // A call before the application exists leaves the pointer null, so a later one can still
    // install the watcher.
    if (watcher || !qApp) return;
    watcher = new FileDialogFit(qApp);
    qApp->installEventFilter(watcher);
}

}  // namespace tarvex
