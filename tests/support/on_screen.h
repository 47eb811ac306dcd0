#pragma once
// What a user would see of a widget: `shownOnScreen(widget)` holds when the widget and every widget
// above it are shown, it has a size, it lies inside its window and inside every widget above it
// (nothing of it is cut off by a parent or the window's edge), and a label's or a button's text fits
// its width (it is not elided or cut; each line of a text with line breaks), a wrapped label's lines fit its
// height, and an empty text editor's hint fits on one line of it. Use it wherever a test says that something
// is on screen:
//
//     EXPECT_TRUE(shownOnScreen(card));
//
// `scrollIntoView(widget)` first scrolls every scroll area holding it, as a user would to read it.
// `pixelsOfColour(widget, colour)` counts the pixels of what the widget draws (or of a part of it)
// that are that colour, within a little for smoothing: where a picture must show, not initials.
// `colouredPixels(image)` counts its pixels of strong colour: a colour emoji has many, text in
// grey or black and white none. Text widths count emoji as the colour emoji font draws them.

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRect>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QTextDocument>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "theme/emoji_text.h"

namespace tarvex::testing_support {

inline QString widgetName(const QWidget* w) {
    QString name =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    if (auto* label = qobject_cast<const QLabel*>(w)) name += " \"" + label->text().left(40) + "\"";
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        name += " \"" + button->text().left(40) + "\"";
    return name;
}

// Whether the text a label or a button shows fits inside it.
inline bool textFits(const QWidget* w, QString* why) {
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->wordWrap() && !label->text().isEmpty()) {
            const int need = label->heightForWidth(label->width());
            if (need > label->height() + 1) {
                *why = QStringLiteral("its wrapped text needs %1 px of height and has %2 px")
                           .arg(need)
                           .arg(label->height());
                return false;
            }
            return true;
        }
        if (label->wordWrap() || label->text().isEmpty() || label->textFormat() == Qt::RichText) return true;
        // Each line of the text, one under the other.
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        int need = 0;
        for (const QString& line : lines) need = std::max(need, emojiTextAdvance(label->font(), line));
        const int have = label->contentsRect().width() - 2 * label->margin() - 2 * label->indent();
        if (need > have + 1) {
            *why = QStringLiteral("its text needs %1 px and has %2 px").arg(need).arg(have);
            return false;
        }
        const int needHeight =
            label->fontMetrics().height() + int(lines.size() - 1) * label->fontMetrics().lineSpacing();
        if (needHeight > label->contentsRect().height() + 1) {
            *why = QStringLiteral("its text needs %1 px of height and has %2 px")
                       .arg(needHeight)
                       .arg(label->contentsRect().height());
            return false;
        }
    } else if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        if (button->text().isEmpty()) return true;
        const QSize hint =
            button->minimumSizeHint().isValid() ? button->minimumSizeHint() : button->sizeHint();
        if (hint.width() > button->width() + 1) {
            *why =
                QStringLiteral("its text needs %1 px and has %2 px").arg(hint.width()).arg(button->width());
            return false;
        }
    } else if (auto* plain = qobject_cast<const QPlainTextEdit*>(w)) {
        const int margins = 2 * int(plain->document()->documentMargin());
        if (!plain->toPlainText().isEmpty()) {
            // Lines that need no scrolling show whole.
            if (plain->verticalScrollBar()->maximum() > 0) return true;
            const int need =
                int(plain->document()->size().height()) * plain->fontMetrics().lineSpacing() + margins;
            if (need > plain->viewport()->height() + 1) {
                *why = QStringLiteral("its text needs %1 px of height and has %2 px")
                           .arg(need)
                           .arg(plain->viewport()->height());
                return false;
            }
            return true;
        }
        if (plain->placeholderText().isEmpty()) return true;
        const int need = plain->fontMetrics().horizontalAdvance(plain->placeholderText());
        const int have = plain->viewport()->width() - margins;
        if (need > have + 1) {
            *why = QStringLiteral("its hint needs %1 px and has %2 px").arg(need).arg(have);
            return false;
        }
    } else if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
        if (edit->fontMetrics().height() > edit->contentsRect().height()) {
            *why = QStringLiteral("its text needs %1 px of height and has %2 px")
                       .arg(edit->fontMetrics().height())
                       .arg(edit->contentsRect().height());
            return false;
        }
    }
    return true;
}

inline ::testing::AssertionResult shownOnScreen(const QWidget* w) {
    if (!w) return ::testing::AssertionFailure() << "there is no widget";
    const QString name = widgetName(w);
    if (!w->isVisible()) return ::testing::AssertionFailure() << name.toStdString() << " is hidden";
    if (w->width() <= 0 || w->height() <= 0)
        return ::testing::AssertionFailure() << name.toStdString() << " has no size";
    const QWidget* window = w->window();
    const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        const QRect parentInWindow(p->mapTo(window, QPoint(0, 0)), p->size());
        if (!parentInWindow.contains(inWindow)) {
            return ::testing::AssertionFailure()
                   << name.toStdString() << " at " << inWindow.x() << "," << inWindow.y() << " "
                   << inWindow.width() << "x" << inWindow.height() << " is cut off by "
                   << widgetName(p).toStdString() << " (" << parentInWindow.x() << "," << parentInWindow.y()
                   << " " << parentInWindow.width() << "x" << parentInWindow.height() << ")";
        }
        if (p == window) break;
    }
    QString why;
    if (!textFits(w, &why))
        return ::testing::AssertionFailure() << name.toStdString() << ": " << why.toStdString();
    return ::testing::AssertionSuccess();
}

inline void scrollIntoView(QWidget* w) {
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(w);
}

inline int pixelsOfColour(QWidget* w, const QColor& colour, QRect part = {}) {
    if (!w) return 0;
    const QImage shot =
        w->grab(part.isEmpty() ? w->rect() : part).toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24 &&
                std::abs(c.blue() - colour.blue()) < 24)
                ++count;
        }
    }
    return count;
}

inline int colouredPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60)
                ++count;
        }
    }
    return count;
}

}  // namespace tarvex::testing_support
