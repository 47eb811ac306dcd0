/*
 * Wraps a frameless Qt editor in a box, focus glow, icon and footer that this widget paints
 * itself. Exactly one of the single-line and the multi-line editor exists, and most methods branch
 * on which. Text changes pass through onTextChanged, which enforces the limit, refits the height
 * and then tells the owner. Heights come from boxHeight and footerHeight, which feed both sizeHint
 * and painting, so a change to either must call updateGeometry; a change to the box must also call
 * layoutEditor, since no Qt layout places the editor.
 */
#include "tarvex_text_field.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/animation_controller.h"
#include "ui/animations/implicit_transition.h"
#include "ui/animations/kit_curves.h"

namespace tarvex {

namespace {

// Room around the box for the focus glow.
constexpr double kGlowRoom = 7;

// The editor's own background and border are switched off because paintEvent draws the box behind
// it. HexArgb keeps the ink's alpha in the sheet.
QString editorSheet(const TextStyle& style, bool obscure) {
    QString sheet = QStringLiteral("background: transparent; border: none; padding: 0; margin: 0; color: %1;")
                        .arg(style.color.name(QColor::HexArgb));
    if (obscure) sheet += QStringLiteral(" lineedit-password-character: 8226;");
    return sheet;
}

}  // namespace

TarvexTextField::TarvexTextField(Options options, QWidget* parent)
    : QWidget(parent),
      _options(std::move(options)),
      _glow(new ValueTransition(0, kGlowMs, KitCurves::easeInOut(), this)) {
    const TarvexTheme& t = TarvexTheme::of(parent);
    const TextStyle style = _options.textStyle.value_or(TarvexTypography::body().withColor(t.textPrimary));
    QWidget* editor;
    if (_options.maxLines <= 1) {
        _line = new QLineEdit(this);
        _line->setFrame(false);
        _line->setPlaceholderText(_options.placeholder);
        if (_options.obscure) _line->setEchoMode(QLineEdit::Password);
        if (_options.maxLength) _line->setMaxLength(*_options.maxLength);
        connect(_line, &QLineEdit::textChanged, this, &TarvexTextField::onTextChanged);
        // Only the single-line editor reports a submit; in the multi-line one Enter inserts a line
        // break and onSubmitted is not called.
        connect(_line, &QLineEdit::returnPressed, this, [this] {
            if (_options.onSubmitted) _options.onSubmitted(_line->text());
        });
        editor = _line;
    } else {
        _multi = new QPlainTextEdit(this);
        _multi->setFrameShape(QFrame::NoFrame);
        _multi->setPlaceholderText(_options.placeholder);
        _multi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(_multi, &QPlainTextEdit::textChanged, this, &TarvexTextField::onTextChanged);
        editor = _multi;
    }
    editor->setFont(style.font());
    applyInk(t);
    if (_multi) {
        // wantedLines never returns less than 1, so 0 forces fitLines past its early return to set
        // the scroll bar policy and place the editor.
        _lines = 0;
        fitLines();
    }
    editor->installEventFilter(this);
    connect(_glow, &ValueTransition::changed, this, qOverload<>(&QWidget::update));
    setFocusProxy(editor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (_options.autofocus)
        QTimer::singleShot(0, editor, [editor] { editor->setFocus(Qt::OtherFocusReason); });
}

// Runs on every paint, which is how a change of theme reaches the editor. The early return is
// essential there: setting a style sheet or palette causes another repaint, and without it
// painting would keep triggering itself.
void TarvexTextField::applyInk(const TarvexTheme& theme) {
    const QColor ink = _options.textStyle ? _options.textStyle->color : theme.textPrimary;
    if (ink == _ink && theme.textSecondary == _placeholderInk) return;
    _ink = ink;
    _placeholderInk = theme.textSecondary;
    QWidget* field = editor();
    field->setStyleSheet(editorSheet(TarvexTypography::body().withColor(ink), _options.obscure));
    QPalette pal = field->palette();
    pal.setColor(QPalette::PlaceholderText, _placeholderInk);
    pal.setColor(QPalette::Text, ink);
    field->setPalette(pal);
}

QWidget* TarvexTextField::editor() const {
    return _line ? static_cast<QWidget*>(_line) : _multi;
}

QString TarvexTextField::text() const {
    return _line ? _line->text() : _multi->toPlainText();
}

void TarvexTextField::setPlaceholder(const QString& placeholder) {
    _options.placeholder = placeholder;
    if (_line)
        _line->setPlaceholderText(placeholder);
    else
        _multi->setPlaceholderText(placeholder);
}

void TarvexTextField::setTextStyle(const TextStyle& style) {
    if (_options.textStyle == style) return;
    _options.textStyle = style;
    editor()->setFont(style.font());
    // An invalid colour equals no real ink, so applyInk cannot return early and sets the sheet
    // again even when only the font has changed.
    _ink = QColor();
    applyInk(TarvexTheme::of(this));
    if (_multi) {
        // Every line is as high as the new font's; the box is measured again.
        _lines = 0;
        fitLines();
    }
    updateGeometry();
    layoutEditor();
    update();
}

TextStyle TarvexTextField::textStyle() const {
    return _options.textStyle.value_or(TarvexTypography::body().withColor(TarvexTheme::of(this).textPrimary));
}

void TarvexTextField::setPrefixIcon(std::optional<KitIcon> icon) {
    _options.prefixIcon = icon;
    layoutEditor();
    update();
}

// Goes through the editor's own change signal, so a text set from code also reaches onChanged and
// is cut to maxLength just like typing.
void TarvexTextField::setText(const QString& text) {
    if (_line) {
        _line->setText(text);
    } else {
        _multi->setPlainText(text);
    }
}

void TarvexTextField::onTextChanged() {
    if (_multi && _options.maxLength && _multi->toPlainText().size() > *_options.maxLength) {
        // The plain text editor has no limit of its own: cut the edit back to it.
        QString cut = _multi->toPlainText().left(*_options.maxLength);
        // Without the blocker setPlainText would call this method again from inside itself. With a
        // limit of 10, a paste that makes 14 characters keeps the first 10, and the steps below
        // then run once on the cut text. Replacing the text also resets the editor's undo history
        // and cursor, so the cursor is put at the end.
        const QSignalBlocker block(_multi);
        _multi->setPlainText(cut);
        _multi->moveCursor(QTextCursor::End);
    }
    fitLines();
    const int length = static_cast<int>(text().size());
    if (length != _length) {
        _length = length;
        update();
    }
    if (_options.onChanged) _options.onChanged(text());
}

void TarvexTextField::setTrailing(QWidget* widget) {
    if (_trailing == widget) return;
    if (_trailing) _trailing->removeEventFilter(this);
    _trailing = widget;
    if (widget) {
        // Reparenting makes this field the owner and hides the widget, hence the show() below. The
        // filter lets the box follow the widget's later changes of size.
        widget->setParent(this);
        widget->installEventFilter(this);
        widget->show();
    }
    updateGeometry();
    layoutEditor();
    update();
}

void TarvexTextField::setErrorText(std::optional<QString> error) {
    // Both values must be taken before _error is replaced. The shake runs only when an error
    // appears where there was none; replacing one message with another, or clearing it, does not
    // shake.
    const bool appeared = error && !_error;
    const bool footerBefore = hasFooter();
    _error = std::move(error);
    if (appeared) {
        if (!_shake) {
            // The shake keeps its length under reduce motion: it is the error's signal.
            _shake = new AnimationController(kShakeMs, kShakeMs, this, false);
            connect(_shake, &AnimationController::valueChanged, this, [this] {
                layoutEditor();
                update();
            });
        }
        ++_shakes;
        _shake->forward(0);
    }
    if (footerBefore != hasFooter()) updateGeometry();
    _glow->setTarget(_focused ? 1 : 0);
    update();
}

bool TarvexTextField::hasFooter() const {
    return _error.has_value() || (_options.maxLength.has_value() && _options.showCounter);
}

QString TarvexTextField::counterText() const {
    if (!_options.maxLength) return {};
    return QStringLiteral("%1/%2").arg(_length).arg(*_options.maxLength);
}

QColor TarvexTextField::counterColor() const {
    const TarvexTheme& t = TarvexTheme::of(this);
    // With a limit of 50 the counter turns to the warning colour from 40 characters on.
    if (_options.maxLength && _length >= 0.8 * *_options.maxLength) return t.warning;
    return t.textMuted;
}

QColor TarvexTextField::outlineColor() const {
    const TarvexTheme& t = TarvexTheme::of(this);
    if (_error) return t.danger;
    return _focused ? t.accent : t.border;
}

bool TarvexTextField::isShaking() const {
    return _shake && _shake->isAnimating();
}

// Gives the sideways shift of the box for the current moment of the shake, and 0 before and after
// it. The whole part of v * 4 picks the leg and the rest is the way along it: v = 0.3125 gives
// 1.25, so leg 1 at a quarter, 3 + (-3 - 3) * 0.25 = 1.5. The leg is capped at 3 so that points[i
// + 1] stays inside the array.
double TarvexTextField::shakeOffset() const {
    if (!_shake) return 0;
    const double v = KitCurves::easeInOut().valueForProgress(_shake->value());
    if (v >= 1.0) return 0;
    // Four equal legs: 0 to 3, 3 to -3, -3 to 2, 2 to 0.
    const double points[] = {0, 3, -3, 2, 0};
    const double leg = std::min(3.0, std::floor(v * 4));
    const double f = v * 4 - leg;
    const int i = static_cast<int>(leg);
    return KitScale::px(points[i] + (points[i + 1] - points[i]) * f);
}

// Never lower than the trailing widget. At scale 1, three lines with a spacing of 20 and the
// normal padding make 60 + 24 + 8 = 92.
double TarvexTextField::boxHeight() const {
    const TextStyle style = _options.textStyle.value_or(TarvexTypography::body());
    const double pad = KitScale::px(_options.dense ? 8 : 12);
    const double least = _trailing ? _trailing->height() : 0;
    if (!_multi) return std::max(least, std::ceil(QFontMetricsF(style.font()).height() + 2 * pad));
    return std::max(
        least, std::ceil(QFontMetricsF(style.font()).lineSpacing() * _lines + 2 * pad + KitScale::px(8)));
}

double TarvexTextField::footerHeight() const {
    if (!hasFooter()) return 0;
    const double line = QFontMetricsF(TarvexTypography::caption().font()).height();
    if (!_error) return KitScale::px(3) + line;
    // The message is wrapped in the field's width less a reserve of 50 for the counter; a field
    // 314 wide at scale 1 leaves 250. The lower bound of 1 keeps the width positive before the
    // field has a real size, and the huge height lets the text take as many lines as it needs.
    const double textW = std::max(1.0, width() - 2 * kGlowRoom - KitScale::px(50));
    const QRectF r = QFontMetricsF(TarvexTypography::caption().font())
                         .boundingRect(QRectF(0, 0, textW, 1e6), Qt::TextWordWrap, *_error);
    return KitScale::px(3) + std::max(line, r.height());
}

// Includes the shake, so the painted box and the editor placed by layoutEditor move together. Code
// that must stand still builds its own rectangle.
QRectF TarvexTextField::boxRect() const {
    return QRectF(kGlowRoom + shakeOffset(), kGlowRoom, width() - 2 * kGlowRoom, boxHeight());
}

QSize TarvexTextField::sizeHint() const {
    return QSize(KitScale::ipx(240),
                 static_cast<int>(std::ceil(boxHeight() + footerHeight() + 2 * kGlowRoom)));
}

void TarvexTextField::layoutEditor() {
    const QRectF box = boxRect();
    const double padH = KitScale::px(12), padV = KitScale::px(_options.dense ? 8 : 12);
    const double prefix = _options.prefixIcon ? KitScale::px(40) : padH;
    // A trailing control stands at the box's end, and the text stops before it.
    double room = padH;
    if (_trailing) {
        const QSize size = _trailing->size();
        const double inset = KitScale::px(4);
        _trailing->move(int(std::lround(box.right() - inset - size.width())),
                        int(std::lround(box.center().y() - size.height() / 2.0)));
        _trailing->raise();
        room = inset + size.width();
    }
    if (_multi) {
        // The lines in the middle of the box: the editor is their height plus its document margin.
        const double margin = _multi->document()->documentMargin();
        const double text = QFontMetricsF(_multi->font()).lineSpacing() * _lines + 2 * margin + 1;
        // The document insets its text by the margin, so the editor is widened by it on both sides
        // to keep the text at the prefix. With a margin of 4 and a prefix of 12 the editor starts
        // at 8 and its text at 12. toAlignedRect rounds outwards, so rounding cannot clip a line.
        editor()->setGeometry(QRectF(box.left() + prefix - margin, box.center().y() - text / 2,
                                     box.width() - prefix - room + 2 * margin, text)
                                  .toAlignedRect());
        return;
    }
    editor()->setGeometry(
        QRectF(box.left() + prefix, box.top() + padV / 2, box.width() - prefix - room, box.height() - padV)
            .toRect());
}

void TarvexTextField::resizeEvent(QResizeEvent*) {
    // The order matters: the editor must have its new width before fitLines measures how the text
    // wraps in it.
    layoutEditor();
    fitLines();
}

// Counts the lines the text takes at the editor's present width by laying out each paragraph
// separately. Empty paragraphs count as one line, as does each paragraph while there is no width
// yet. Counting stops at a paragraph's end once maxLines is reached, and the clamp removes the
// excess: with minLines 2 and maxLines 5, one wrapped line gives 2 and seven give 5.
int TarvexTextField::wantedLines() const {
    const int least = std::clamp(_options.minLines.value_or(1), 1, std::max(1, _options.maxLines));
    if (!_multi) return 1;
    const QFont font = _multi->font();
    const double width =
        _multi->viewport()->width() - 2 * _multi->document()->documentMargin() - _multi->cursorWidth();
    int lines = 0;
    for (QTextBlock block = _multi->document()->begin(); block.isValid() && lines < _options.maxLines;
         block = block.next()) {
        if (width <= 0 || block.text().isEmpty()) {
            ++lines;
            continue;
        }
        QTextLayout layout(block.text(), font);
        QTextOption option;
        // Has to match the editor's own wrapping, or the counted lines would differ from those it
        // shows.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
    }
    return std::clamp(lines, least, std::max(least, _options.maxLines));
}

void TarvexTextField::fitLines() {
    if (!_multi) return;
    const int lines = wantedLines();
    // Also ends the cycle in which a new height causes a resize, which calls this method again:
    // the second pass finds the same count and stops.
    if (lines == _lines) return;
    _lines = lines;
    // Below its maximum the box shows every line; at it the text scrolls.
    _multi->setVerticalScrollBarPolicy(_lines < _options.maxLines ? Qt::ScrollBarAlwaysOff
                                                                  : Qt::ScrollBarAsNeeded);
    updateGeometry();
    layoutEditor();
    update();
}

bool TarvexTextField::eventFilter(QObject* watched, QEvent* event) {
    // layoutEditor moves the trailing widget but never resizes it, so this cannot trigger itself.
    // The filter only observes: returning false lets the event go on to its widget.
    if (watched == _trailing && event->type() == QEvent::Resize) {
        updateGeometry();
        layoutEditor();
    }
    if (watched == editor()) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            _focused = event->type() == QEvent::FocusIn;
            _glow->setTarget(_focused ? 1 : 0);
            update();
        }
    }
    return false;
}

void TarvexTextField::paintEvent(QPaintEvent*) {
    const TarvexTheme& t = TarvexTheme::of(this);
    applyInk(t);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = KitScale::px(_options.cornerRadius.value_or(t.radiusMd));
    // The glow stays in place while the box shakes.
    const QRectF still(kGlowRoom, kGlowRoom, width() - 2 * kGlowRoom, boxHeight());
    const double glow = _glow->value();
    if (glow > 0) {
        const QColor tint = _error ? t.danger : t.accent;
        // Six translucent shapes are laid over each other from the outside in. The outermost
        // spreads by 7, exactly kGlowRoom, at an alpha of 0.15 / 14 or about 0.01; the innermost
        // spreads by 2 at about 0.06. Next to the box all six overlap, so the glow is strongest
        // there and fades outwards.
        for (int ring = 6; ring >= 1; --ring) {
            const double spread = 1 + ring;
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(tint, 0.15 * glow * (7 - ring) / 14.0));
            p.drawRoundedRect(still.adjusted(-spread, -spread, spread, spread), radius + spread,
                              radius + spread);
        }
    }
    const QRectF box = boxRect();
    p.setBrush(t.surfaceAlt);
    p.setPen(QPen(outlineColor(), 1));
    // The half-pixel inset puts the centre of the 1-wide pen on pixel centres, which keeps the
    // straight edges sharp and inside the box.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    if (_options.prefixIcon) {
        const double s = KitScale::px(18);
        paintKitIcon(p, *_options.prefixIcon,
                     QRectF(box.left() + (KitScale::px(40) - s) / 2, box.center().y() - s / 2, s, s),
                     t.textSecondary);
    }
    if (!hasFooter()) return;
    const double top = kGlowRoom + boxHeight() + KitScale::px(3);
    double right = width() - kGlowRoom;
    // The counter is drawn before the error because its width decides where the error text has to
    // end.
    if (_options.maxLength) {
        const QFont f = TarvexTypography::caption().withSize(10).font();
        const double w = QFontMetricsF(f).horizontalAdvance(counterText());
        p.setFont(f);
        p.setPen(counterColor());
        p.drawText(QRectF(right - w - 1, top, w + 1, footerHeight()), Qt::AlignRight | Qt::AlignTop,
                   counterText());
        right -= w + KitScale::px(8);
    }
    if (_error) {
        p.setFont(TarvexTypography::caption().font());
        p.setPen(t.danger);
        p.drawText(QRectF(kGlowRoom, top, right - kGlowRoom, footerHeight()),
                   Qt::TextWordWrap | Qt::AlignLeft, *_error);
    }
}

}  // namespace tarvex

#include "moc_tarvex_text_field.cpp"
