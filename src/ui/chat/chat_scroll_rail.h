#pragma once
// The 18-pixel rail beside a message list that replaces its scrollbar: end buttons to the oldest
// and newest message, a thumb for the part in view, the first unread message's marker, and jumps
// by pressing or dragging the track. Works in list indices of the reversed list (0 = newest).

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

#include "rail_metrics.h"

class QVariantAnimation;

namespace tarvex {

struct ChatItemScroller {
    // Places the item's leading (bottom) edge at `alignment` of the viewport.
    std::function<void(int index, double alignment)> jumpTo;
    std::function<bool()> isAttached;
    // Brings the history's oldest message into view when the list holds only part of the
    // history; without it the rail jumps to the list's first item.
    std::function<void()> jumpToStart;
};

class ChatScrollRail : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 18;
    static constexpr int kInset = 8;
    static constexpr int kCapHeight = 22;
    static constexpr int kCapGap = 4;
    // The thumb's changes of place, size and colour take this long (none with reduced motion).
    static constexpr int kThumbAnimationMs = 150;

    ChatScrollRail(ChatItemScroller scroller, std::function<void()> onJumpToNewest = {},
                   QWidget* parent = nullptr);

    void setItemCount(int count);
    void setPositions(const QList<int>& positions);
    void setUnreadIndex(std::optional<int> unreadListIndex);

    std::optional<RailMetrics> metrics() const { return _metrics; }
    bool isActive() const { return _hovered || _dragging; }
    QRectF trackRect() const;
    // Where the thumb goes for the positions in view, and where it is painted now (on its way
    // there while it moves).
    QRectF thumbRect() const;
    QRectF shownThumbRect() const { return _shown.rect; }
    double shownThumbOpacity() const { return _shown.opacity; }
    QWidget* topCap() const { return _top; }
    QWidget* bottomCap() const { return _bottom; }
    QWidget* unreadMarker() const { return _marker; }

    void jumpToOldest();
    void jumpToNewest();
    void jumpToUnread();
    void jumpToFraction(double f);

    QSize sizeHint() const override { return {kWidth, 120}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void recompute();
    void moveThumb();
    void layoutChildren();
    void jumpFromPointer(double yInTrack);
    bool attached() const;

    ChatItemScroller _scroller;
    std::function<void()> _jumpToNewest;
    int _count = 0;
    QList<int> _positions;
    std::optional<int> _unread;
    std::optional<RailMetrics> _metrics;
    bool _hovered = false;
    bool _dragging = false;
    QWidget* _top;
    QWidget* _bottom;
    QWidget* _marker;

    struct Thumb {
        QRectF rect;
        double opacity = 0;
    };
    Thumb _shown, _from, _to;
    QVariantAnimation* _thumbAnimation;
};

// The fill of the rail's segments: textSecondary at 18 % while active, else 10 %.
QColor railSegmentFill(const struct TarvexTheme& theme, bool active);

}  // namespace tarvex
