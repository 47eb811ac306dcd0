#pragma once
// What the picker end-to-end suites do as a user would: open a picker from its composer button,
// tap a grid cell, and the small picture they upload.

#include <QBuffer>
#include <QImage>
#include <QTest>

#include "ui/chat/pickers/emoji_grid_view.h"
#include "ui/chat/pickers/picker_popup.h"
#include "ui/components/tarvex_pressable.h"
#include "wait_for.h"

namespace tarvex::testing {

// The body of the picker the button opened, once its card is up; null when none opened.
template <typename Body>
Body* openPicker(TarvexPressable* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    Body* body = nullptr;
    waitUntil([&] {
        PickerPopup* popup = PickerPopup::current();
        return popup && !popup->isClosing() && (body = qobject_cast<Body*>(popup->body()));
    });
    return body;
}

// Taps a cell once the grid holds it and is laid out.
inline bool tapCell(EmojiGridView* grid, int item, int column) {
    if (!waitUntil([&] { return grid->items().size() > item && grid->viewport()->width() > 0; }, 20000))
        return false;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->cellRect(item, column).center());
    return true;
}

inline QByteArray pngPicture(QColor colour, int side = 64) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace tarvex::testing
