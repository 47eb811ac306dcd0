/*
 * Provides the building blocks of the settings pages: themed texts and icons, cards, the scrolling
 * card list, rows, switches, segments and sliders. Colours are looked up from the theme while
 * painting, so widgets store a SettingsInk role and not a colour. The builder functions return
 * widgets without a parent, which gain an owner when a layout takes them in. Sliders and segments
 * report user input through signals or callbacks, while setting their value from code stays
 * silent, so an owner can write a stored value back without starting another save.
 */
#include "settings_controls.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_toggle.h"

namespace tarvex {

// The accent role means the text variant of the accent here; SettingsIcon replaces it with the
// plain accent. The return after the switch is reached only by a value outside the enum.
QColor settingsInkColor(const TarvexTheme& theme, SettingsInk ink) {
    switch (ink) {
        case SettingsInk::primary:
            return theme.textPrimary;
        case SettingsInk::secondary:
            return theme.textSecondary;
        case SettingsInk::muted:
            return theme.textMuted;
        case SettingsInk::accent:
            return theme.accentText;
        case SettingsInk::danger:
            return theme.danger;
        case SettingsInk::success:
            return theme.success;
        case SettingsInk::warning:
            return theme.warning;
    }
    return theme.textPrimary;
}

// The plain text format matters because QLabel otherwise guesses: a text containing tags would be
// rendered as markup instead of being shown literally.
SettingsText::SettingsText(const QString& text, double size, SettingsInk ink, int weight, bool wrap,
                           QWidget* parent)
    : QLabel(text, parent), _ink(ink) {
    QFont font = TarvexTypography::body().withSize(size).font();
    font.setWeight(QFont::Weight(weight));
    setFont(font);
    setWordWrap(wrap);
    setTextFormat(Qt::PlainText);
}

void SettingsText::setInk(SettingsInk ink) {
    _ink = ink;
    update();
}

// The colour is brought up to date just before drawing, which is how a theme change reaches the
// label. Setting a palette requests another repaint, so it is done only when the colour differs;
// without that test the label would repaint forever.
void SettingsText::paintEvent(QPaintEvent* event) {
    const QColor color = settingsInkColor(TarvexTheme::of(this), _ink);
    if (palette().color(QPalette::WindowText) != color) {
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, color);
        setPalette(pal);
    }
    QLabel::paintEvent(event);
}

SettingsText* settingsBody(const QString& text, SettingsInk ink) {
    return new SettingsText(text, TarvexTypography::body().size, ink);
}

SettingsText* settingsCaption(const QString& text, double size, SettingsInk ink) {
    return new SettingsText(text, size, ink);
}

SettingsText* settingsSectionLabel(const QString& text) {
    auto* label = new SettingsText(text, 10, SettingsInk::secondary, 700, false);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(font);
    return label;
}

// Mouse events pass through the icon to the widget beneath it, so a clickable row reacts there as
// well.
SettingsIcon::SettingsIcon(KitIcon icon, double size, SettingsInk ink, QWidget* parent)
    : QWidget(parent), _icon(icon), _ink(ink) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsIcon::setIcon(KitIcon icon) {
    _icon = icon;
    update();
}

void SettingsIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& t = TarvexTheme::of(this);
    paintKitIcon(p, _icon, QRectF(rect()),
                 _ink == SettingsInk::accent ? t.accent : settingsInkColor(t, _ink));
}

// An empty title still leaves the heading line and its gap in place, as in the recovery phrase
// box. The title also forms the object name, in its original case.
SettingsCard::SettingsCard(const QString& title, const std::vector<QWidget*>& children, QWidget* parent)
    : QWidget(parent), _title(title) {
    setObjectName(QStringLiteral("card:") + title);
    auto* outer = new QVBoxLayout(this);
    const int pad = 16;
    outer->setContentsMargins(pad, pad, pad, pad);
    outer->setSpacing(0);
    auto* heading = settingsSectionLabel(title.toUpper());
    outer->addWidget(heading);
    outer->addSpacing(12);
    _column = new QVBoxLayout();
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    outer->addLayout(_column);
    for (QWidget* child : children) add(child);
    // Not capped at the preferred height: that is taken at the preferred width, and a narrower
    // card needs more height for its wrapped lines (the list's stretch takes what is left over).
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Null is accepted and skipped, so a caller can pass a control that does not apply without testing
// for it first.
void SettingsCard::add(QWidget* child) {
    if (child) _column->addWidget(child);
}

void SettingsCard::addGap(int logical) {
    _column->addSpacing(logical);
}

void SettingsCard::paintEvent(QPaintEvent*) {
    const TarvexTheme& t = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.border, 1));
    p.setBrush(withAlpha(t.surface, 0.4));
    const double r = KitScale::px(t.radiusLg);
    // A one-pixel pen is drawn centred on the path, so the half-pixel inset makes the border fill
    // whole pixels and keeps it from being cut off at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

// The body follows the width of the viewport, so long texts wrap instead of scrolling sideways.
// Viewport and body are made transparent to let the window's background show between the cards.
// The final stretch keeps a short list at the top. Null cards are skipped.
QWidget* settingsCardList(const std::vector<QWidget*>& cards) {
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("settingsCardList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    for (QWidget* card : cards) {
        if (card) column->addWidget(card);
    }
    column->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

// Without a description no caption label is created, and the title is centred on its own beside
// the switch.
SettingsToggleRow::SettingsToggleRow(KitIcon icon, const QString& title, std::optional<QString> description,
                                     bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), _title(title) {
    setObjectName(QStringLiteral("toggle:") + title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    row->addWidget(new SettingsIcon(icon, 16), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    texts->addWidget(settingsBody(title));
    if (description) {
        _description = settingsCaption(*description);
        texts->addWidget(_description);
    }
    row->addLayout(texts, 1);
    _toggle = new TarvexToggle(value, std::move(onChanged), this);
    row->addWidget(_toggle, 0, Qt::AlignVCenter);
}

void SettingsToggleRow::setValue(bool value) {
    _toggle->setValue(value);
}
bool SettingsToggleRow::value() const {
    return _toggle->value();
}

// Does nothing on a row that was built without a description; it cannot add one later.
void SettingsToggleRow::setDescription(const QString& text) {
    if (_description) _description->setText(text);
}

// Takes any number of options despite its name. Each option pairs the value reported to the owner
// with its label, and the value need not equal the option's position. Screen readers get all
// labels joined by commas.
TriStateSegment::TriStateSegment(int value, Options options, std::function<void(int)> onChanged,
                                 QWidget* parent)
    : QWidget(parent), _value(value), _options(std::move(options)), _onChanged(std::move(onChanged)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(labels().join(QStringLiteral(", ")));
}

// Only moves the highlight and does not call the callback. A value that belongs to no option
// leaves every segment plain, because selectedIndex then gives -1.
void TriStateSegment::setValue(int value) {
    if (_value == value) return;
    _value = value;
    update();
}

int TriStateSegment::selectedIndex() const {
    for (std::size_t i = 0; i < _options.size(); ++i) {
        if (_options[i].first == _value) return static_cast<int>(i);
    }
    return -1;
}

// Reports the choice but does not change _value: the highlight moves only once the owner calls
// setValue, so a refused choice never appears selected. Tapping the selected segment reports it
// again. Indexes out of range are ignored.
void TriStateSegment::tap(int index) {
    if (index < 0 || index >= static_cast<int>(_options.size())) return;
    if (_onChanged) _onChanged(_options[index].first);
}

QStringList TriStateSegment::labels() const {
    QStringList out;
    for (const auto& option : _options) out << option.second;
    return out;
}

QSize TriStateSegment::sizeHint() const {
    const double line = TarvexTypography::body().lineBox();
    return QSize(KitScale::ipx(80 * std::max<std::size_t>(1, _options.size())),
                 static_cast<int>(line + KitScale::px(16 + 4)));
}

// At scale 1, a width of 304 leaves 300 inside the 2 pixel insets, so three options get 100 each
// and the second starts at 102. Counting at least one option avoids a division by zero. Painting
// and hit testing both use this, so they agree.
QRectF TriStateSegment::segmentRect(int index) const {
    const double inset = KitScale::px(2);
    const QRectF inner = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const double w = inner.width() / std::max<std::size_t>(1, _options.size());
    return QRectF(inner.left() + index * w, inner.top(), w, inner.height());
}

void TriStateSegment::paintEvent(QPaintEvent*) {
    const TarvexTheme& t = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), KitScale::px(8), KitScale::px(8));
    const int selected = selectedIndex();
    for (int i = 0; i < static_cast<int>(_options.size()); ++i) {
        const QRectF box = segmentRect(i);
        const bool on = i == selected;
        if (on) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawRoundedRect(box, KitScale::px(6), KitScale::px(6));
        }
        // The ring marks where the keyboard stands, which can differ from the selected segment
        // until Space or Enter is pressed.
        if (hasFocus() && i == _focusIndex) {
            p.setPen(QPen(t.accent, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), KitScale::px(6), KitScale::px(6));
        }
        QFont font = TarvexTypography::body().font();
        font.setWeight(on ? QFont::DemiBold : QFont::Normal);
        p.setFont(font);
        p.setPen(on ? t.onAccent : t.textSecondary);
        p.drawText(box, Qt::AlignCenter, _options[i].second);
    }
}

// The place of the release decides. A release in the narrow inset around the segments chooses
// nothing, and on a shared edge the left segment wins because it is tested first. The keyboard
// position moves along, so the arrows continue from the clicked segment.
void TriStateSegment::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    for (int i = 0; i < static_cast<int>(_options.size()); ++i) {
        if (segmentRect(i).contains(event->position())) {
            _focusIndex = i;
            tap(i);
            return;
        }
    }
}

// The arrows move only the ring and stop at the ends; Space, Return and Enter make the choice.
// With no options the index can become -1, which tap ignores. Other keys go to the base class, so
// Tab and shortcuts keep working.
void TriStateSegment::keyPressEvent(QKeyEvent* event) {
    const int n = static_cast<int>(_options.size());
    switch (event->key()) {
        case Qt::Key_Left:
            _focusIndex = std::max(0, _focusIndex - 1);
            update();
            return;
        case Qt::Key_Right:
            _focusIndex = std::min(n - 1, _focusIndex + 1);
            update();
            return;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            tap(_focusIndex);
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

// QSlider counts in whole numbers, so the real range is laid over the positions 0 to _steps; a
// divisions value of 0 or less asks for the fine default. A maximum below the minimum collapses to
// an empty range. realValueChanged follows each movement, realValueCommitted comes once the user
// has settled. The starting value is set before the connections are made.
SettingsSlider::SettingsSlider(double min, double max, int divisions, double value, QWidget* parent)
    : QSlider(Qt::Horizontal, parent),
      _min(min),
      _max(std::max(min, max)),
      _steps(divisions > 0 ? divisions : kSmoothSteps) {
    setRange(0, _steps);
    setRealValue(value);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QSlider::valueChanged, this, [this] { emit realValueChanged(realValue()); });
    connect(this, &QSlider::sliderReleased, this, [this] { emit realValueCommitted(realValue()); });
    // Keys and clicks on the track move it without a drag; they commit at once.
    connect(this, &QSlider::actionTriggered, this, [this](int action) {
        // A drag is left out because sliderReleased commits it. The commit is queued since Qt
        // emits actionTriggered before the new position has become the value; reading it at once
        // would report the old one.
        if (action != QAbstractSlider::SliderMove && !isSliderDown()) {
            QMetaObject::invokeMethod(
                this, [this] { emit realValueCommitted(realValue()); }, Qt::QueuedConnection);
        }
    });
}

// With a range of 10 to 20 and 100 steps, position 25 gives 12.5. An empty range always gives its
// minimum.
double SettingsSlider::realValue() const {
    if (_max <= _min) return _min;
    return _min + (_max - _min) * value() / _steps;
}

// Ignored during a drag, so a stored value coming back cannot pull the thumb from under the
// pointer, and for NaN or infinity, which cannot be rounded to a position. Others are clamped and
// go to the nearest step: in a range of 0 to 1 with 4 steps, 0.3 becomes position 1 and reads back
// as 0.25.
void SettingsSlider::setRealValue(double v) {
    if (isSliderDown() || !std::isfinite(v)) return;
    const double clamped = std::clamp(v, _min, _max);
    const int position =
        _max <= _min ? 0 : static_cast<int>(std::lround((clamped - _min) / (_max - _min) * _steps));
    const QSignalBlocker block(this);
    setValue(position);
    update();
}

QSize SettingsSlider::sizeHint() const {
    return QSize(KitScale::ipx(160), KitScale::ipx(24));
}

// The centre of the thumb travels from one radius inside the left edge to one radius inside the
// right. With a width of 220 and a radius of 10, x = 60 is a quarter of the way, position 25 of
// 100. paintEvent uses the same margins, so the thumb lands under the pointer.
int SettingsSlider::positionAt(double x) const {
    const double r = KitScale::px(_thumbRadius);
    const double fraction = std::clamp((x - r) / std::max(1.0, width() - 2 * r), 0.0, 1.0);
    return static_cast<int>(std::lround(fraction * _steps));
}

// A press jumps to the pointer and drags from there; the release commits.
void SettingsSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) return;
    // Marked as down before the position changes, so that the change already counts as part of a
    // drag.
    setSliderDown(true);
    setSliderPosition(positionAt(event->position().x()));
    event->accept();
}

void SettingsSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!isSliderDown()) return;
    setSliderPosition(positionAt(event->position().x()));
    event->accept();
}

void SettingsSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!isSliderDown() || event->button() != Qt::LeftButton) return;
    // The last position is set before the slider is let go, because letting go emits
    // sliderReleased, which commits the value as it then stands.
    setSliderPosition(positionAt(event->position().x()));
    setSliderDown(false);
    event->accept();
}

void SettingsSlider::paintEvent(QPaintEvent*) {
    const TarvexTheme& t = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = KitScale::px(_thumbRadius);
    const double h = KitScale::px(_trackHeight);
    const double cy = height() / 2.0;
    const QRectF track(r, cy - h / 2, std::max(0.0, width() - 2 * r), h);
    const double fraction = _steps > 0 ? double(value()) / _steps : 0;
    const double thumbX = track.left() + track.width() * fraction;
    // A custom painter replaces both the rail and the filled part; the thumb then turns white to
    // stand out from whatever was drawn.
    if (_track) {
        _track(p, track);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(t.border);
        p.drawRoundedRect(track, h / 2, h / 2);
        p.setBrush(t.accent);
        p.drawRoundedRect(QRectF(track.left(), track.top(), thumbX - track.left(), h), h / 2, h / 2);
    }
    if (hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(t.accent, 0.1));
        p.drawEllipse(QPointF(thumbX, cy), r * 2, r * 2);
    }
    p.setPen(QPen(QColor(0, 0, 0, isSliderDown() ? 90 : 50), 1));
    p.setBrush(_track ? QColor(Qt::white) : t.accent);
    p.drawEllipse(QPointF(thumbX, cy), r, r);
}

// onChanged runs on every movement, not only on release; an owner that wants just the settled
// value has to use the slider's realValueCommitted.
SettingsLabeledSlider::SettingsLabeledSlider(Spec spec, std::function<void(double)> onChanged,
                                             QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("slider:") + spec.title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(settingsHeaderRow(spec.icon, spec.title, spec.description, nullptr, &_description));
    column->addSpacing(4);
    _slider = new SettingsSlider(spec.min, spec.max, spec.divisions, spec.value, this);
    connect(_slider, &SettingsSlider::realValueChanged, this,
            [this, onChanged, label = spec.valueLabel](double v) {
                // The value label appears only while dragging, above the matching point: 50 in a
                // range of 0 to 200 on a 160 wide slider puts it at x = 40. The tiny lower bound
                // avoids dividing by zero when both ends are equal.
                if (label && _slider->isSliderDown()) {
                    const double share = (v - _slider->minimumValue()) /
                                         std::max(1e-9, _slider->maximumValue() - _slider->minimumValue());
                    const QPoint at(static_cast<int>(share * _slider->width()), 0);
                    QToolTip::showText(_slider->mapToGlobal(at), label(v), _slider);
                }
                if (onChanged) onChanged(v);
            });
    column->addWidget(_slider);
    auto* ends = settingsRow(
        {settingsCaption(spec.startLabel, 9), settingsStretch(), settingsCaption(spec.endLabel, 9)});
    ends->setContentsMargins(4, 0, 4, 0);
    column->addWidget(ends);
}

// The caption label is handed out through captionOut, when given, so that the caller can change
// its text later. The box owns the label.
QWidget* settingsHeaderRow(KitIcon icon, const QString& title, const QString& caption, QWidget* trailing,
                           SettingsText** captionOut) {
    auto* box = new QWidget();
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new SettingsIcon(icon, 16), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    texts->addWidget(settingsBody(title));
    SettingsText* line = settingsCaption(caption);
    texts->addWidget(line);
    row->addLayout(texts, 1);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
    if (captionOut) *captionOut = line;
    return box;
}

// Up to 12 characters stay whole. Longer ids keep the first 6 and last 4, so "abcdefghijklmnop"
// becomes "abcdef…mnop", which at 11 characters is always shorter than the input.
QString shortenPeerId(const QString& id) {
    if (id.size() <= 12) return id;
    return id.left(6) + QChar(0x2026) + id.right(4);
}

QWidget* settingsRow(const std::vector<QWidget*>& widgets, int spacing) {
    auto* box = new QWidget();
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (QWidget* w : widgets) {
        if (!w) continue;
        // A widget from settingsStretch is only a marker: it is swapped for a real layout stretch
        // and deleted at once, so callers must not keep a pointer to it.
        if (w->objectName() == QLatin1String("settingsStretch")) {
            row->addStretch(1);
            delete w;
        } else {
            row->addWidget(w, 0, Qt::AlignVCenter);
        }
    }
    return box;
}

// Lets a stretch be written inside the widget list of settingsRow, which recognises it by this
// object name; the two strings must stay equal. Placed anywhere else it is just an empty widget.
QWidget* settingsStretch() {
    auto* w = new QWidget();
    w->setObjectName(QStringLiteral("settingsStretch"));
    return w;
}

}  // namespace tarvex

#include "moc_settings_controls.cpp"
