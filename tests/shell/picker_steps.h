#pragma once
// What the picker end-to-end suites do as a user would: open a picker from its composer button,
// tap a grid cell, and the small pictures they upload.

#include <QBuffer>
#include <QImage>
#include <QTest>

#include "ui/chat/pickers/emoji_grid_view.h"
#include "ui/chat/pickers/picker_popup.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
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

// Types `name` into the emote name dialog open over `window` and presses its "Save".
inline bool nameEmote(QWidget* window, const QString& name) {
    TarvexDialogRoute* naming = nullptr;
    TarvexTextField* field = nullptr;
    if (!waitUntil([&] {
            for (auto* route : window->findChildren<TarvexDialogRoute*>())
                if (!route->isClosing() && (field = route->findChild<TarvexTextField*>())) naming = route;
            return naming != nullptr;
        }))
        return false;
    field->setText(name);
    for (auto* w : naming->findChildren<QWidget*>())
        if (w->accessibleName() == QLatin1String("Save")) QTest::mouseClick(w, Qt::LeftButton);
    return true;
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

// A 1 × 1 GIF of two frames, red then blue, 100 ms each, looping.
inline QByteArray animatedGif() {
    const unsigned char bytes[] = {
        'G',  'I',  'F',  '8', '9', 'a',  1,    0,    1,    0,   0x80, 0,    0,  // screen, 2 colours
        0xFF, 0,    0,    0,   0,   0xFF,                                        // red, blue
        0x21, 0xFF, 0x0B, 'N', 'E', 'T',  'S',  'C',  'A',  'P', 'E',  '2',  '.',  '0',
        3,    1,    0,    0,   0,   0x21, 0xF9, 4,    0,    10,  0,    0,    0,    0x2C,
        0,    0,    0,    0,   1,   0,    1,    0,    0,    2,   2,    0x44, 0x01, 0,  // colour 0
        0x21, 0xF9, 4,    0,   10,  0,    0,    0,    0x2C, 0,   0,    0,    0,    1,
        0,    1,    0,    0,   2,   2,    0x4C, 0x01, 0,  // colour 1
        0x3B};
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace tarvex::testing
