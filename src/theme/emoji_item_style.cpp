/*
 * Paints item text that holds emoji through the emoji text layout and hands other text to the
 * wrapped style unchanged.
 */
#include "emoji_item_style.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>

#include "emoji_text.h"

namespace tarvex {

EmojiItemStyle::EmojiItemStyle() {
    setObjectName(QStringLiteral("tarvexEmojiItemStyle"));
}

void EmojiItemStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                                  bool enabled, const QString& text, QPalette::ColorRole textRole) const {
    if (text.isEmpty() || emojiRuns(text).isEmpty()) {
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
        return;
    }
    painter->save();
    // Takes the role's colour but keeps the pen's width; the surrounding save and restore hide the
    // change from the caller.
    if (textRole != QPalette::NoRole) painter->setPen(QPen(palette.brush(textRole), painter->pen().widthF()));
    // Disabled text differs by its palette's colour alone, as the platform's styles draw it.
    (void)enabled;
    drawEmojiText(*painter, rect, flags, text);
    painter->restore();
}

void installEmojiItemStyle(QApplication& app) {
    // The application owns the style and deletes it when another replaces it; the guarded pointer
    // then turns null, so a later call installs anew.
    static QPointer<EmojiItemStyle> installed;
    if (installed) return;
    installed = new EmojiItemStyle();
    app.setStyle(installed);
}

}  // namespace tarvex
