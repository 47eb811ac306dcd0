#pragma once
// The member panel: with a server selected its members, grouped as `serverMemberEntries` says
// under a "Members" header with the total; without one the people online now. Rows open the
// member's card on a press and the user menu on a secondary click; group dividers collapse.

#include <QHash>
#include <QSet>
#include <QWidget>
#include "ui/common/people/member_panel_state.h"

class QLabel;
class QPainter;
class QScrollArea;
class QVBoxLayout;

namespace tarvex {

class AppState;
struct TarvexTheme;

// A group divider: label, an expanding line (glowing for online groups) and the count;
// collapsible dividers carry a chevron. The glow rests at the middle of the line; it sweeps with
// the shared shimmer clock only while the panel waits for something (members being synced), and
// each step then repaints the line alone.
class MemberDivider : public QWidget {
    Q_OBJECT
  public:
    MemberDivider(const QString& label, int count, bool glow, std::optional<QColor> glowColor,
                  bool collapsible, bool collapsed, QWidget* parent = nullptr);
    QString label() const { return _label; }
    int count() const { return _count; }
    bool collapsed() const { return _collapsed; }
    bool glows() const { return _glow; }
    // Whether the glow follows the shimmer clock (while shown) or rests.
    void setSweeping(bool sweeping);
    bool sweeping() const { return _sweeping; }
    // The glow's phase at rest: its bright spot in the middle of the line.
    static constexpr double kRestingPhase = 0.25;
    // The three gradient stops of the glowing line for a shimmer phase.
    static std::array<double, 3> glowStops(double phase);
    QSize sizeHint() const override { return {200, 28}; }

  signals:
    void toggled();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    QString _label;
    int _count;
    bool _glow;
    std::optional<QColor> _glowColor;
    bool _collapsible;
    bool _collapsed;
    void listen();
    void unlisten();
    void paintGlow(QPainter& p, const QRectF& rule, const TarvexTheme& theme) const;

    bool _sweeping = false;
    int _listener = 0;
    double _phase = kRestingPhase;
    QRect _line;   // the glowing line's pixels as last painted, what a sweep step repaints
    QRectF _rule;  // the line in the painter's panel-scaled coordinates
};

class MemberPanel : public QWidget {
    Q_OBJECT
  public:
    explicit MemberPanel(QWidget* parent = nullptr);

    void setState(const MemberPanelState& state);
    const MemberPanelState& state() const { return _state; }
    // The header's caption, or the "Members" divider's label and count.
    QString headerText() const;
    // What the body lists, top to bottom: "div:<label>:<count>" and "mem:<name>" (with "/off" for
    // offline members), or the body's one text.
    QStringList rows() const;
    QList<MemberDivider*> dividers() const;

  signals:
    void groupToggled(const QString& serverId, const QString& label);
    void memberPressed(const QString& peerId, const QString& serverId);
    void memberMenuRequested(const QString& peerId, const QString& serverId, QPoint anchor);

  private:
    void rebuild();
    QWidget* serverBody(const MemberListResult& result);
    QWidget* peerBody();
    QWidget* message(const QString& text);

    MemberPanelState _state;
    QString _fingerprint;
    std::optional<QString> _shownServer;
    QVBoxLayout* _column;
    QWidget* _header;
    QLabel* _headerCaption;
    MemberDivider* _headerDivider = nullptr;
    QWidget* _body = nullptr;
    QStringList _rows;
};

}  // namespace tarvex
