#pragma once
// The main window's size and place between runs. They are kept in a small file of the per-user
// state folder, written a moment after the window was moved or resized and when it is hidden
// (closing to the tray and quitting both hide it), and read back before the window first shows. A
// narrow window (the phone layout) comes back as narrow. A missing or unreadable file, or a place
// on a screen that is no longer there, gives the first start's size centred on the primary screen
// (the toolkit moves a window whose screen went onto one that is there).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QWidget;

namespace tarvex {

class WindowPlacement : public QObject {
  public:
    static constexpr int kSaveDelayMs = 500;
    static constexpr int kFirstWidth = 1280;
    static constexpr int kFirstHeight = 800;

    // Follows `window` from now on; `file` is where its placement is kept.
    WindowPlacement(QWidget* window, QString file);

    // Gives the window its remembered placement, else the first start's; true when remembered.
    bool restore();
    // Writes the window's placement now; a failure is logged and keeps the old file.
    void save();
    QString file() const { return _file; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> _window;
    QString _file;
    QTimer _saveSoon;
    bool _restoring = false;
};

}  // namespace tarvex
