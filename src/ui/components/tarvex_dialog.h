#pragma once
// The card nearly every modal dialog is drawn as: a title, scrolling content and a row of
// actions, sized to the window it opens in.

#include <QList>
#include <QWidget>
#include <optional>

class QScrollArea;

namespace tarvex {

class TarvexDialog : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kMargin = 24;
    static constexpr double kMaxWidth = 600;
    static constexpr double kMinWideWidth = 300;

    // An empty title shows none; no actions show no action row. Takes ownership of the widgets.
    TarvexDialog(const QString& title, QWidget* content, const QList<QWidget*>& actions = {},
                 QWidget* parent = nullptr);

    QString title() const { return _title; }
    bool hasActions() const { return !_actions.isEmpty(); }
    QWidget* content() const { return _content; }

    // Width limits in a window `windowWidth` wide.
    static double minWidthFor(double windowWidth);
    static double maxWidthFor(double windowWidth);
    // Places the card for a window of `window` size: with actions it takes its maximum width.
    QRect layoutIn(const QSize& window) const;
    // A card of this logical size (within a margin of the window's edges) instead of one sized
    // by its content.
    void setCardSize(const QSize& logical) { _cardSize = logical; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString _title;
    QWidget* _content;
    QList<QWidget*> _actions;
    QWidget* _titleLabel = nullptr;
    QScrollArea* _scroll;
    QWidget* _actionRow = nullptr;
    std::optional<QSize> _cardSize;
};

}  // namespace tarvex
