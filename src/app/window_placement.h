#pragma once
// The main window's size and place between runs. They are kept in a small file of the per-user
// state folder ("tarvex-window-1", then "x y width height maximised"), written a moment after the
// window was moved or resized and when it is hidden (closing to the tray and quitting both hide
// it), and read back before the window first shows. A narrow window (the phone layout) comes back
// as narrow. A place on a screen that is no longer there moves to the middle of the primary
// screen, and a window larger than its screen's room shrinks to it; a missing or unreadable file
// gives the first start's size centred on the primary screen. (The window draws its own frame, so
// its geometry is its frame's; the toolkit's own geometry record would reserve a title bar above
// a frameless window.)

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <optional>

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

    struct Placement {
        QRect geometry;
        bool maximized = false;
    };
    // The file's content, or none when it is not a placement.
    static std::optional<Placement> parse(const QByteArray& bytes);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> _window;
    QString _file;
    QTimer _saveSoon;
    bool _restoring = false;
};

}  // namespace tarvex
