#pragma once
// The screen shares of the joined voice channel on its stage: one source large (a share or a
// camera) or every source in a grid, a switcher of the sources at the top, the own share in a
// small preview while something else is large. The switcher fades out and back in with the
// stage's other overlays. `VcUnwatchedShareBanner` is what the stage puts
// over the chat or cameras while members share and the user watches none of their shares.

#include <QSet>
#include <QString>
#include <QWidget>

namespace tarvex {

class AppState;
struct VoiceChannelState;

struct VcShareSource {
    bool isLocal = false;
    QString peerId;
    QString type;  // "screen" or "camera"
    bool watched = true;
    bool operator==(const VcShareSource&) const = default;
};

// The own share, the watched shares, the unwatched shares, the own camera, the members' cameras.
QList<VcShareSource> collectShareSources(const VoiceChannelState& state, const QString& ownPeerId);

class VcScreenShareView : public QWidget {
    Q_OBJECT
  public:
    explicit VcScreenShareView(AppState& state, QWidget* parent = nullptr);

    QWidget* sourceSwitcher() const { return _switcher; }
    // Shows or hides the switcher with the stage's overlays (over 250 ms unless motion is
    // reduced); a hidden switcher takes no pointer events.
    void setOverlaysVisible(bool visible);
    bool overlaysVisible() const { return _overlaysVisible; }

  signals:
    // The pointer entered (true) or left (false) the switcher.
    void switcherHovered(bool inside);
    // The pointer entered or moved over the view.
    void pointerActivity();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rebuild();
    void place();
    QWidget* shareContent(const VoiceChannelState& vc, const QString& focused, QWidget* parent);
    QWidget* cameraContent(const QString& peerId, QWidget* parent);
    QWidget* selfPip(QWidget* parent);
    QWidget* switcher(const VoiceChannelState& vc, const QList<VcShareSource>& sources, QWidget* parent);
    QWidget* grid(const VoiceChannelState& vc, const QList<VcShareSource>& sources, QWidget* parent);
    QWidget* tile(const VoiceChannelState& vc, const VcShareSource& source, QWidget* parent);
    QString nameOf(const QString& peerId) const;
    QString ownId() const;

    AppState& _state;
    QWidget* _large = nullptr;
    QWidget* _pip = nullptr;
    QWidget* _switcher = nullptr;
    bool _overlaysVisible = true;
};

class VcUnwatchedShareBanner : public QWidget {
    Q_OBJECT
  public:
    explicit VcUnwatchedShareBanner(AppState& state, QWidget* parent = nullptr);
    // The members offered now: sharing, not watched, not dismissed.
    QStringList offered() const;

  private:
    void rebuild();

    AppState& _state;
    QSet<QString> _dismissed;
    QWidget* _card = nullptr;
};

}  // namespace tarvex
