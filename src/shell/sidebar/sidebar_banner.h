#pragma once
// The selected server's banner behind the channel sidebar's header: the picture filling the
// header (cover fit), played only while the window has focus, under a shade of the surface colour
// that grows toward the bottom edge where the title row sits. It follows the server's banner
// through the picture binding and hides while the server has none.

#include <QByteArray>
#include <QPointer>
#include <QWidget>

namespace tarvex {

class AnimatedGifImage;

class SidebarBanner : public QWidget {
    Q_OBJECT
  public:
    explicit SidebarBanner(QWidget* header);

    // The server whose banner is shown; empty for none.
    void setServer(const QString& serverId);
    bool shows() const { return !_bytes.isEmpty(); }
    AnimatedGifImage* image() const { return _image; }
    // The header's height with a banner, given the sidebar's available height.
    static double headerHeight(double available);

  signals:
    // The banner appeared, went or changed.
    void changed();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void sync();
    void syncPlay();

    QString _serverId;
    QByteArray _bytes;
    QPointer<AnimatedGifImage> _image;
    QWidget* _shade;
};

}  // namespace tarvex
