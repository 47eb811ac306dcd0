/*
 * Callers name an icon and pass a painter, a box and a colour, while the outlines and the SVG
 * rendering stay in the source file.
 */
#pragma once
// The kit's line icons, drawn from small vector outlines in any colour and size.

#include <QColor>
#include <QRectF>

class QPainter;

namespace tarvex {

// Each value needs its own case in body(); one without a case paints nothing.
enum class KitIcon {
    info,
    successMark,
    errorMark,
    chevronLeft,
    chevronRight,
    check,
    lock,
    search,
    microphone,
    microphoneOff,
    camera,
    cameraOff,
    monitor,
    screenShare,
    record,
    recordActive,
    hangUp,
    people,
    network,
    disconnected,
    shield,
    emptyCircle,
    savedMessages,
    gamepad,
    close,
    copy,
    trash,
    settings,
    platformLinux,
    platformPlaystation,
    platformAndroid,
    platformApple,
    calendar,
    download,
    downloadOff,
    stickerPack,
    plus,
    pencil,
    grid,
    dragHandle,
    image,
    textLines,
    star,
    shelf,
    puzzle,
    tag,
    shieldCheck,
    userSettings,
    ban,
    flag,
    smile,
    reply,
    pin,
    eye,
    eyeOff,
};

// Restores the painter's state afterwards. The colour's alpha multiplies the opacity already set
// on the painter.
void paintKitIcon(QPainter& painter, KitIcon icon, const QRectF& box, const QColor& color);

}  // namespace tarvex
