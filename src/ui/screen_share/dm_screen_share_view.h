#pragma once
// The screen shares of a one-to-one call, shown in the call's area of the direct-message pane:
// an invitation to watch the peer's share, one big source with its controls, or both shares with
// the second one in a small tile. The big source follows the user's focus when that source is
// live, else the first live one of: the peer's share, the own share, the peer's camera, the own
// camera.

#include <QWidget>
#include <optional>

#include "core/providers/calls/call_state.h"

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

enum class DmShareArrangement { unwatched, single, bothSharing };
DmShareArrangement dmShareArrangement(const CallState& call);

class DmScreenShareView : public QWidget {
    Q_OBJECT
  public:
    DmScreenShareView(AppState& state, QString peerId, QWidget* parent = nullptr);

    DmShareArrangement arrangement() const { return _arrangement; }
    DmBigTile bigTile() const { return _big; }

  private:
    void rebuild();
    DmShareRenderers renderers() const;
    QWidget* invitation(const CallState& call, QWidget* parent);
    QWidget* videoArea(const DmBigTile& big, const CallState& call, QWidget* parent);

    AppState& _state;
    QString _peerId;
    QWidget* _content = nullptr;
    DmShareArrangement _arrangement = DmShareArrangement::single;
    DmBigTile _big;
};

}  // namespace tarvex
