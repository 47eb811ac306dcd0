#pragma once
// The one binding between the kit's pictures and the media holders: a person's still picture,
// animated picture and avatar frame for every `TarvexAvatar`, a server's icons for every
// `ServerIconImage`, and the same pictures as decoded stills for the views that paint them
// themselves (message rows, the strip's faces, folder grids). The application's window makes the
// binding of its state container once (`of`); from then on every avatar and server icon the kit
// makes binds itself to it, so no view wires pictures of its own.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

class QPainter;
class QRectF;
class QWidget;

namespace tarvex {

class AppState;
class ServerIconImage;
class TarvexAvatar;

class PictureBinding : public QObject {
    Q_OBJECT
  public:
    // The binding of `state`, made on first use as its child; the first one made is the one the
    // kit's pictures bind to until it goes.
    static PictureBinding& of(AppState& state);
    // The binding new avatars and server icons take; none before the application made one.
    static PictureBinding* current();
    ~PictureBinding() override;

    AppState& state() const { return _state; }

    // Follows the person's picture, animated picture and frame for as long as the avatar lives,
    // asking the holders (and through them the person) for what is missing. An avatar is bound
    // once; a second call does nothing.
    void bindAvatar(TarvexAvatar* avatar);
    // Follows the server's still and animated icon for as long as the icon lives.
    void bindServerIcon(ServerIconImage* icon);

    // A person's picture (the animated one's first frame when there is one) decoded to fit a
    // square of `side` device pixels; a null image while there is none or it decodes. Asks for
    // the picture when it is not loaded. `changed` follows once a decode finishes.
    QImage personStill(const QString& peerId, int side);
    // A server's icon likewise (for a public server read as a guest, the icon its channel list
    // came with); null while the server has none.
    QImage serverStill(const QString& serverId, int side);
    // A server's banner bytes (still or animated; a guest's likewise), empty while it has none.
    QByteArray serverBanner(const QString& serverId);

    // For views that paint pictures themselves: the current binding's picture of the person or
    // server, cut to `box` with rounded corners of `radius`; false, with nothing painted, while
    // there is no binding or no picture (the view paints its initials then).
    static bool paintPerson(QPainter& painter, const QRectF& box, double radius, const QString& peerId);
    static bool paintServer(QPainter& painter, const QRectF& box, double radius, const QString& serverId);
    // The frame the person's profile names, around a painted avatar in `box` (of 24 px or more, as
    // every avatar that carries one): a built-in ring, or the uploaded frame's still once it has
    // been fetched and decoded. Nothing without a binding or a frame.
    static void paintPersonFrame(QPainter& painter, const QRectF& box, double radius, const QString& peerId);
    // Repaints `widget` whenever a picture may have changed.
    static void repaintOnChange(QWidget* widget);

  signals:
    // A picture that painted views show has changed or finished decoding.
    void changed();

  private:
    explicit PictureBinding(AppState& state);

    struct Still {
        QByteArray source;
        QImage image;
    };
    QByteArray personBytes(const QString& peerId);
    QByteArray serverIconBytes(const QString& serverId);
    QImage stillOf(const QString& key, const QByteArray& bytes, int side);
    void requestFrame(const QString& hash, const QString& peerId);
    void requestPerson(const QString& peerId);
    void requestServer(const QString& serverId);

    AppState& _state;
    QHash<QString, Still> _stills;
    QSet<QString> _askedServers;
    QSet<QString> _askedFrames;  // uploaded frames asked for by painted views
};

// A person's avatar in the kit, bound to `state` (also where no binding is current, as in tests
// of single views); the name is the one the directory gives. `animate`: the animated picture and
// an uploaded animated frame play without hover.
TarvexAvatar* boundPeerAvatar(AppState& state, const QString& peerId, double size, QWidget* parent = nullptr,
                              bool animate = false);

}  // namespace tarvex
