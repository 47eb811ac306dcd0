/*
 * Applies two scales to live widgets: the window zoom held by KitScale and the extra scale of a
 * side panel. UiScale and PanelScale follow a preference and their widget's size, and cap the
 * scale by the room there is; ZoomedMetrics then rewrites sizes, margins and spacings whenever the
 * zoom changes or a widget is polished. What was written is kept in dynamic properties on each
 * widget or layout, next to its value at scale 1, so each change starts from that value and
 * rounding does not build up. A value set by other code in the meantime is noticed because it no
 * longer equals the one written.
 */
#include "tarvex_ui_scale.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "app/providers/shell/display_scale_provider.h"
#include "theme/kit_scale.h"
#include "theme/text_style.h"

namespace tarvex {

namespace {

// The logical room a zoom above 1 has to leave in the area; effectiveUiScale() lowers the zoom
// until both sides have it.
constexpr double kMinZoomedWidth = 410;
constexpr double kMinZoomedHeight = 470;
constexpr char kUiScaleProperty[] = "tarvexUiScale";
constexpr char kPanelScaleProperty[] = "tarvexPanelScale";
// A panel widget's sizes at panel scale 1 and zoom 1. A property that is not set means that side
// or font is not managed by PanelScale.
constexpr char kBaseWidth[] = "tarvexPanelBaseWidth";
constexpr char kBaseHeight[] = "tarvexPanelBaseHeight";
constexpr char kBaseFontPx[] = "tarvexPanelBaseFontPx";
// The size a widget's own font has at zoom 1, in pixels or points as the font was set.
constexpr char kZoomBasePx[] = "tarvexZoomBasePx";
// At most one of the pixel and point properties is set at a time; the other is cleared when a font
// is noted.
constexpr char kZoomBasePt[] = "tarvexZoomBasePt";
constexpr char kZoomRecord[] = "tarvexZoomRecord";

// The live zoomed areas, newest last.
std::vector<UiScale*>& zoomAreas() {
    // Holds plain pointers: UiScale adds itself when constructed and must take itself out when
    // destroyed.
    static std::vector<UiScale*> areas;
    return areas;
}

}  // namespace

// What the zoom applied to one widget or layout: per metric its value at zoom 1 and the value
// written. Widgets: minimum width and height, maximum width and height, margins (left, top,
// right, bottom). Layouts: margins, horizontal and vertical spacing.
struct ZoomRecord {
    std::array<double, 8> base{};
    // Compared with the widget's present value to tell whether other code has changed it since.
    std::array<int, 8> applied{};
    // While false, the slot's base and applied values are stale and must not be used.
    std::array<bool, 8> known{};
    // A layout's fixed spacers (`addSpacing`), by item.
    struct Spacer {
        // Serves only to recognise the item by address; it is never dereferenced through this
        // pointer, so it may outlive the spacer.
        const QSpacerItem* item;
        QSizeF base;
        QSize applied;
    };
    std::vector<Spacer> spacers;
};

}  // namespace tarvex

// Lets a record travel in a QVariant, and so in a dynamic property. It has to stand outside the
// namespace and before the first use in a QVariant.
Q_DECLARE_METATYPE(tarvex::ZoomRecord)

namespace tarvex {

namespace {

// Indexes into the arrays of a ZoomRecord. Each set of four margins must stay consecutive in the
// order left, top, right, bottom, because followMargins() counts up from the first.
enum WidgetSlot { minW, minH, maxW, maxH, marginL, marginT, marginR, marginB };
enum LayoutSlot { layoutL, layoutT, layoutR, layoutB, spacingH, spacingV };

bool hasRecord(const QObject* o) {
    return o->property(kZoomRecord).isValid();
}

// Returns a copy: changes to it count only after storeRecord().
ZoomRecord recordOf(const QObject* o) {
    const QVariant v = o->property(kZoomRecord);
    return v.isValid() ? v.value<ZoomRecord>() : ZoomRecord{};
}

void storeRecord(QObject* o, const ZoomRecord& r) {
    o->setProperty(kZoomRecord, QVariant::fromValue(r));
}

// The value of one metric at `zoom`: from its value at zoom 1 when it still holds what was written
// last, else from `current` taken as the value at zoom 1. Free maximums and unset spacings (-1)
// are left alone.
int follow(ZoomRecord& r, int slot, int current, double zoom) {
    // QWIDGETSIZE_MAX is Qt's value for no maximum; scaling it would turn a free side into a
    // limited one.
    if (current < 0 || current >= QWIDGETSIZE_MAX) {
        r.known[slot] = false;
        return current;
    }
    // With base 10, zoom 1.25 writes 13. At zoom 1.5 the 13 is recognised and 10 gives 15, where
    // scaling 13 would give 20. Had other code set 20 in between, 20 would become the base and
    // give 30.
    const double base = r.known[slot] && r.applied[slot] == current ? r.base[slot] : current;
    // Stays below QWIDGETSIZE_MAX, so a large scaled maximum does not turn into no maximum.
    const int target = static_cast<int>(std::clamp<long>(std::lround(base * zoom), 0, QWIDGETSIZE_MAX - 1));
    r.base[slot] = base;
    r.applied[slot] = target;
    r.known[slot] = true;
    return target;
}

QMargins followMargins(ZoomRecord& r, int first, const QMargins& m, double zoom) {
    return {follow(r, first, m.left(), zoom), follow(r, first + 1, m.top(), zoom),
            follow(r, first + 2, m.right(), zoom), follow(r, first + 3, m.bottom(), zoom)};
}

// A widget's own size is left to Qt on a window and where its layout fixes it.
bool ownsSize(const QWidget* w) {
    if (w->isWindow()) return false;
    // Other constraints, such as SetFixedSize, make the layout write the widget's minimum or
    // maximum itself, and scaling those would work against it.
    const QLayout* layout = w->layout();
    return !layout || layout->sizeConstraint() == QLayout::SetDefaultConstraint ||
           layout->sizeConstraint() == QLayout::SetNoConstraint;
}

int scaledSide(double base, double zoom) {
    return static_cast<int>(std::lround(base * zoom));
}

// The spacers of `layout` at `zoom`; true when one changed.
bool syncSpacers(QLayout* layout, ZoomRecord& r, double zoom) {
    // Built anew on each pass, so spacers no longer in the layout drop out of the record.
    std::vector<ZoomRecord::Spacer> next;
    bool changed = false;
    for (int i = 0; i < layout->count(); ++i) {
        QSpacerItem* spacer = layout->itemAt(i)->spacerItem();
        if (!spacer) continue;
        const QSize current = spacer->sizeHint();
        QSizeF base = current;
        for (const ZoomRecord::Spacer& known : r.spacers) {
            // The size is compared as well as the address, so a spacer resized by other code, or a
            // new one at a reused address, normally starts from its present size.
            if (known.item == spacer && known.applied == current) base = known.base;
        }
        const QSize target(scaledSide(base.width(), zoom), scaledSide(base.height(), zoom));
        if (target != current) {
            const QSizePolicy policy = spacer->sizePolicy();
            // changeSize() falls back to default policies when none are passed, so the present
            // ones are handed back. The layout notices the new size only once invalidated, which
            // the caller does on a true result.
            spacer->changeSize(target.width(), target.height(), policy.horizontalPolicy(),
                               policy.verticalPolicy());
            changed = true;
        }
        next.push_back({spacer, base, target});
    }
    r.spacers = std::move(next);
    return changed;
}

void syncLayout(QLayout* layout, double zoom) {
    // Nested layouts first: a spacing they leave unset is read from the layout holding them.
    for (int i = 0; i < layout->count(); ++i) {
        if (QLayout* child = layout->itemAt(i)->layout()) syncLayout(child, zoom);
    }
    // At zoom 1 a layout never scaled needs nothing and gets no record. One that has a record goes
    // on, since it may have to return to its original values.
    if (zoom == 1 && !hasRecord(layout)) return;
    ZoomRecord r = recordOf(layout);
    if (syncSpacers(layout, r, zoom)) layout->invalidate();
    const QMargins margins = layout->contentsMargins();
    const QMargins nextMargins = followMargins(r, layoutL, margins, zoom);
    if (nextMargins != margins) layout->setContentsMargins(nextMargins);
    // A box layout has a single spacing, kept in the horizontal slot; grids and forms use both
    // slots.
    if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
        const int spacing = box->spacing();
        const int next = follow(r, spacingH, spacing, zoom);
        if (next != spacing) box->setSpacing(next);
    } else if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        const int h = grid->horizontalSpacing(), v = grid->verticalSpacing();
        const int nextH = follow(r, spacingH, h, zoom), nextV = follow(r, spacingV, v, zoom);
        if (nextH != h) grid->setHorizontalSpacing(nextH);
        if (nextV != v) grid->setVerticalSpacing(nextV);
    } else if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        const int h = form->horizontalSpacing(), v = form->verticalSpacing();
        const int nextH = follow(r, spacingH, h, zoom), nextV = follow(r, spacingV, v, zoom);
        if (nextH != h) form->setHorizontalSpacing(nextH);
        if (nextV != v) form->setVerticalSpacing(nextV);
    }
    storeRecord(layout, r);
}

void syncWidget(QWidget* w, double zoom) {
    // Done before the early return below, because a panel's own scale can change the font even at
    // zoom 1.
    if (w->property(kBaseFontPx).isValid()) PanelScale::applyFont(w);
    if (zoom == 1 && !hasRecord(w)) return;
    ZoomRecord r = recordOf(w);
    if (ownsSize(w)) {
        const QSize min = w->minimumSize(), max = w->maximumSize();
        const QSize nextMin(follow(r, minW, min.width(), zoom), follow(r, minH, min.height(), zoom));
        const QSize nextMax(follow(r, maxW, max.width(), zoom), follow(r, maxH, max.height(), zoom));
        if (nextMin != min || nextMax != max) {
            // In this order no step has a minimum above the maximum.
            w->setMinimumSize(0, 0);
            w->setMaximumSize(nextMax);
            w->setMinimumSize(nextMin);
        }
    }
    const QMargins margins = w->contentsMargins();
    const QMargins nextMargins = followMargins(r, marginL, margins, zoom);
    if (nextMargins != margins) w->setContentsMargins(nextMargins);
    storeRecord(w, r);
}

// Covers the widget and its layout with the nested layouts, but not its child widgets: each of
// those comes through its own polish or through rescaleAll().
void syncAll(QWidget* w, double zoom) {
    syncWidget(w, zoom);
    if (QLayout* layout = w->layout()) syncLayout(layout, zoom);
}

}  // namespace

ZoomedMetrics::ZoomedMetrics() {
    connect(&KitScale::instance(), &KitScale::changed, this, [this] { rescaleAll(); });
}

// The object is created once and never deleted, so the reference stays valid. The filter goes in
// at the first call that finds an application; until then each call tries again.
ZoomedMetrics& ZoomedMetrics::instance() {
    static ZoomedMetrics* metrics = new ZoomedMetrics();
    static bool filtering = false;
    if (!filtering) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->installEventFilter(metrics);
            filtering = true;
        }
    }
    return *metrics;
}

// Inside an area the zoom applies. Elsewhere in a window that has an area it does not, and in a
// window without one, such as a separate dialog, it does. A widget without a parent counts as a
// window of its own.
bool ZoomedMetrics::applies(const QWidget* widget) {
    if (!widget) return false;
    const auto& areas = zoomAreas();
    for (const UiScale* scale : areas) {
        const QWidget* area = scale->area();
        if (area && (area == widget || area->isAncestorOf(widget))) return true;
    }
    for (const UiScale* scale : areas) {
        const QWidget* area = scale->area();
        if (area && area->window() == widget->window()) return false;
    }
    return true;
}

double ZoomedMetrics::zoomOf(const QWidget* widget) {
    return applies(widget) ? KitScale::factor() : 1.0;
}

bool ZoomedMetrics::eventFilter(QObject* watched, QEvent* event) {
    // Polish comes before a widget is first shown, so it is at the zoom by the time it appears.
    if (event->type() == QEvent::Polish && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (applies(w)) syncAll(w, KitScale::factor());
    }
    return QObject::eventFilter(watched, event);
}

void ZoomedMetrics::rescaleAll() {
    const double zoom = KitScale::factor();
    for (QWidget* w : QApplication::allWidgets()) {
        // Widgets not polished yet come to the zoom when they are.
        if (!w->testAttribute(Qt::WA_WState_Polished) || !applies(w)) continue;
        syncAll(w, zoom);
        // Size hints the kit derives from the zoom are asked for again, and drawings made again.
        w->updateGeometry();
        w->update();
    }
}

namespace {

// Forgets what was applied to `metrics` of `widget`, so that the values about to be set count as
// new values at zoom 1, and brings the widget to the zoom once they are set.
template <typename Set>
void setAtZoomOne(QWidget* widget, std::initializer_list<int> metrics, Set set) {
    // Makes sure the singleton is there to follow later zoom changes, even if nothing has asked
    // for it yet.
    ZoomedMetrics::instance();
    ZoomRecord r = recordOf(widget);
    // Say base 10 was written as 15 at zoom 1.5 and the caller now sets 15 as a zoom 1 value.
    // Without this, follow() would take the 15 for its own and stay at base 10 instead of going to
    // 23.
    for (int slot : metrics) r.known[slot] = false;
    set();
    storeRecord(widget, r);
    // A widget not polished yet keeps the zoom 1 value until its Polish event.
    if (widget->testAttribute(Qt::WA_WState_Polished) && ZoomedMetrics::applies(widget))
        syncWidget(widget, KitScale::factor());
}

// Records values just set as measured at the kit's zoom.
void recordMeasured(QWidget* widget, std::initializer_list<std::pair<int, int>> values) {
    ZoomedMetrics::instance();
    ZoomRecord r = recordOf(widget);
    const double zoom = KitScale::factor();
    for (const auto& [slot, value] : values) {
        // A height of 30 measured at zoom 1.5 is kept as 20 and becomes 40 at zoom 2. The base is
        // a double, so the fraction of 31 / 1.5 is not lost.
        r.base[slot] = value / zoom;
        r.applied[slot] = value;
        r.known[slot] = true;
    }
    storeRecord(widget, r);
}

int rounded(double v) {
    return static_cast<int>(std::lround(v));
}

}  // namespace

// Takes sizes at zoom 1; a negative side is left as it is. A fixed side is an equal minimum and
// maximum, so both slots are reset.
void ZoomedMetrics::setFixedSize(QWidget* widget, double width, double height) {
    if (width >= 0) setAtZoomOne(widget, {minW, maxW}, [&] { widget->setFixedWidth(rounded(width)); });
    if (height >= 0) setAtZoomOne(widget, {minH, maxH}, [&] { widget->setFixedHeight(rounded(height)); });
}

void ZoomedMetrics::setContentsMargins(QWidget* widget, const QMargins& margins) {
    setAtZoomOne(widget, {marginL, marginT, marginR, marginB}, [&] { widget->setContentsMargins(margins); });
}

// Takes sizes that already include the zoom, for instance from font metrics; passing them to
// setFixedSize() would scale them twice.
void ZoomedMetrics::setMeasuredFixedSize(QWidget* widget, int width, int height) {
    if (width >= 0) {
        widget->setFixedWidth(width);
        recordMeasured(widget, {{minW, width}, {maxW, width}});
    }
    if (height >= 0) {
        widget->setFixedHeight(height);
        recordMeasured(widget, {{minH, height}, {maxH, height}});
    }
}

void ZoomedMetrics::setMeasuredMinimumWidth(QWidget* widget, int width) {
    widget->setMinimumWidth(width);
    recordMeasured(widget, {{minW, width}});
}

void ZoomedMetrics::setMeasuredMinimumHeight(QWidget* widget, int height) {
    widget->setMinimumHeight(height);
    recordMeasured(widget, {{minH, height}});
}

void ZoomedMetrics::setMeasuredMaximumHeight(QWidget* widget, int height) {
    widget->setMaximumHeight(height);
    recordMeasured(widget, {{maxH, height}});
}

// With 615 x 940 available, the fit is min(615 / 410, 940 / 470) = 1.5, so a request of 2 becomes
// 1.5. Too small an area gives 1, never less, while requests up to 1 and areas without a size
// return the request unchanged.
double effectiveUiScale(QSizeF available, double requested) {
    if (requested <= 1 || available.width() <= 0 || available.height() <= 0) return requested;
    const double fit = std::min(available.width() / kMinZoomedWidth, available.height() / kMinZoomedHeight);
    return std::min(requested, std::max(1.0, fit));
}

double chatTextScaleFactor(double preference) {
    return std::fabs(preference - 1) < 0.001 ? 1.0 : preference;
}

// Does not call apply(): the derived constructors do so as their last step, once their own members
// are set.
ScaleFollower::ScaleFollower(ScaleNotifier& preference, QWidget* widget, const char* property)
    : QObject(widget), _preference(preference), _widget(widget) {
    widget->setProperty(property, QVariant::fromValue(static_cast<QObject*>(this)));
    widget->installEventFilter(this);
    connect(&preference, &StateHolder::changed, this, [this] { apply(); });
}

// Starts at the widget itself, so the innermost scale around it wins.
QObject* ScaleFollower::nearest(const QWidget* widget, const char* property) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* follower = w->property(property).value<QObject*>()) return follower;
    }
    return nullptr;
}

// The cap depends on the room available, so every resize of the followed widget settles the scale
// again.
bool ScaleFollower::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _widget && event->type() == QEvent::Resize) apply();
    return QObject::eventFilter(watched, event);
}

UiScale::UiScale(ScaleNotifier& zoom, QWidget* area) : ScaleFollower(zoom, area, kUiScaleProperty) {
    ZoomedMetrics::instance();
    // Registered before apply(), so that ZoomedMetrics::applies() already knows the area when the
    // factor changes.
    zoomAreas().push_back(this);
    // Fonts are mostly set before a widget joins the area, so every explicit font is noted.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    apply();
}

UiScale::~UiScale() {
    // applies() dereferences every entry, so a destroyed scale must not stay in the list.
    std::erase(zoomAreas(), this);
}

bool UiScale::eventFilter(QObject* watched, QEvent* event) {
    // Fonts written by rescaleFonts() are skipped, because noting their rounded sizes would
    // replace the exact base.
    if (event->type() == QEvent::FontChange && !_rescaling && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->testAttribute(Qt::WA_SetFont)) {
            // A font set now was sized for the zoom in force now.
            const QFont f = widget->font();
            const double zoom = KitScale::factor();
            // An 18 px font set at zoom 1.5 is noted as 12. A font set in points reports a pixel
            // size of -1 and goes to the other property; an invalid QVariant removes the one that
            // does not apply.
            widget->setProperty(kZoomBasePx, f.pixelSize() > 0 ? QVariant(f.pixelSize() / zoom) : QVariant());
            widget->setProperty(kZoomBasePt,
                                f.pixelSize() > 0 ? QVariant() : QVariant(f.pointSizeF() / zoom));
        }
    }
    return ScaleFollower::eventFilter(watched, event);
}

// `before` is the zoom the present sizes were made for, needed for fonts with no noted base: 15 px
// at 1.25 counts as 12 and becomes 18 at 1.5. Only the area's descendants are visited, not the
// area widget itself.
void UiScale::rescaleFonts(double before) {
    if (!_widget) return;
    const double after = KitScale::factor();
    _rescaling = true;
    for (QWidget* w : _widget->findChildren<QWidget*>()) {
        if (!w->testAttribute(Qt::WA_SetFont)) continue;  // inherits a font rescaled above it
        if (w->property(kBaseFontPx).isValid()) {
            // A side panel's own font starts from its size at scale 1.
            PanelScale::applyFont(w);
            continue;
        }
        QFont f = w->font();
        if (f.pixelSize() > 0) {
            const QVariant base = w->property(kZoomBasePx);
            const double logical = base.isValid() ? base.toDouble() : f.pixelSize() / before;
            // Qt accepts only sizes above zero, so a small font stops at 1.
            f.setPixelSize(std::max(1, static_cast<int>(std::lround(logical * after))));
        } else {
            const QVariant base = w->property(kZoomBasePt);
            const double logical = base.isValid() ? base.toDouble() : f.pointSizeF() / before;
            f.setPointSizeF(std::max(1.0, logical * after));
        }
        w->setFont(f);
        w->updateGeometry();
    }
    _rescaling = false;
}

const UiScale* UiScale::maybeOf(const QWidget* widget) {
    return qobject_cast<UiScale*>(nearest(widget, kUiScaleProperty));
}

void UiScale::apply() {
    if (!_widget) return;
    const double requested = _preference.state();
    // A window not laid out yet has no size; the zoom is settled at its first resize.
    const UiScaleInfo next{requested, effectiveUiScale(QSizeF(_widget->size()), requested)};
    // Read before setFactor() overwrites it; rescaleFonts() needs the old zoom.
    const double before = KitScale::factor();
    KitScale::instance().setFactor(next.effectiveScale);
    if (KitScale::factor() != before) rescaleFonts(before);
    // Most resizes change nothing and end here without a signal. Listeners are told only after the
    // fonts have been brought to the new zoom.
    if (next == _info) return;
    _info = next;
    emit changed();
}

// Preference 1.5 with 600 available and a minimum of 500 gives 1.2. With a minimum of 700 the cap
// would be 0.86 and is held at 1, so a shortage of height never shrinks a panel below normal. A
// preference below 1 passes through, and a minimum of 0 means no cap.
double effectivePanelScale(double preference, double availableHeight, double minimumHeight) {
    if (std::fabs(preference - 1) < 0.001) return 1.0;
    double s = preference;
    if (minimumHeight > 0 && availableHeight > 0)
        s = std::min(preference, std::max(1.0, availableHeight / minimumHeight));
    return std::fabs(s - 1) < 0.001 ? 1.0 : s;
}

PanelScale::PanelScale(ScaleNotifier& preference, QWidget* panel, double minimumHeight)
    : ScaleFollower(preference, panel, kPanelScaleProperty), _minimumHeight(minimumHeight) {
    apply();
}

double PanelScale::panelOf(const QWidget* widget) {
    auto* scale = qobject_cast<PanelScale*>(nearest(widget, kPanelScaleProperty));
    return scale ? scale->_factor : 1.0;
}

// The two scales multiply: panel 1.2 under zoom 1.25 gives 1.5. Outside a panel or an area that
// part is 1.
double PanelScale::of(const QWidget* widget) {
    return panelOf(widget) * ZoomedMetrics::zoomOf(widget);
}

int PanelScale::ipx(const QWidget* widget, double logical) {
    return static_cast<int>(std::lround(px(widget, logical)));
}

// A negative side is no longer managed and its property is removed. The factor is that of the
// panel the widget sits in at the time of the call.
void PanelScale::setFixedSize(QWidget* widget, double width, double height) {
    widget->setProperty(kBaseWidth, width >= 0 ? QVariant(width) : QVariant());
    widget->setProperty(kBaseHeight, height >= 0 ? QVariant(height) : QVariant());
    applyTo(widget, panelOf(widget));
}

QFont PanelScale::font(const QWidget* widget, const TextStyle& style) {
    return style.withSize(style.size * of(widget)).font(1.0);
}

void PanelScale::setFont(QWidget* widget, const TextStyle& style) {
    const QFont base = style.font(1.0);
    widget->setFont(base);
    // Once this is set, rescaleFonts() leaves the font to applyFont() and ignores the size UiScale
    // may have noted for it.
    widget->setProperty(kBaseFontPx, base.pixelSize());
    applyFont(widget);
}

void PanelScale::applyFont(QWidget* widget) {
    const QVariant px = widget->property(kBaseFontPx);
    if (!px.isValid()) return;
    // Computed from the size at scale 1 and not from the present one: base 14 at a total of 1.5
    // gives 21 however often the scale has changed.
    const int size = std::max(1, static_cast<int>(std::lround(px.toDouble() * of(widget))));
    if (widget->font().pixelSize() == size) return;
    QFont f = widget->font();
    f.setPixelSize(size);
    widget->setFont(f);
}

// Returns the widget's area in the painter's new units: 300 px at scale 1.5 are 200 units, so
// drawing code can use unscaled numbers.
QRectF PanelScale::scalePainter(QPainter& painter, const QWidget* widget) {
    const double s = of(widget);
    painter.scale(s, s);
    return QRectF(0, 0, widget->width() / s, widget->height() / s);
}

// For use after scalePainter(), which already enlarges the text; font() would count the scale
// twice.
QFont PanelScale::paintFont(const TextStyle& style) {
    return style.font(1.0);
}

// Multiplies by the panel factor only, as ZoomedMetrics adds the zoom: base 40 at 1.2 is passed on
// as 48 and becomes 60 at zoom 1.25.
void PanelScale::applyTo(QWidget* widget, double factor) {
    const QVariant width = widget->property(kBaseWidth);
    const QVariant height = widget->property(kBaseHeight);
    // The window zoom comes on top of the panel's scale.
    ZoomedMetrics::setFixedSize(widget, width.isValid() ? width.toDouble() * factor : -1,
                                height.isValid() ? height.toDouble() * factor : -1);
    applyFont(widget);
}

void PanelScale::apply() {
    if (!_widget) return;
    const double next = effectivePanelScale(_preference.state(), _widget->height(), _minimumHeight);
    // Ends the resizes that leave the factor as it is, including one caused by applyTo() on the
    // panel itself.
    if (std::fabs(next - _factor) < 1e-9) return;
    // Stored before the widgets are visited, since applyFont() reads it back through panelOf().
    _factor = next;
    applyTo(_widget, _factor);
    for (QWidget* child : _widget->findChildren<QWidget*>()) {
        applyTo(child, _factor);
        child->updateGeometry();
        child->update();
    }
    _widget->update();
    emit changed();
}

}  // namespace tarvex

#include "moc_tarvex_ui_scale.cpp"
