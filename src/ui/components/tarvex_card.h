#pragma once
// A plain bordered card for dashboard sections and share cards: no states of its own, the
// content decides what is interactive.

#include <QMargins>
#include <QWidget>

class QVBoxLayout;

namespace tarvex {

class TarvexCard : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kDefaultPadding = 16;

    // Takes ownership of `content`; `padding` is in logical pixels before zoom.
    explicit TarvexCard(QWidget* content,
                        QMargins padding = QMargins(kDefaultPadding, kDefaultPadding, kDefaultPadding,
                                                    kDefaultPadding),
                        QWidget* parent = nullptr);

    QWidget* content() const { return _content; }
    QMargins padding() const { return _padding; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* _content;
    QMargins _padding;
    QVBoxLayout* _layout;
};

}  // namespace tarvex
