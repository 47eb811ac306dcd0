/*
 * Wraps a content widget so that files can be dropped on it, shows a hint over it during a drag,
 * and passes the dropped file to a callback. The enter, leave and drop handlers all go through
 * `setDragOver`, which keeps the flag and the hint's visibility in step. Drags are accepted
 * without a look at what they carry; whether there is a usable file is settled at the drop, by
 * `firstDroppedFile`. The hint lies outside the layout, so its geometry is set by hand.
 */
#include "ui/chat/composer/chat_drop_zone.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/composer/composer_glyph.h"

namespace tarvex {
namespace {

const QString kDropHintText = QStringLiteral("Drop file to attach");

// The hint over the pane: the background at 85 % and a glowing card in its middle.
class DropHint : public QWidget {
  public:
    // Mouse events pass through the hint to the widgets under it.
    explicit DropHint(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor veil = theme.background;
        veil.setAlphaF(0.85);
        painter.fillRect(rect(), veil);

        const TextStyle style = TarvexTypography::subheading().withColor(theme.textPrimary);
        const QFontMetricsF metrics(style.font());
        const double icon = KitScale::px(48);
        const double gap = KitScale::px(12);
        // The content is as wide as the wider of icon and text. At scale 1 the card's height is 16
        // + 48 + 12 + the line box + 16, so 92 px plus one line of text.
        const QSizeF inner(std::max(icon, metrics.horizontalAdvance(kDropHintText)),
                           icon + gap + style.lineBox());
        const QSizeF card(inner.width() + 2 * KitScale::px(24), inner.height() + 2 * KitScale::px(16));
        // Half of the space left over goes on each side. In a pane smaller than the card the
        // offset turns negative and the card is cut evenly at both edges.
        const QRectF box(QPointF(width() - card.width(), height() - card.height()) / 2, card);
        const double radius = KitScale::px(theme.radiusLg);

        // The glow: blur 24, spread 4, accent at 30 %, drawn as fading rings.
        const double spread = KitScale::px(4);
        const double blur = KitScale::px(24);
        // Eight rounded boxes are laid over each other, the largest first. At scale 1 they reach
        // from 4 + 24 = 28 px beyond the card down to 4 + 3 = 7 px. Each has an alpha of 0.0375,
        // so the glow is faintest outside and builds up to about 26 % where all eight overlap. The
        // radius grows with the box to keep the corners concentric.
        for (int i = 8; i >= 1; --i) {
            const double grow = spread + blur * i / 8.0;
            QColor glow = theme.accent;
            glow.setAlphaF(0.3 / 8.0);
            painter.setPen(Qt::NoPen);
            painter.setBrush(glow);
            painter.drawRoundedRect(box.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
        }
        // Painted after the rings, since these also fill the area of the card.
        painter.setBrush(theme.surface);
        painter.setPen(QPen(theme.accent, KitScale::px(2)));
        painter.drawRoundedRect(box, radius, radius);

        const QRectF iconBox(box.center().x() - icon / 2, box.top() + KitScale::px(16), icon, icon);
        paintComposerGlyph(painter, ComposerGlyph::dropFile, iconBox, theme.accent);
        painter.setFont(style.font());
        painter.setPen(style.color);
        painter.drawText(QRectF(box.left(), iconBox.bottom() + gap, box.width(), style.lineBox()),
                         Qt::AlignCenter, kDropHintText);
    }
};

QString lastSegment(const QString& path) {
    // The later of the two separators counts, so "C:\a/b.png" gives "b.png". With neither, `cut`
    // is -1 and the whole path is returned.
    const qsizetype cut = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    return path.mid(cut + 1);
}

}  // namespace

std::optional<DroppedFile> firstDroppedFile(const QMimeData& mime) {
    const QList<QUrl> urls = mime.urls();
    if (urls.isEmpty()) return std::nullopt;
    const QString path = urls.first().toLocalFile();
    // `toLocalFile` returns an empty string for a URL that is not a file, such as a web link. Only
    // the first URL is looked at.
    if (path.isEmpty()) return std::nullopt;
    const QFileInfo info(path);
    // A folder's own length is no file size; neither is what a vanished path reports.
    const qint64 size = info.isFile() ? std::max<qint64>(0, info.size()) : 0;
    return DroppedFile{path, lastSegment(path), size};
}

ChatDropZone::ChatDropZone(QWidget* content, FileDroppedAction onFileDropped, QWidget* parent)
    : QWidget(parent), _content(content), _onFileDropped(std::move(onFileDropped)) {
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_content);
    _hint = new DropHint(this);
    _hint->hide();
}

void ChatDropZone::setDragOver(bool over) {
    if (_dragOver == over) return;
    _dragOver = over;
    // The size is set before the hint appears, so that it covers the pane from its first paint;
    // raising it puts it above the content.
    _hint->setGeometry(rect());
    _hint->setVisible(over);
    if (over) _hint->raise();
    update();
}

void ChatDropZone::dragEnterEvent(QDragEnterEvent* event) {
    event->acceptProposedAction();
    setDragOver(true);
}

void ChatDropZone::dragMoveEvent(QDragMoveEvent* event) {
    event->acceptProposedAction();
}

void ChatDropZone::dragLeaveEvent(QDragLeaveEvent*) {
    setDragOver(false);
}

void ChatDropZone::dropEvent(QDropEvent* event) {
    event->acceptProposedAction();
    _handleDrop(*event->mimeData());
}

void ChatDropZone::_handleDrop(const QMimeData& mime) {
    // Qt sends no leave event after a drop, so the hint has to be taken down here, whether or not
    // a file is found.
    setDragOver(false);
    const std::optional<DroppedFile> file = firstDroppedFile(mime);
    // Calling an empty `std::function` would throw, so a zone without an action ignores the drop.
    if (!file || !_onFileDropped) return;
    _onFileDropped(file->path, file->name, file->size);
}

void ChatDropZone::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _hint->setGeometry(rect());
}

}  // namespace tarvex

#include "moc_chat_drop_zone.cpp"
