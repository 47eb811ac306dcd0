#pragma once
// A widget showing one message body where a widget is needed (profile showcases, previews); the
// message list paints the same layout through its delegate instead.

#include <QWidget>
#include <memory>

#include "message_text_layout.h"

namespace tarvex {

class MessageTextView : public QWidget {
    Q_OBJECT
  public:
    MessageTextView(QString text, MessageTextOptions options = {}, QWidget* parent = nullptr);

    const MessageTextLayout& layoutFor(double width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString _text;
    MessageTextOptions _options;
    mutable std::unique_ptr<MessageTextLayout> _layout;
    mutable TarvexTheme _builtTheme;
    mutable QSet<int> _revealed;
};

// What a click at a hit does: links open, spoilers toggle. True when the click was used.
bool activateMessageTextHit(MessageTextLayout& layout, const MessageTextHit& hit);

}  // namespace tarvex
