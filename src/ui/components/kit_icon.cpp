/*
 * Paints an icon by building a small SVG document in memory and rendering it with QSvgRenderer.
 * body() picks the shapes for a KitIcon; paintKitIcon() puts the colour into them, wraps them in
 * an svg element with the shared stroke settings and renders the result into the caller's box.
 * Shapes inherit the stroke and the absence of a fill from that wrapper and override just what
 * they need. Nothing is kept between calls, so the document is built and parsed again for each
 * icon painted.
 */
#include "kit_icon.h"

#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>

namespace tarvex {

namespace {

// Outlines on a 24-unit grid, stroked 2 units wide.
const char* body(KitIcon icon) {
    // There is no default case, so a compiler that warns about unhandled enumerators points at an
    // icon added without shapes.
    switch (icon) {
        case KitIcon::info:
            // 'C' stands for the icon's colour and is replaced in paintKitIcon(), so it must be
            // written exactly so, quotes included. The stroke adds 1 unit around the dot, so a
            // radius of 0.6 paints as 1.6.
            return "<circle cx='12' cy='12' r='10'/><line x1='12' y1='11' x2='12' y2='17'/>"
                   "<circle cx='12' cy='7.5' r='0.6' fill='C'/>";
        case KitIcon::successMark:
            // With half the stroke outside it, a ring of radius 10 reaches 12 + 10 + 1 = 23, which
            // leaves 1 unit free before the edge of the grid.
            return "<circle cx='12' cy='12' r='10'/><polyline points='7.5,12.5 10.5,15.5 16.5,9'/>";
        case KitIcon::errorMark:
            return "<circle cx='12' cy='12' r='10'/><line x1='12' y1='7' x2='12' y2='13'/>"
                   "<circle cx='12' cy='16.5' r='0.6' fill='C'/>";
        case KitIcon::chevronLeft:
            // The two chevrons mirror each other about x = 12: 15 becomes 24 - 15 = 9, and 8
            // becomes 16. Change them together.
            return "<polyline points='15,5 8,12 15,19'/>";
        case KitIcon::chevronRight:
            return "<polyline points='9,5 16,12 9,19'/>";
        case KitIcon::check:
            return "<polyline points='5,12.5 10,17.5 19,7'/>";
        case KitIcon::lock:
            // The shackle starts and ends at y = 11, the top edge of the body, so the two strokes
            // meet.
            return "<rect x='5' y='11' width='14' height='10' rx='2'/><path d='M8 11V7a4 4 0 0 1 8 0v4'/>";
        case KitIcon::search:
            // The handle starts about 7.8 units from the lens centre, inside the ring's stroke,
            // which covers 6 to 8, so no gap shows.
            return "<circle cx='11' cy='11' r='7'/><line x1='16.5' y1='16.5' x2='21' y2='21'/>";
        case KitIcon::microphone:
            return "<rect x='9' y='2' width='6' height='12' rx='3'/><path d='M5 11a7 7 0 0 0 14 0'/>"
                   "<line x1='12' y1='18' x2='12' y2='22'/>";
        case KitIcon::microphoneOff:
            // The shapes of the plain microphone are repeated here with a slash added, so a change
            // to one outline has to be made in both.
            return "<rect x='9' y='2' width='6' height='12' rx='3'/><path d='M5 11a7 7 0 0 0 14 0'/>"
                   "<line x1='12' y1='18' x2='12' y2='22'/><line x1='3' y1='3' x2='21' y2='21'/>";
        case KitIcon::camera:
            return "<rect x='2' y='6' width='14' height='12' rx='2'/><polygon points='16,10 22,7 22,17 "
                   "16,14'/>";
        case KitIcon::cameraOff:
            return "<rect x='2' y='6' width='14' height='12' rx='2'/><polygon points='16,10 22,7 22,17 "
                   "16,14'/>"
                   "<line x1='2' y1='2' x2='22' y2='22'/>";
        case KitIcon::monitor:
            return "<rect x='2' y='3' width='20' height='14' rx='2'/><line x1='8' y1='21' x2='16' y2='21'/>"
                   "<line x1='12' y1='17' x2='12' y2='21'/>";
        case KitIcon::screenShare:
            return "<rect x='2' y='3' width='20' height='14' rx='2'/><line x1='8' y1='21' x2='16' y2='21'/>"
                   "<polyline points='9,10 12,7 15,10'/><line x1='12' y1='7' x2='12' y2='14'/>";
        case KitIcon::record:
            return "<circle cx='12' cy='12' r='9'/><circle cx='12' cy='12' r='4'/>";
        case KitIcon::recordActive:
            // The filled dot paints out to 5 + 1 = 6 units and the ring begins at 9 - 1 = 8, so 2
            // units stay clear between them.
            return "<circle cx='12' cy='12' r='9'/><circle cx='12' cy='12' r='5' fill='C'/>";
        case KitIcon::hangUp:
            // Filled and stroked in the same colour, so the solid shape comes out 1 unit larger on
            // each side than its path.
            return "<path d='M3 14c5-5 13-5 18 0l-2 3-4-1v-3c-2-0.7-4-0.7-6 0v3l-4 1z' fill='C'/>";
        case KitIcon::people:
            return "<circle cx='9' cy='8' r='4'/><path d='M2 21v-1a6 6 0 0 1 12 0v1'/>"
                   "<path d='M16 4a4 4 0 0 1 0 8'/><path d='M19 15a5 5 0 0 1 3 5v1'/>";
        case KitIcon::network:
            // The links end about 2.4 units from the node centres, within the node strokes (1.5 to
            // 3.5), so they touch the rings without entering the open middles.
            return "<circle cx='12' cy='5' r='2.5'/><circle cx='5' cy='19' r='2.5'/><circle cx='19' cy='19' "
                   "r='2.5'/>"
                   "<line x1='11' y1='7.2' x2='6' y2='16.8'/><line x1='13' y1='7.2' x2='18' y2='16.8'/>"
                   "<line x1='7.5' y1='19' x2='16.5' y2='19'/>";
        case KitIcon::disconnected:
            // The halves stop at x = 9 and x = 15; the round caps add 1 unit to each, which leaves
            // a gap of 4.
            return "<path d='M9 17H7a5 5 0 0 1 0-10h2'/><path d='M15 7h2a5 5 0 0 1 0 10h-2'/>"
                   "<line x1='3' y1='3' x2='21' y2='21'/>";
        case KitIcon::shield:
            return "<path d='M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z'/>";
        case KitIcon::emptyCircle:
            return "<circle cx='12' cy='12' r='9'/>";
        case KitIcon::savedMessages:
            return "<path d='M6 3h12a1 1 0 0 1 1 1v17l-7-4-7 4V4a1 1 0 0 1 1-1z'/>";
        case KitIcon::gamepad:
            return "<rect x='2' y='7' width='20' height='11' rx='5'/><line x1='7' y1='10.5' x2='7' "
                   "y2='14.5'/>"
                   "<line x1='5' y1='12.5' x2='9' y2='12.5'/><circle cx='16' cy='11' r='0.8' fill='C'/>"
                   "<circle cx='18' cy='13.5' r='0.8' fill='C'/>";
        case KitIcon::close:
            return "<line x1='6' y1='6' x2='18' y2='18'/><line x1='18' y1='6' x2='6' y2='18'/>";
        case KitIcon::copy:
            return "<rect x='9' y='9' width='12' height='12' rx='2'/><path d='M5 15H4a1 1 0 0 1-1-1V4a1 1 0 "
                   "0 1 "
                   "1-1h10a1 1 0 0 1 1 1v1'/>";
        case KitIcon::trash:
            return "<polyline points='3,6 21,6'/><path d='M19 6l-1 14a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2L5 6'/>"
                   "<path d='M9 6V4h6v2'/>";
        case KitIcon::settings:
            // Eight spokes around the hub. The diagonal ones step 2.1 units both ways, a length of
            // about 2.97, to match the straight ones of 3.
            return "<circle cx='12' cy='12' r='3'/><path d='M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 "
                   "2.1M17 "
                   "17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1'/>";
        case KitIcon::platformLinux:
            return "<ellipse cx='12' cy='14' rx='6' ry='7'/><circle cx='10' cy='9' r='0.8' fill='C'/>"
                   "<circle cx='14' cy='9' r='0.8' fill='C'/><path d='M10 12l2 1.5 2-1.5'/>";
        case KitIcon::platformPlaystation:
            return "<path d='M9 3v17l4 1.5V7c0-1 2-1 2 0v5c3 1 6 0 6-3s-3-4-12-6z'/>"
                   "<path d='M3 17c2 1.5 4 1.5 6 1'/>";
        case KitIcon::platformAndroid:
            return "<path d='M5 16V11a7 7 0 0 1 14 0v5z'/><line x1='8' y1='5' x2='6.5' y2='3'/>"
                   "<line x1='16' y1='5' x2='17.5' y2='3'/><circle cx='9.5' cy='10' r='0.8' fill='C'/>"
                   "<circle cx='14.5' cy='10' r='0.8' fill='C'/>";
        case KitIcon::platformApple:
            return "<path d='M12 7c-2-2-7-1.5-7 4 0 5 3 10 5 10 1 0 1.5-0.5 2-0.5s1 0.5 2 0.5c2 0 5-5 5-10 "
                   "0-5.5-5-6-7-4z'/><path d='M12 7c0-2 1-4 3-4.5'/>";
        case KitIcon::calendar:
            return "<rect x='3' y='5' width='18' height='16' rx='2'/><path d='M3 10h18M8 3v4M16 3v4'/>";
        case KitIcon::download:
            return "<path d='M12 3v12M7 10l5 5 5-5'/><path d='M4 19h16'/>";
        case KitIcon::downloadOff:
            return "<path d='M12 3v12M7 10l5 5 5-5'/><path d='M4 19h16'/><path d='M3 3l18 18'/>";
        case KitIcon::stickerPack:
            // A sticker with its corner peeled back and a smile on it.
            return "<path d='M21 12v7a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h7'/>"
                   "<path d='M12 3a9 9 0 0 0 9 9h-5a4 4 0 0 1-4-4z'/><path d='M8 15.5c1.5 1.5 4.5 1.5 6 0'/>";
        case KitIcon::plus:
            return "<line x1='12' y1='5' x2='12' y2='19'/><line x1='5' y1='12' x2='19' y2='12'/>";
        case KitIcon::pencil:
            return "<path d='M4 20l4-1 11-11-3-3L5 16z'/><line x1='14' y1='7' x2='17' y2='10'/>";
        case KitIcon::grid:
            return "<rect x='3' y='3' width='7' height='7' rx='1'/><rect x='14' y='3' width='7' height='7' "
                   "rx='1'/>"
                   "<rect x='3' y='14' width='7' height='7' rx='1'/><rect x='14' y='14' width='7' height='7' "
                   "rx='1'/>";
        case KitIcon::dragHandle:
            return "<circle cx='9' cy='6' r='0.8' fill='C'/><circle cx='15' cy='6' r='0.8' fill='C'/>"
                   "<circle cx='9' cy='12' r='0.8' fill='C'/><circle cx='15' cy='12' r='0.8' fill='C'/>"
                   "<circle cx='9' cy='18' r='0.8' fill='C'/><circle cx='15' cy='18' r='0.8' fill='C'/>";
        case KitIcon::image:
            return "<rect x='3' y='4' width='18' height='16' rx='2'/><circle cx='9' cy='10' r='1.5'/>"
                   "<polyline points='21,16 16,11 6,20'/>";
        case KitIcon::textLines:
            return "<polyline points='5,7 5,5 19,5 19,7'/><line x1='12' y1='5' x2='12' y2='19'/>"
                   "<line x1='9' y1='19' x2='15' y2='19'/>";
        case KitIcon::star:
            return "<polygon points='12,3 14.8,8.8 21,9.6 16.5,14 17.6,20.3 12,17.3 6.4,20.3 7.5,14 3,9.6 "
                   "9.2,8.8'/>";
        case KitIcon::shelf:
            return "<rect x='4' y='4' width='4' height='15'/><rect x='10' y='4' width='4' height='15'/>"
                   "<path d='M16 5l3.5-1 3 14-3.5 1z'/><line x1='2' y1='21' x2='22' y2='21'/>";
        case KitIcon::puzzle:
            // Both knobs are half circles, radius 2 on a chord of 4, and bulge outwards from the
            // top and the right side.
            return "<path d='M4 8h4a2 2 0 1 1 4 0h4v4a2 2 0 1 1 0 4v4H4z'/>";
        case KitIcon::tag:
            return "<path d='M3 12V4a1 1 0 0 1 1-1h8l9 9-9 9z'/><circle cx='7.5' cy='7.5' r='1.3' fill='C'/>";
        case KitIcon::shieldCheck:
            return "<path d='M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z'/><polyline points='8.5,12 11,14.5 "
                   "15.5,9.5'/>";
        case KitIcon::userSettings:
            // The shoulder arc stops at x = 12, where the people icon's runs on to 14, to leave
            // room for the small gear centred on 18,17.
            return "<circle cx='9' cy='8' r='4'/><path d='M2 21v-1a6 6 0 0 1 10-4.4'/><circle cx='18' "
                   "cy='17' "
                   "r='2.5'/>"
                   "<path d='M18 12.5v2M18 19.5v2M13.5 17h2M20.5 17h2'/>";
        case KitIcon::ban:
            // The bar's ends lie 6.4 units from the centre both ways, about 9.05 in a straight
            // line, so they land on the ring of radius 9.
            return "<circle cx='12' cy='12' r='9'/><line x1='5.6' y1='5.6' x2='18.4' y2='18.4'/>";
        case KitIcon::flag:
            return "<path d='M5 21V4'/><path d='M5 4h12l-2.5 4 2.5 4H5'/>";
        case KitIcon::smile:
            return "<circle cx='12' cy='12' r='9.5'/><path d='M8 14a5 5 0 0 0 8 0'/>"
                   "<circle cx='9' cy='9.5' r='0.6' fill='C'/><circle cx='15' cy='9.5' r='0.6' fill='C'/>";
        case KitIcon::reply:
            return "<polyline points='9,6 4,11 9,16'/><path d='M4 11h10a6 6 0 0 1 6 6v2'/>";
        case KitIcon::pin:
            return "<path d='M9 3h6l-1 6 4 4H6l4-4z'/><line x1='12' y1='13' x2='12' y2='21'/>";
        case KitIcon::eye:
            return "<path d='M2 12c2.5-4.5 6-7 10-7s7.5 2.5 10 7c-2.5 4.5-6 7-10 7s-7.5-2.5-10-7z'/>"
                   "<circle cx='12' cy='12' r='3'/>";
        case KitIcon::eyeOff:
            // Repeats the outline of the open eye; keep the two the same apart from the slash.
            return "<path d='M2 12c2.5-4.5 6-7 10-7s7.5 2.5 10 7c-2.5 4.5-6 7-10 7s-7.5-2.5-10-7z'/>"
                   "<circle cx='12' cy='12' r='3'/><line x1='3' y1='3' x2='21' y2='21'/>";
    }
    return "";
}

}  // namespace

void paintKitIcon(QPainter& painter, KitIcon icon, const QRectF& box, const QColor& color) {
    // A box without width or height has nothing to draw into, so the SVG work is skipped.
    if (box.isEmpty()) return;
    // This form of the name leaves out alpha, which is applied through the painter's opacity
    // below.
    const QString rgb = color.name(QColor::HexRgb);
    QString inner = QString::fromLatin1(body(icon));
    // Searching with the quotes changes just the placeholder attributes: fill='C' becomes
    // fill='#ff0000' for red, and letters in path data are left alone.
    inner.replace(QStringLiteral("'C'"), QStringLiteral("'%1'").arg(rgb));
    // Both values go into a single arg() call, which fills the places in one pass, so the inserted
    // shapes are not searched for place markers themselves.
    const QString svg =
        QStringLiteral(
            "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='%1' "
            "stroke-width='2' stroke-linecap='round' stroke-linejoin='round'>%2</svg>")
            .arg(rgb, inner);
    QSvgRenderer renderer(svg.toUtf8());
    painter.save();
    // Multiplying keeps a fade the caller has already set: an opacity of 0.55 and a colour of
    // alpha 0.5 give 0.275. The save and restore around it stop this from reaching the caller's
    // later drawing.
    painter.setOpacity(painter.opacity() * color.alphaF());
    // The 24-unit view box is mapped onto the box, so in a box 12 wide and high the 2-unit stroke
    // comes out 1 wide.
    renderer.render(&painter, box);
    painter.restore();
}

}  // namespace tarvex
