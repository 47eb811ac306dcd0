/*
 * Shows a popup menu as a full-size child of the window's overlay, with a panel of rows placed
 * near an anchor point. The builder supplies the entries, and the path of submenu indices selects
 * the level on show; push and pop edit that path and call rebuild, which asks the builder again,
 * replaces the rows and retargets the panel's height. Every step of the height transition runs
 * relayout. The menu ends in one of two ways, both guarded by the closing flag: dismiss runs the
 * transition backwards first, while activate hides it at once and queues the chosen action. Either
 * way it emits closed and deletes itself.
 */
#include "tarvex_menu.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "overlay_anchor.h"
#include "tarvex_pressable.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/animation_controller.h"
#include "ui/animations/implicit_transition.h"
#include "ui/animations/kit_curves.h"

namespace tarvex {

namespace {

class MenuPanel : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    // Presses inside the panel, on inert rows too, never reach the barrier behind it.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& t = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = KitScale::px(t.radiusMd);
        p.setPen(QPen(t.border, 1));
        p.setBrush(t.surfaceAlt);
        // The half pixel inset puts the one pixel pen, which is centred on its path, on whole
        // pixels inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
};

// Icon, label, value hint, check mark and chevron of one row.
class MenuRowContent : public QWidget {
  public:
    MenuRowContent(std::optional<KitIcon> icon, QString label, QString hint, bool checked, bool chevron,
                   bool danger, bool back, QWidget* parent)
        : QWidget(parent),
          _icon(icon),
          _label(std::move(label)),
          _hint(std::move(hint)),
          _checked(checked),
          _chevron(chevron),
          _danger(danger),
          _back(back) {
        // The pressable around this content has to receive the mouse events itself.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const QFontMetricsF fm(labelStyle().font());
        // The height fits the taller of the text and the 15 unit icon, rounded up so neither is
        // cut. The width is only a hint, since the label is elided to whatever is left.
        return QSize(KitScale::ipx(120),
                     static_cast<int>(std::ceil(std::max(fm.height(), KitScale::px(15)))));
    }

  private:
    TextStyle labelStyle() const {
        return _back ? TarvexTypography::label().withWeight(600) : TarvexTypography::label();
    }

    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& t = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // x and right close in on the space left for the label, which is drawn last. At scale 1, a
        // 200 wide row with an icon, a chevron and a check mark has x = 23 and right = 200 - 18 -
        // 18 = 164, so the label gets 141.
        double x = 0, right = width();
        const double h = height();
        const auto iconAt = [&](double left, double size) {
            return QRectF(left, (h - size) / 2, size, size);
        };
        // The back row shows its arrow in the icon's place, so an icon is not drawn there.
        if (_back) {
            paintKitIcon(p, KitIcon::chevronLeft, iconAt(0, KitScale::px(15)), t.textSecondary);
            x += KitScale::px(15 + 8);
        } else if (_icon) {
            paintKitIcon(p, *_icon, iconAt(0, KitScale::px(15)), _danger ? t.danger : t.textSecondary);
            x += KitScale::px(15 + 8);
        }
        if (_chevron) {
            right -= KitScale::px(14);
            paintKitIcon(p, KitIcon::chevronRight, iconAt(right, KitScale::px(14)), t.textMuted);
            right -= KitScale::px(4);
        }
        if (_checked) {
            right -= KitScale::px(14);
            paintKitIcon(p, KitIcon::check, iconAt(right, KitScale::px(14)), t.accent);
            right -= KitScale::px(4);
        }
        if (!_hint.isEmpty()) {
            const QFont f = TarvexTypography::caption().font();
            const double w = QFontMetricsF(f).horizontalAdvance(_hint);
            right -= w;
            p.setFont(f);
            p.setPen(t.textMuted);
            // The extra pixel keeps rounding from clipping the last glyph of the hint.
            p.drawText(QRectF(right, 0, w + 1, h), Qt::AlignVCenter | Qt::AlignLeft, _hint);
            right -= KitScale::px(8);
        }
        const QFont f = labelStyle().font();
        p.setFont(f);
        p.setPen(_danger ? t.danger : t.textPrimary);
        const QString text = QFontMetricsF(f).elidedText(_label, Qt::ElideRight, std::max(0.0, right - x));
        p.drawText(QRectF(x, 0, right - x, h), Qt::AlignVCenter | Qt::AlignLeft, text);
    }

    std::optional<KitIcon> _icon;
    QString _label, _hint;
    bool _checked, _chevron, _danger, _back;
};

class SectionHeading : public QWidget {
  public:
    SectionHeading(QString caption, QWidget* parent) : QWidget(parent), _caption(caption.toUpper()) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // The 10 units beyond the text are 8 above it and 2 below, the same split paintEvent uses
        // for its rectangle.
        return QSize(KitScale::ipx(100),
                     static_cast<int>(QFontMetricsF(style().font()).height() + KitScale::px(10)));
    }

  private:
    static TextStyle style() {
        return TarvexTypography::caption().withSize(10).withWeight(700).withLetterSpacing(0.6);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(style().font());
        p.setPen(TarvexTheme::of(this).textMuted);
        p.drawText(QRectF(KitScale::px(10), KitScale::px(8), width() - KitScale::px(18),
                          height() - KitScale::px(10)),
                   Qt::AlignLeft | Qt::AlignVCenter, _caption);
    }
    QString _caption;
};

class Hairline : public QWidget {
  public:
    explicit Hairline(QWidget* parent) : QWidget(parent) { setFixedHeight(5); }

  private:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The line is centred in whatever height the widget has: at 5 it sits at y = 2, and at the
        // height of 1 that rebuild sets under the back row it fills the widget.
        p.fillRect(QRectF(0, (height() - 1) / 2.0, width(), 1), TarvexTheme::of(this).border);
    }
};

}  // namespace

// The anchor is in the overlay's coordinates. The order matters: rebuild measures against this
// widget's size and fills the column, so the geometry, panel and layouts must be in place before
// it runs.
TarvexMenu::TarvexMenu(QWidget* overlay, const QPointF& anchor, TarvexMenuBuilder builder)
    : QWidget(overlay),
      _anchor(anchor),
      _builder(std::move(builder)),
      _transition(new AnimationController(kTransitionMs, this)),
      _height(new ValueTransition(0, kResizeMs, KitCurves::easeOutCubic(), this)) {
    setAccessibleName(QStringLiteral("Dismiss menu"));
    setGeometry(overlay->rect());
    setFocusPolicy(Qt::StrongFocus);
    overlay->installEventFilter(this);
    // Escape closes the menu wherever the keyboard focus is (a field of the window may keep it).
    qApp->installEventFilter(this);
    _panel = new MenuPanel(this);
    auto* shadow = new QGraphicsDropShadowEffect(_panel);
    shadow->setColor(QColor(0, 0, 0, static_cast<int>(0.22 * 255)));
    shadow->setOffset(0, 4);
    shadow->setBlurRadius(16);
    _panel->setGraphicsEffect(shadow);
    auto* scroll = new QScrollArea(_panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* panelLayout = new QVBoxLayout(_panel);
    // One pixel on each side keeps the scroll area off the border that the panel paints.
    panelLayout->setContentsMargins(1, 1, 1, 1);
    panelLayout->addWidget(scroll);
    _content = new QWidget();
    _column = new QVBoxLayout(_content);
    _column->setContentsMargins(0, 0, 0, 2);
    _column->setSpacing(0);
    scroll->setWidget(_content);
    connect(_height, &ValueTransition::changed, this, [this] { relayout(false); });
    connect(_transition, &AnimationController::completed, this, [this](AnimationController::Direction d) {
        // Only a reverse run started by dismiss ends the menu; the finished entrance also arrives
        // here and is ignored.
        if (d == AnimationController::Direction::reverse && _closing) {
            hide();
            emit closed();
            deleteLater();
        }
    });
    rebuild();
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
    _transition->forward();
}

// Walks the path down from the top entries and returns the level it reaches with the label of the
// item that opened it. A path of {2, 0} means the third top entry, then the first entry of its
// submenu. An empty path gives the top level and no title.
std::pair<QList<TarvexMenuEntry>, QString> TarvexMenu::resolve(const QList<TarvexMenuEntry>& top,
                                                               const QList<int>& path) {
    QList<TarvexMenuEntry> current = top;
    QString title;
    for (int index : path) {
        // The builder may return different entries than when the path was made, so an index that
        // no longer leads to a submenu falls back to the top level.
        if (index < 0 || index >= current.size()) return {top, QString()};
        const auto* item = std::get_if<TarvexMenuItem>(&current[index]);
        if (!item || !item->hasSubmenu()) return {top, QString()};
        title = item->label;
        current = item->submenu;
    }
    return {current, title};
}

QPointF TarvexMenu::place(const QSizeF& overlay, const QSizeF& panel, const QPointF& anchor) {
    const double W = overlay.width(), H = overlay.height(), w = panel.width(), h = panel.height();
    // A panel that would cross the far margin flips to the other side of the anchor: in an 800
    // wide overlay, a 200 wide panel anchored at 700 would end at 900, so it starts at 500
    // instead. The vertical rule is the same.
    double x = anchor.x() + w > W - kMargin ? anchor.x() - w : anchor.x();
    double y = anchor.y() + h > H - kMargin ? anchor.y() - h : anchor.y();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. A panel too large for the overlay is thus pinned to the near margin.
    x = std::clamp(x, kMargin, std::max(kMargin, W - w - kMargin));
    y = std::clamp(y, kMargin, std::max(kMargin, H - h - kMargin));
    return QPointF(x, y);
}

// The index is the entry's position in the level on show, which is what push adds to the path.
// Custom, section and divider entries get no tap handling here.
QWidget* TarvexMenu::buildEntry(const TarvexMenuEntry& entry, int index) {
    const TarvexTheme& t = TarvexTheme::of(this);
    if (const auto* custom = std::get_if<TarvexMenuCustom>(&entry)) {
        auto* holder = new QWidget(_content);
        auto* l = new QVBoxLayout(holder);
        l->setContentsMargins(4, 4, 4, 2);
        if (custom->build) l->addWidget(custom->build());
        return holder;
    }
    if (const auto* section = std::get_if<TarvexMenuSection>(&entry))
        return new SectionHeading(section->caption, _content);
    if (std::holds_alternative<TarvexMenuDivider>(entry)) return new Hairline(_content);
    const auto& item = std::get<TarvexMenuItem>(entry);
    TarvexPressable::Options o;
    if (item.isEnabled()) {
        if (item.hasSubmenu()) {
            o.onTap = [this, index] { push(index); };
        } else {
            // Captured by value, because the entry belongs to a list that is local to rebuild and
            // is gone by the time the row is tapped.
            auto action = item.action;
            o.onTap = [this, action] { activate(action); };
        }
    }
    o.disabled = !item.isEnabled();
    o.hoverColor = item.danger ? withAlpha(t.danger, 0.12) : t.surface;
    o.padding = QMargins(10, 8, 10, 8);
    o.noPressAnimation = true;
    o.semanticLabel = item.label;
    auto* content = new MenuRowContent(item.icon, item.label, item.valueHint, item.checked, item.hasSubmenu(),
                                       item.danger, false, nullptr);
    return new TarvexPressable(content, o, _content);
}

void TarvexMenu::rebuild() {
    // A rebuild can run inside the tap handler of one of these rows, through push or pop, so they
    // are deleted later. The column is emptied right away, which keeps the old rows out of the new
    // height.
    for (QWidget* row : _rows) row->deleteLater();
    _rows.clear();
    while (QLayoutItem* item = _column->takeAt(0)) delete item;
    const auto [entries, title] = resolve(_builder ? _builder() : QList<TarvexMenuEntry>{}, _path);
    _title = title;
    // An empty title also comes back for a path that no longer resolves. If a stale {3} were kept,
    // the next push(1) would make {3, 1} instead of {1}.
    if (title.isEmpty()) _path.clear();
    if (!title.isEmpty()) {
        TarvexPressable::Options o;
        o.onTap = [this] { pop(); };
        o.hoverColor = TarvexTheme::of(this).surface;
        o.padding = QMargins(10, 8, 10, 8);
        o.noPressAnimation = true;
        o.semanticLabel = title;
        auto* back = new TarvexPressable(
            new MenuRowContent(std::nullopt, title, QString(), false, false, false, true, nullptr), o,
            _content);
        back->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        _rows.append(back);
        _column->addWidget(back);
        auto* line = new Hairline(_content);
        line->setFixedHeight(1);
        _rows.append(line);
        _column->addWidget(line);
    }
    for (int i = 0; i < entries.size(); ++i) {
        // The index passed is the entry's, not the row's: in a submenu the back row and its line
        // come first, so entry 0 is row 2.
        QWidget* w = buildEntry(entries[i], i);
        // Rows keep their height while the panel resizes; the scroll view takes up the rest.
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        _rows.append(w);
        _column->addWidget(w);
    }
    // Rows made while the menu shows are hidden until shown, and the layout would leave them out
    // of the wanted height: they show before it is measured.
    for (QWidget* row : _rows) row->show();
    // Lays the column out now, so the size hint read below reflects the new rows.
    _column->activate();
    // The constructor creates the transition with a target of 0, which marks a menu that has not
    // been laid out yet.
    const bool animate = _height->target() > 0;
    const double w = std::clamp(width() - 16.0, std::min(KitScale::px(kMinWidth), width() - 16.0),
                                KitScale::px(kMaxWidth));
    Q_UNUSED(w);
    // The 2 covers the panel layout's one pixel margins at top and bottom.
    const double wanted = _column->sizeHint().height() + 2;
    // Leaves 16 pixels of the window free. In a 600 high window, rows wanting 900 get a 584 high
    // panel and scroll; in a tiny window the limit stops at 0.
    const double limit = std::max(0.0, height() - 16.0);
    if (animate) {
        _height->setTarget(std::min(wanted, limit));
    } else {
        // The first layout is not animated: the panel opens at its size.
        delete _height;
        _height = new ValueTransition(std::min(wanted, limit), kResizeMs, KitCurves::easeOutCubic(), this);
        // The constructor's connection went with the deleted transition, so the replacement needs
        // its own.
        connect(_height, &ValueTransition::changed, this, [this] { relayout(false); });
    }
    relayout(false);
    _panel->layout()->activate();
    _column->activate();
}

void TarvexMenu::relayout(bool) {
    // The panel is as wide as the scaled kMaxWidth, or as the window less 16 pixels where that is
    // smaller. The lower bound shrinks with the window too, so it cannot push the panel past it.
    const double w = std::clamp(width() - 16.0, std::min(KitScale::px(kMinWidth), width() - 16.0),
                                KitScale::px(kMaxWidth));
    const double h = _height->value();
    const double finalH = _height->target();
    // Placement follows the final size, so the top edge stays put while the height animates.
    const QPointF at = place(size(), QSizeF(w, finalH), _anchor);
    _panel->setGeometry(QRectF(at, QSizeF(w, h)).toRect());
}

void TarvexMenu::push(int index) {
    // Must be an index into the level now on show, since resolve applies it after the rest of the
    // path.
    _path.append(index);
    rebuild();
}

void TarvexMenu::pop() {
    if (_path.isEmpty()) return;
    _path.removeLast();
    rebuild();
}

void TarvexMenu::activate(const std::function<void()>& action) {
    // A chosen entry closes the menu at once, without the fade: what the action opens (a dialog
    // over a picture of the window, another menu) must not find it still on screen.
    if (!_closing) {
        // Set before closed is emitted, so a listener that calls dismiss in reply does nothing.
        _closing = true;
        hide();
        emit closed();
        deleteLater();
    }
    // Runs from the event loop, after the tap handler has returned. The application is the context
    // because the menu is about to be deleted, and a timer tied to it could be dropped with it.
    QTimer::singleShot(0, qApp, action);
}

void TarvexMenu::dismiss() {
    if (_closing) return;
    _closing = true;
    // From here on, clicks pass through to the window and the rows can no longer be tapped while
    // the transition runs back.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _transition->reverse();
}

void TarvexMenu::mousePressEvent(QMouseEvent* event) {
    // Presses on the panel are accepted there, so this one fell outside it. Accepting it keeps the
    // click that closes the menu from also reaching the overlay.
    dismiss();
    event->accept();
}

void TarvexMenu::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Qt keeps sibling widgets in stacking order and raise moves one to the end, so the siblings after
// this one stand above it. A menu already closing does not count as being on top.
bool TarvexMenu::isTopMenu() const {
    const QObjectList& siblings = parent()->children();
    for (qsizetype i = siblings.indexOf(const_cast<TarvexMenu*>(this)) + 1; i < siblings.size(); ++i) {
        auto* w = qobject_cast<QWidget*>(siblings[i]);
        if (!w || !w->isVisible()) continue;
        if (auto* menu = qobject_cast<TarvexMenu*>(w); menu && !menu->isClosing()) return false;
        // Compares the class name with its namespace, as the meta-object reports it, so renaming
        // or moving that class must change this string too.
        if (w->inherits("tarvex::TarvexDialogRoute")) return false;
    }
    return true;
}

// Installed on both the application and the overlay, so it sees the events of every object and
// each branch has to check what it is watching. An overlay resize passes twice, the second time
// with the same geometry.
bool TarvexMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && !_closing && isVisible() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Only the menu on top closes; a window of its own (a dialog) keeps its Escape.
        auto* target = qobject_cast<QWidget*>(watched);
        // Qt delivers a key press to the native window object before the focused widget; that
        // object is no QWidget, so the cast gives null and the press is left to go on.
        if (target && target->window() == window() && isTopMenu()) {
            dismiss();
            return true;
        }
    }
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // The anchor stays as it was; place flips and clamps the panel again for the new size.
        relayout(false);
    }
    return false;
}

// Returns null if the context has no overlay. The overlay owns the menu, which deletes itself
// after closing, so the pointer must not be used past the closed signal.
TarvexMenu* showTarvexMenu(const QPointF& anchor, TarvexMenuBuilder builder, QWidget* context) {
    QWidget* overlay = overlayOf(context);
    if (!overlay) return nullptr;
    return new TarvexMenu(overlay, anchor, std::move(builder));
}

// Lets a widget inside a menu, such as one made by a custom entry, close it without holding a
// pointer. The nearest menu among the widget and its parents is dismissed; with none, nothing
// happens.
void TarvexMenuScope::dismiss(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* menu = qobject_cast<TarvexMenu*>(const_cast<QWidget*>(w))) {
            menu->dismiss();
            return;
        }
    }
}

}  // namespace tarvex

#include "moc_tarvex_menu.cpp"
