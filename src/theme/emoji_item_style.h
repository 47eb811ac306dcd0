#pragma once
// The application's style draws the emoji in every plain label and button text in colour: Qt's
// labels, buttons, tooltips and the kit's labels paint their text through the style, so names and
// other texts a user wrote show their emoji as the chat does. It wraps the platform's style and
// changes nothing else.

#include <QProxyStyle>

class QApplication;

namespace tarvex {

class EmojiItemStyle : public QProxyStyle {
  public:
    EmojiItemStyle();

    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
};

// Puts the style in place once for `app` (again only if something replaced it).
void installEmojiItemStyle(QApplication& app);

}  // namespace tarvex
