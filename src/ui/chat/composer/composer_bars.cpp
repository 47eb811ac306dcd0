/*
 * Builds and paints the widgets around the message input: the shell that holds the input row, the
 * preview bars for a reply and a staged file, and the picker buttons. Each bar receives its
 * preview in the constructor and lays out its children from it there; taps go back to the owner
 * through the callbacks handed in. Colours are mostly looked up in the theme during painting. The
 * bars and the shell share `paintTopBorder`, and the bars' layout margins leave room for the lines
 * they paint themselves.
 */
#include "ui/chat/composer/composer_bars.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <memory>

#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/composer/composer_glyph.h"
#include "ui/components/animated_gif_image.h"
#include "ui/components/gif_file_image.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {
namespace {

// One line of text, cut with an ellipsis, in a theme colour read at paint time.
class ElidedText : public QWidget {
  public:
    ElidedText(QString text, TextStyle style, QColor TarvexTheme::*role, QWidget* parent)
        : QWidget(parent), _text(std::move(text)), _style(std::move(style)), _role(role) {
        // The height is fixed to one line and the width is left to the layout. The widget gives no
        // size hint for its text, so a long file name is cut instead of widening the bar.
        ZoomedMetrics::setMeasuredFixedHeight(this, int(std::ceil(_style.lineBox())));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString text() const { return _text; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(_style.font());
        painter.setPen(TarvexTheme::of(this).*_role);
        // Cut anew at each paint to the current width; `text()` still returns the whole string.
        const QString shown = QFontMetricsF(_style.font()).elidedText(_text, Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

  private:
    QString _text;
    TextStyle _style;
    QColor TarvexTheme::*_role;
};

// A still image read once from a file, covering its box with rounded corners.
class StillImage : public QWidget {
  public:
    StillImage(const QString& path, double radius, QWidget* parent) : QWidget(parent), _radius(radius) {
        QImageReader reader(path);
        // Applies the orientation stored in the file, so that a photo taken sideways is shown
        // upright.
        reader.setAutoTransform(true);
        // A file that cannot be read leaves a null image, which the paint step skips: the box
        // keeps its size and stays blank.
        _image = reader.read();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // A radius of 0 makes this a plain rectangle, which still cuts off what `BoxFit::cover`
        // lets run past the box.
        clip.addRoundedRect(rect(), KitScale::px(_radius), KitScale::px(_radius));
        painter.setClipPath(clip);
        if (!_image.isNull()) AnimatedGifImage::paintFitted(painter, _image, rect(), BoxFit::cover);
    }

  private:
    QImage _image;
    double _radius;
};

// A small square box with a glyph: the remove and cancel buttons.
TarvexPressable* smallIconButton(KitIcon icon, const QString& label, std::function<void()> onTap,
                                 QWidget* parent) {
    auto* face = new GlyphView(icon, 16, &TarvexTheme::textSecondary);
    TarvexPressable::Options options;
    options.onTap = std::move(onTap);
    // 4 on each side of the 16 glyph gives a box of 24.
    options.padding = QMargins(4, 4, 4, 4);
    options.cornerRadius = 4;
    options.semanticLabel = label;
    return new TarvexPressable(face, options, parent);
}

TarvexPressable* pickerButton(QWidget* face, const QString& label, PickerOpenAction open, QWidget* parent) {
    // The tap handler needs the button, but goes into the options before the button is
    // constructed. It therefore captures a shared slot that is filled in afterwards. The slot
    // holds a `QPointer`, which does not keep the button alive and turns null when it is deleted.
    auto self = std::make_shared<QPointer<TarvexPressable>>();
    TarvexPressable::Options options;
    options.onTap = [self, open = std::move(open)] {
        // Does nothing when the button is gone or no action was given.
        if (*self && open) open(self->data());
    };
    // Read once, when the button is made, and from the application's theme because there is no
    // button yet to look one up from.
    options.cornerRadius = TarvexTheme::applicationTheme().radiusMd;
    options.padding = QMargins(8, 8, 8, 8);
    options.semanticLabel = label;
    auto* button = new TarvexPressable(face, options, parent);
    *self = button;
    return button;
}

// The "GIF" face: bold small text in a bordered box 20 px high.
class GifFace : public QWidget {
  public:
    explicit GifFace(QWidget* parent = nullptr) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const QFontMetricsF metrics(style().font());
        // The box is 9 px wider than the text at scale 1: 4.5 px on each side, of which the border
        // takes 1.5.
        ZoomedMetrics::setMeasuredFixedSize(
            this, int(std::ceil(metrics.horizontalAdvance(QStringLiteral("GIF")) + KitScale::px(6 + 3))),
            KitScale::ipx(20));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = TarvexTheme::of(this).textSecondary;
        const double border = KitScale::px(1.5);
        painter.setPen(QPen(color, border));
        // A stroke is centred on its path. Moving the path in by half the pen's width, 0.75 px at
        // scale 1, keeps the whole border inside the widget, where it would otherwise be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2),
                                KitScale::px(5), KitScale::px(5));
        painter.setFont(style().font());
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("GIF"));
    }

  private:
    // Used for measuring in the constructor as well as for painting, so a change here keeps the
    // box fitted to its text.
    static TextStyle style() {
        return TarvexTypography::label().withSize(9).withWeight(800).withLetterSpacing(0.5).withLineHeight(1);
    }
};

void paintTopBorder(QWidget* widget, QPainter& painter) {
    const TarvexTheme& theme = TarvexTheme::of(widget);
    painter.fillRect(widget->rect(), theme.surface);
    // At least one pixel high, so that the line does not vanish when a small scale rounds it to 0.
    // It goes over the background fill, so the order matters.
    painter.fillRect(QRect(0, 0, widget->width(), std::max(1, KitScale::ipx(1))), theme.border);
}

}  // namespace

ChatInputBarShell::ChatInputBarShell(QWidget* content, QWidget* parent) : QWidget(parent) {
    // The layout has to exist before `setContent`, which adds the widget to it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    setContent(content);
}

void ChatInputBarShell::setFlushTop(bool flushTop) {
    if (_flushTop == flushTop) return;
    _flushTop = flushTop;
    update();
}

void ChatInputBarShell::setContent(QWidget* content) {
    if (content == _content) return;
    // The old content is only hidden: it stays in the layout, where a hidden widget takes no room,
    // and is not deleted.
    if (_content) _content->hide();
    _content = content;
    // Null leaves the shell with nothing shown.
    if (!content) return;
    // Content that was shown before is still in the layout and must not be added twice. Going from
    // the row to another widget and back to the row adds each of them once; the last step only
    // shows the row again.
    if (layout()->indexOf(content) < 0) layout()->addWidget(content);
    content->show();
}

void ChatInputBarShell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // With a flush top the background is filled without the border line.
    if (_flushTop)
        painter.fillRect(rect(), TarvexTheme::of(this).surface);
    else
        paintTopBorder(this, painter);
}

TarvexPressable* composerEmojiButton(PickerOpenAction open, QWidget* parent) {
    return pickerButton(new GlyphView(ComposerGlyph::emoji, 20, &TarvexTheme::textSecondary),
                        QStringLiteral("Insert emoji"), std::move(open), parent);
}

TarvexPressable* composerStickerButton(PickerOpenAction open, QWidget* parent) {
    return pickerButton(new GlyphView(ComposerGlyph::sticker, 20, &TarvexTheme::textSecondary),
                        QStringLiteral("Insert sticker"), std::move(open), parent);
}

TarvexPressable* composerGifButton(PickerOpenAction open, QWidget* parent) {
    return pickerButton(new GifFace, QStringLiteral("Insert GIF"), std::move(open), parent);
}

QWidget* gifAwareImage(const QString& path, double height, std::optional<double> width, QWidget* parent) {
    // Without a width the picture is square: a height of 48 gives 48 by 48 at scale 1.
    const QSize size(KitScale::ipx(width.value_or(height)), KitScale::ipx(height));
    QWidget* view = nullptr;
    // The name alone decides, in any case of letters: "Cat.GIF" is played as a GIF, while a GIF
    // stored under another extension is drawn as a still picture.
    if (path.toLower().endsWith(QLatin1String(".gif"))) {
        GifFileImage::Options options;
        options.width = width.value_or(height);
        options.height = height;
        options.fit = BoxFit::cover;
        view = new GifFileImage(path, options, parent);
    } else {
        view = new StillImage(path, 0, parent);
    }
    // Set here for both kinds, so the layout gets the same box whatever the file's own size is, or
    // if it cannot be read.
    view->setFixedSize(size);
    return view;
}

ChatReplyPreviewBar::ChatReplyPreviewBar(ChatReplyPreview preview, std::function<void()> onCancel,
                                         QWidget* parent)
    : QWidget(parent), _preview(std::move(preview)) {
    auto* row = new QHBoxLayout(this);
    // The 3 added on the left is the accent strip and the 1 added on top is the border line, both
    // drawn in `paintEvent`. Change them together, or the content shifts against the painted
    // parts.
    row->setContentsMargins((12 + 3), (6 + 1), 12, 6);
    row->setSpacing(0);
    row->addWidget(new GlyphView(ComposerGlyph::reply, 14, &TarvexTheme::accentText));
    row->addSpacing(8);

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(new ElidedText(titleText(), TarvexTypography::caption().withSize(11).withWeight(600),
                                     &TarvexTheme::accentText, this));
    auto* quote = new QHBoxLayout;
    quote->setSpacing(0);
    // Checked when the bar is built: a picture deleted since the reply began shows no thumbnail.
    if (_preview.imagePath && QFileInfo(*_preview.imagePath).isFile()) {
        _thumbnail = gifAwareImage(*_preview.imagePath, 32, 32, this);
        quote->addWidget(_thumbnail);
        quote->addSpacing(4);
    }
    // A reply without text still gets this line, empty, so the bar keeps its height.
    quote->addWidget(new ElidedText(_preview.text.value_or(QString()), TarvexTypography::body().withSize(12),
                                    &TarvexTheme::textSecondary, this));
    column->addLayout(quote);
    // The stretch gives the column all the spare width, which keeps the cancel button at the right
    // end.
    row->addLayout(column, 1);
    // A tap only runs the callback; taking the bar away is left to the owner.
    _cancel = smallIconButton(KitIcon::close, QStringLiteral("Cancel reply"), std::move(onCancel), this);
    row->addWidget(_cancel);
}

QString ChatReplyPreviewBar::titleText() const {
    // Without an author the title is just "Replying to " with nothing after it.
    return QStringLiteral("Replying to ") + _preview.authorName.value_or(QString());
}

void ChatReplyPreviewBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTopBorder(this, painter);
    // Drawn last, because `paintTopBorder` fills the whole bar and would cover the strip.
    painter.fillRect(QRect(0, 0, KitScale::ipx(3), height()), TarvexTheme::of(this).accent);
}

StagedFilePreviewBar::StagedFilePreviewBar(StagedFilePreview file, std::function<void()> onRemove,
                                           QWidget* parent)
    : QWidget(parent), _file(std::move(file)) {
    auto* row = new QHBoxLayout(this);
    // Only the top has an extra 1, for the border line; no accent strip is painted here, so the
    // left stays at 12.
    row->setContentsMargins(12, (8 + 1), 12, 0);
    row->setSpacing(0);
    if (_file.isImage) {
        _thumbnail = gifAwareImage(_file.path, 48, 48, this);
    } else {
        // A file box in surfaceAlt holding a file glyph.
        class FileBox : public QWidget {
          public:
            explicit FileBox(QWidget* parent) : QWidget(parent) {
                // The same 48 by 48 as an image's thumbnail, so the name starts at the same place
                // for both kinds of file.
                setFixedSize(48, 48);
                auto* layout = new QHBoxLayout(this);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->addWidget(new GlyphView(ComposerGlyph::file, 20, &TarvexTheme::textSecondary), 0,
                                  Qt::AlignCenter);
            }

          protected:
            void paintEvent(QPaintEvent*) override {
                QPainter painter(this);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(TarvexTheme::of(this).surfaceAlt);
                painter.drawRoundedRect(rect(), KitScale::px(6), KitScale::px(6));
            }
        };
        _thumbnail = new FileBox(this);
    }
    row->addWidget(_thumbnail);
    row->addSpacing(8);
    row->addWidget(new ElidedText(nameText(), TarvexTypography::caption(), &TarvexTheme::textPrimary, this),
                   1);
    _remove = smallIconButton(KitIcon::close, QStringLiteral("Remove attachment"), std::move(onRemove), this);
    row->addWidget(_remove);
}

QString StagedFilePreviewBar::nameText() const {
    // Without a display name the bar shows an empty name beside the thumbnail, and the file can
    // still be removed.
    return _file.displayName.value_or(QString());
}

void StagedFilePreviewBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTopBorder(this, painter);
}

}  // namespace tarvex

#include "moc_composer_bars.cpp"
