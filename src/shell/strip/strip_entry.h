#pragma once
// One face of the server strip or the bottom bar (Home, a server, a folder or a fixed button):
// the square face with its hover and selection looks, the selection pill or underline, the count
// badge, and, for servers and folders, dragging by a 300 ms long press and taking drops.

#include <QWidget>
#include <functional>
#include <optional>
#include "ui/common/frame/shell_glyph.h"
#include "ui/common/strip/strip_state.h"

class QTimer;

namespace tarvex {

class TarvexTooltip;

class StripEntry : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kLongPressMs = 300;
    enum class Style { strip, bar };

    struct Face {
        QString text;                     // initials or a letter
        std::optional<ShellGlyph> glyph;  // a button glyph instead of text
        QColor background;
        QColor foreground;
        double textSize = 18;
        QStringList folderInitials;  // a folder's servers (first four), drawn as a grid
        QList<QColor> folderColors;
        // The server whose icon stands in for the text, and a folder's servers whose icons stand
        // in for their initials, while they have one.
        QString serverId;
        QStringList folderServerIds;
    };

    StripEntry(Style style, Face face, QWidget* parent = nullptr);

    void setSelected(bool selected);
    void setShowSelectedBorder(bool on) { _showBorder = on; }
    void setFaceForeground(const QColor& color);
    void setBadge(std::optional<QString> text);
    void setTooltip(const QString& text);
    void setSemanticLabel(const QString& text);
    void setDragPayload(std::optional<StripDragData> payload) { _payload = payload; }
    void setDropRule(std::function<bool(const StripDragData&)> accepts,
                     std::function<void(const StripDragData&)> onDrop);

    bool isSelected() const { return _selected; }
    std::optional<QString> badge() const { return _badge; }
    bool isHovered() const { return _hovered; }
    bool isDropHovered() const { return _dropHover; }
    QString tooltip() const { return _tooltipText; }
    Face face() const { return _face; }
    // The pill (strip) or underline (bar) length for the current state.
    int indicatorLength() const;
    int faceCornerRadius() const;

    QSize sizeHint() const override;

  signals:
    void clicked();
    void menuRequested(QPoint globalPos);
    // Around the drag this entry runs; a drop may land (and change the layout) in between.
    void dragStarted();
    void dragFinished();

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    QRectF faceRect() const;
    void startDrag();
    QPixmap faceSnapshot(double opacity) const;

    Style _style;
    Face _face;
    bool _selected = false;
    bool _showBorder = true;
    bool _hovered = false;
    bool _dropHover = false;
    bool _dragging = false;
    std::optional<QString> _badge;
    QString _tooltipText;
    std::optional<StripDragData> _payload;
    std::function<bool(const StripDragData&)> _accepts;
    std::function<void(const StripDragData&)> _onDrop;
    QTimer* _longPress;
    QPoint _pressPos;
    TarvexTooltip* _tooltip = nullptr;
};

// The thin drop slot between two entries.
class StripGap : public QWidget {
    Q_OBJECT
  public:
    StripGap(StripEntry::Style style, int gapIndex, std::function<void(const StripDragData&)> onDrop,
             QWidget* parent = nullptr);
    int gapIndex() const { return _gap; }
    bool isActive() const { return _active; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void setActive(bool on);
    StripEntry::Style _style;
    int _gap;
    bool _active = false;
    std::function<void(const StripDragData&)> _onDrop;
};

// Rebuilds the strip's or the bar's row of entries, but never while one of them runs its drag:
// the drop changes the layout, and the entry whose drag is still on the stack must outlive it.
// A rebuild asked for meanwhile runs once the drag has returned.
class StripRebuilder {
  public:
    StripRebuilder(QWidget* owner, std::function<void()> rebuild);
    void request();
    // Watches a new entry's drag.
    void track(StripEntry* entry);
    bool dragging() const { return _dragging > 0; }

  private:
    QWidget* _owner;
    std::function<void()> _rebuild;
    int _dragging = 0;
    bool _pending = false;
};

// The face of a server: its initials on the colour of its id.
StripEntry::Face serverFace(const QString& serverId, const QString& name, double textSize);
StripEntry::Face folderFace(const FolderStripItem& folder, const StripState& state);

}  // namespace tarvex
