#pragma once
// The screen shares of a one-to-one call, shown in the call's area of the direct-message pane:
// every live source in a grid, an invitation to watch the peer's share, one big source with its
// controls, or both shares with the second one in a small tile. The big source follows the user's
// focus when that source is live, else the first live one of: the peer's share, the own share,
// the peer's camera, the own camera. With two live sources or more a pill at the top lists them
// and switches the grid; it fades out one second after the pointer stops moving over the view.

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/providers/calls/call_state.h"

class QTimer;

namespace tarvex::media {
class RTCVideoRenderer;
}

namespace tarvex {

class AppState;

// What the share view shows large.
struct DmBigTile {
    bool isCamera = false;
    bool isLocal = false;
    media::RTCVideoRenderer* renderer = nullptr;
    bool operator==(const DmBigTile&) const = default;
};

// The four sources' renderers, each possibly missing.
struct DmShareRenderers {
    media::RTCVideoRenderer* ownShare = nullptr;
    media::RTCVideoRenderer* peerShare = nullptr;
    media::RTCVideoRenderer* ownCamera = nullptr;
    media::RTCVideoRenderer* peerCamera = nullptr;
};

DmBigTile resolveDmBigTile(const CallState& call, const DmFocusedSource& focus, const QString& ownPeerId,
                           const DmShareRenderers& renderers);

enum class DmShareArrangement { grid, unwatched, single, bothSharing };
DmShareArrangement dmShareArrangement(const CallState& call, bool gridView);

// A live source of the call: (own or the peer's id, "screen" or "camera").
struct DmSource {
    QString peerId;
    QString type;
    bool operator==(const DmSource&) const = default;
};
// The own share, the peer's share, the own camera, the peer's camera, each while it runs.
QList<DmSource> dmActiveSources(const CallState& call, const QString& ownPeerId, const QString& callPeerId);

class DmScreenShareView : public QWidget {
    Q_OBJECT
  public:
    DmScreenShareView(AppState& state, QString peerId, QWidget* parent = nullptr);

    DmShareArrangement arrangement() const { return _arrangement; }
    DmBigTile bigTile() const { return _big; }
    QWidget* sourcePill() const { return _pill; }
    bool overlaysVisible() const { return _overlaysVisible; }
    // The overlays' visibility operations, also for the overlays a layout puts over the view.
    void resetOverlayTimer();
    void pinOverlays();
    // While this holds, pointer activity starts no hide timer.
    std::function<bool()> holdOverlays;

  signals:
    void overlaysVisibleChanged(bool visible);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebuild();
    void placePill();
    void setOverlaysVisible(bool visible);
    DmShareRenderers renderers() const;
    QWidget* invitation(const CallState& call, QWidget* parent);
    QWidget* videoArea(const DmBigTile& big, const CallState& call, QWidget* parent);
    QWidget* grid(const CallState& call, QWidget* parent);
    QWidget* sourcePill(const CallState& call, QWidget* parent);
    QWidget* watchButton(QWidget* parent);
    QWidget* stopSharingButton(QWidget* parent);
    void focusSource(const QString& peerId, const QString& type);

    AppState& _state;
    QString _peerId;
    QWidget* _content = nullptr;
    QWidget* _pill = nullptr;
    QTimer* _overlayHideTimer;
    bool _overlaysVisible = true;
    DmShareArrangement _arrangement = DmShareArrangement::single;
    DmBigTile _big;
};

}  // namespace tarvex
