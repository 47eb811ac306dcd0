/*
 * Builds the bar from child buttons and itself paints only the background, the top line and the
 * glow. A press on a tab just emits tabSelected; setIndex is what marks a tab and moves the glow,
 * so a press alone leaves the active tab as it was. Counts come in through setCounts and end up in
 * the tabs' pills. The glow's place is one number, written by the animation, by setIndex and by a
 * resize, and read by paintEvent.
 */
#include "ui/phone/mobile_nav_bar.h"

#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QVariantAnimation>
#include "app/reduce_motion_controller.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_rules.h"

namespace tarvex {

namespace {

constexpr int kNavIconSize = 22;

// The square accent button in the middle of the bar.
class AddConversationButton : public QAbstractButton {
  public:
    explicit AddConversationButton(QWidget* parent) : QAbstractButton(parent) {
        setAccessibleName(QStringLiteral("New conversation"));
        setToolTip(QStringLiteral("New conversation"));
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TarvexTheme& theme = TarvexTheme::of(this);
        const QRectF square(width() / 2.0 - 20, height() / 2.0 - 20, 40, 40);
        QColor shadow = theme.accent;
        shadow.setAlphaF(0.25);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        // The shadow goes down before the button, 2 pixels lower and 2 larger on each side, its
        // corners 2 rounder so that the two outlines run parallel.
        p.drawRoundedRect(square.translated(0, 2).adjusted(-2, -2, 2, 2), theme.radiusMd + 2,
                          theme.radiusMd + 2);
        p.setBrush(isDown() ? theme.accentHover : theme.accent);
        p.drawRoundedRect(square, theme.radiusMd, theme.radiusMd);
        paintShellGlyph(p, ShellGlyph::plus, QRectF(square.center() - QPointF(10, 10), QSizeF(20, 20)),
                        theme.onAccent);
    }
};

}  // namespace

MobileNavTab::MobileNavTab(ShellGlyph glyph, const QString& label, const QString& noun, QWidget* parent)
    : QAbstractButton(parent), _glyph(glyph), _label(label), _noun(noun) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    _text = new QLabel(label, this);
    _text->setAlignment(Qt::AlignCenter);
    _text->setAttribute(Qt::WA_TransparentForMouseEvents);
    _pill = new CountPill(8, this);
    _pill->setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh();
}

void MobileNavTab::setActive(bool active) {
    if (active == _active) return;
    _active = active;
    refresh();
}

void MobileNavTab::setBadge(int count) {
    if (count == _badge) return;
    _badge = count;
    refresh();
}

void MobileNavTab::refresh() {
    setChecked(_active);
    const TarvexTheme& theme = TarvexTheme::of(this);
    _text->setFont(TarvexTypography::caption().withWeight(_active ? 600 : 400).font());
    QPalette palette = _text->palette();
    palette.setColor(QPalette::WindowText, _active ? theme.accentText : theme.textSecondary);
    _text->setPalette(palette);
    _pill->setCount(_badge);
    setAccessibleName(navTabSpokenLabel(_label, _badge, _noun));
    // Called directly because a new weight or count can change the label's height or the pill's
    // width while the tab keeps its size. The handler does not read its event, so null will do.
    resizeEvent(nullptr);
    update();
}

void MobileNavTab::resizeEvent(QResizeEvent*) {
    const int labelHeight = _text->fontMetrics().height();
    // Icon, a gap of 2 pixels and label are centred as one block: with a label 14 high in a tab 55
    // high, top is (55 - 22 - 2 - 14) / 2 = 8. paintEvent works out the same value for the icon,
    // so the two have to change together.
    const int top = (height() - kNavIconSize - 2 - labelHeight) / 2;
    _text->setGeometry(0, top + kNavIconSize + 2, width(), labelHeight);
    // At the icon's top right corner: 6 pixels above it and 10 beyond its right edge.
    const QSize pill = _pill->sizeHint();
    const int iconRight = width() / 2 + kNavIconSize / 2;
    // In a tab 72 wide the icon ends at 47, so a pill 18 wide sits at 57 - 18 = 39. A wider pill
    // grows to the left, and the second limit stops it at the tab's right edge.
    _pill->setGeometry(std::min(iconRight + 10 - pill.width(), width() - pill.width()), std::max(0, top - 6),
                       pill.width(), pill.height());
}

void MobileNavTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    const int labelHeight = _text->fontMetrics().height();
    const int top = (height() - kNavIconSize - 2 - labelHeight) / 2;
    paintShellGlyph(p, _glyph, QRectF(width() / 2.0 - kNavIconSize / 2.0, top, kNavIconSize, kNavIconSize),
                    _active ? theme.accentText : theme.textSecondary);
}

MobileNavBar::MobileNavBar(std::function<void()> onAdd, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mobileNavBar"));
    setFixedHeight(kHeight);
    const struct {
        ShellGlyph glyph;
        const char* label;
        const char* noun;
    } kTabs[] = {{ShellGlyph::hash, "Chats", "unread"},
                 {ShellGlyph::people, "Friends", "friend request"},
                 {ShellGlyph::archive, "Archive", "unread"},
                 {ShellGlyph::settings, "Settings", "unread"}};
    for (int i = 0; i < 4; ++i) {
        _tabs[i] = new MobileNavTab(kTabs[i].glyph, QString::fromLatin1(kTabs[i].label),
                                    QString::fromLatin1(kTabs[i].noun), this);
        _tabs[i]->setObjectName(QStringLiteral("tab:") + QString::fromLatin1(kTabs[i].label));
        connect(_tabs[i], &QAbstractButton::clicked, this, [this, i] { emit tabSelected(i); });
    }
    _add = new AddConversationButton(this);
    _add->setObjectName(QStringLiteral("newConversation"));
    connect(_add, &QAbstractButton::clicked, this, [onAdd = std::move(onAdd)] {
        if (onAdd) onAdd();
    });
    _glowMove = new QVariantAnimation(this);
    _glowMove->setEasingCurve(QEasingCurve::OutCubic);
    connect(_glowMove, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _glow = value.toDouble();
        update();
    });
    // Read once, when the bar is built.
    _glowMove->setDuration(ReduceMotionController::instance().isReduced() ? 0 : 300);
    // setIndex is not used here: _index is already 0, and the glow gets its place in resizeEvent,
    // once the width is known.
    _tabs[0]->setActive(true);
}

double MobileNavBar::glowLeft(int index, double width) {
    // The add button holds the middle slot, so tabs 2 and 3 lie one slot further on. At width 360,
    // index 2 is in slot 3: 3 * 72 + 36 - 42 = 210, which is half the glow's width of 84 left of
    // the slot's centre at 252.
    const int position = index > 1 ? index + 1 : index;
    return position * width / 5 + width / 10 - 42;
}

// Selects without emitting tabSelected, so it can be called in answer to that signal without a
// loop. An index outside 0 to 3 changes nothing.
void MobileNavBar::setIndex(int index) {
    if (index < 0 || index > 3) return;
    for (int i = 0; i < 4; ++i) _tabs[i]->setActive(i == index);
    if (index == _index) return;
    _index = index;
    _glowMove->stop();
    if (_glowMove->duration() == 0) {
        _glow = glowLeft(index, width());
        update();
        return;
    }
    // Starting from the glow's present place lets a choice made during a move carry on from there
    // without a leap.
    _glowMove->setStartValue(_glow);
    _glowMove->setEndValue(glowLeft(index, width()));
    _glowMove->start();
}

void MobileNavBar::setCounts(int unread, int pendingFriends) {
    _tabs[0]->setBadge(unread);
    _tabs[1]->setBadge(pendingFriends);
}

void MobileNavBar::layoutSlots() {
    const double slot = width() / 5.0;
    QWidget* places[] = {_tabs[0], _tabs[1], _add, _tabs[2], _tabs[3]};
    // Each width is the distance between two rounded edges, so neighbours meet without a gap. At
    // width 362 the second slot runs from 72 to 144 and the third from 144 to 217. The row starts
    // at 1 to leave the top line free.
    for (int i = 0; i < 5; ++i)
        places[i]->setGeometry(int(i * slot), 1, int((i + 1) * slot) - int(i * slot), height() - 1);
}

void MobileNavBar::resizeEvent(QResizeEvent*) {
    layoutSlots();
    // A running move would end at a place worked out for the old width, so it stops and the glow
    // goes straight to its tab.
    _glowMove->stop();
    _glow = glowLeft(_index, width());
}

void MobileNavBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    p.fillRect(rect(), theme.surface);
    p.fillRect(QRect(0, 0, width(), 1), theme.border);
    // The glow: 84 x 76, its top 10 pixels above the bar (clipped away).
    const QRectF glow(_glow, -10, 84, 76);
    QRadialGradient gradient(glow.center(), 42);
    QColor accent = theme.accent;
    const double stops[][2] = {{0, 0.30}, {0.45, 0.10}, {1.0, 0}};
    for (const auto& stop : stops) {
        accent.setAlphaF(stop[1]);
        gradient.setColorAt(stop[0], accent);
    }
    p.save();
    // The circle of radius 42 is squashed about its own centre to a height of 76, and the gradient
    // with it. The centre lies at y = -10 + 38 = 28, the middle of the bar's 56 pixels.
    p.translate(glow.center());
    p.scale(1, 76.0 / 84.0);
    p.translate(-glow.center());
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(glow.center(), 42, 42);
    p.restore();
}

}  // namespace tarvex

#include "moc_mobile_nav_bar.cpp"
