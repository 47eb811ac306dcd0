#pragma once
// A context or drop-down menu: one panel opened at a point, able to descend into submenus in
// place, closed by a click outside it, Escape, or an item's action.

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include "tarvex_menu_entry.h"

class QVBoxLayout;

namespace tarvex {

class AnimationController;
class ValueTransition;

class TarvexMenu : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTransitionMs = 120;
    static constexpr int kResizeMs = 150;
    static constexpr double kMinWidth = 210;
    static constexpr double kMaxWidth = 320;
    static constexpr double kMargin = 8;

    TarvexMenu(QWidget* overlay, const QPointF& anchor, TarvexMenuBuilder builder);

    // Builds the entries again (after the state they show has changed).
    void rebuild();
    void push(int index);
    void pop();
    void dismiss();
    bool isClosing() const { return _closing; }
    QList<int> path() const { return _path; }
    QString title() const { return _title; }
    QWidget* panel() const { return _panel; }
    // The rows of the current level, in order (back row first inside a submenu).
    QList<QWidget*> rows() const { return _rows; }

    // Top-left of a panel of `panel` size opened at `anchor` in an overlay of `overlay` size.
    static QPointF place(const QSizeF& overlay, const QSizeF& panel, const QPointF& anchor);
    // The entries at the end of `path`, and the innermost submenu's label; a path that no longer
    // leads to a submenu gives the top level.
    static std::pair<QList<TarvexMenuEntry>, QString> resolve(const QList<TarvexMenuEntry>& top,
                                                              const QList<int>& path);

  signals:
    void closed();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // No later menu or dialog stands over this one in its overlay.
    bool isTopMenu() const;
    void activate(const std::function<void()>& action);
    void relayout(bool animate);
    QWidget* buildEntry(const TarvexMenuEntry& entry, int index);

    QPointF _anchor;
    TarvexMenuBuilder _builder;
    QList<int> _path;
    QString _title;
    QWidget* _panel;
    QWidget* _content;
    QVBoxLayout* _column;
    QList<QWidget*> _rows;
    AnimationController* _transition;
    ValueTransition* _height;
    bool _closing = false;
};

TarvexMenu* showTarvexMenu(const QPointF& anchor, TarvexMenuBuilder builder, QWidget* context);

// Closes the menu that encloses `context`; outside a menu it does nothing.
class TarvexMenuScope {
  public:
    static void dismiss(const QWidget* context);
};

}  // namespace tarvex
