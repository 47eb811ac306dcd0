// Screen annotation: the stroke history and the eraser, the canvas's pointer rules and the
// painter's dashes, and the overlay with its window steps, keys, toolbar and title-bar toggle.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "ui/screen_share/annotation_canvas.h"
#include "ui/screen_share/annotation_controller.h"
#include "ui/screen_share/annotation_overlay.h"

namespace tarvex {
namespace annotation_test {

// Builds a two-point stroke with fixed colour, width and style, so strokes made here differ only
// in their points and tool, and comparing lists of them shows which ones survived and in what
// order.
Stroke line(QPointF a, QPointF b, AnnotationTool tool = AnnotationTool::line) {
    return Stroke{tool, {a, b}, 0xFF22C55E, 4, LineStyle::solid};
}

// The history is one list plus a cursor: strokes before the cursor are visible, those after it can
// be redone. The signal spy counts notifications, so each no-op has to leave the count alone.
TEST(AnnotationController, HistoryMovesTheCursorAndOnlyChangesNotify) {
    AnnotationController c;
    QSignalSpy changes(&c, &AnnotationController::changed);
    c.undo();
    c.redo();
    c.clear();
    // These three calls set the values a new controller already holds, so they must be recognised
    // as no change.
    c.setColor(AnnotationController::kInitialColor);
    c.setTool(AnnotationTool::freehand);
    c.setStyle(LineStyle::solid);
    EXPECT_EQ(changes.count(), 0) << "nothing changed, nobody is told";

    const Stroke a = line({0, 0}, {10, 0}), b = line({0, 5}, {10, 5}), d = line({0, 9}, {10, 9});
    c.commitStroke(a);
    c.commitStroke(b);
    c.commitStroke(d);
    // Two undos move the cursor from 3 to 1. The next commit cuts the list there, dropping `b` and
    // `d`, then appends, which gives two strokes and a cursor of 2.
    c.undo();
    c.undo();
    EXPECT_TRUE(c.canRedo());
    const Stroke fresh = line({50, 50}, {60, 60});
    c.commitStroke(fresh);
    EXPECT_EQ(c.strokes(), (QList<Stroke>{a, fresh})) << "a new stroke drops the redo tail";
    EXPECT_EQ(c.cursor(), 2);
    EXPECT_FALSE(c.canRedo());

    // The cursor is now 0 while both strokes are still in the list. Clearing must look at the
    // whole list, not just the visible part, or it would do nothing here.
    c.undo();
    c.undo();
    EXPECT_FALSE(c.canUndo());
    changes.clear();
    c.clear();
    EXPECT_TRUE(c.strokes().isEmpty()) << "clear takes the undone strokes too";
    EXPECT_EQ(changes.count(), 1);
    // NaN compares unequal to every number, itself included, so a check against the current width
    // cannot filter it out.
    c.setWidth(qQNaN());
    EXPECT_EQ(changes.count(), 2) << "a NaN width always counts as a change";
}

TEST(AnnotationController, EraserRemovesEveryVisibleHitOnceAndKeepsTheRedoTail) {
    AnnotationController c;
    const Stroke crossingA = line({0, 0}, {100, 100}), crossingB = line({100, 0}, {0, 100});
    // `tail` runs straight down x = 50, so it passes through (50, 50) like the two diagonals; only
    // being undone protects it from the eraser.
    const Stroke far = line({300, 300}, {310, 300}), tail = line({50, 0}, {50, 100});
    for (const Stroke& s : {far, crossingA, crossingB, tail}) c.commitStroke(s);
    c.undo();  // `tail` is the redo tail, and it crosses the point too
    QSignalSpy changes(&c, &AnnotationController::changed);

    // The cursor stands at 3 of 4 strokes. Removing the two diagonals has to lower it by two as
    // well, to 1; otherwise `tail` would slide into the visible part without a redo.
    EXPECT_TRUE(c.eraseAt({50, 50}, 5));
    EXPECT_EQ(changes.count(), 1) << "one notification for both strokes";
    EXPECT_EQ(c.visibleStrokes(), QList<Stroke>{far});
    EXPECT_EQ(c.strokes(), (QList<Stroke>{far, tail}));
    c.redo();
    EXPECT_EQ(c.visibleStrokes(), (QList<Stroke>{far, tail})) << "redo brings back what it would have";

    // The count of 2 is the erase and the redo above; the miss adds nothing.
    EXPECT_FALSE(c.eraseAt({1000, 1000}, 5));
    EXPECT_EQ(changes.count(), 2) << "a miss notifies nobody";
    AnnotationController empty;
    EXPECT_FALSE(empty.eraseAt({0, 0}, 100));
}

TEST(AnnotationController, HitTestUsesThePointsAndTheSegmentOfTwoPointStrokes) {
    struct Case {
        const char* what;
        QList<QPointF> points;
        QPointF probe;
        double radius;
        bool hit;
    };
    // The limit is inclusive: (13, 14) is exactly 5 from (10, 10) and hits, while (14, 14) is
    // about 5.66 away and misses. With two points the distance to the segment counts, so (50, 4)
    // hits although both ends are 50 away. With three, only the points count: (25, 0) lies on the
    // drawn line but is 25 from the nearest point.
    const Case kCases[] = {
        {"zero-length line within the radius", {{10, 10}, {10, 10}}, {13, 14}, 5, true},
        {"zero-length line just outside", {{10, 10}, {10, 10}}, {14, 14}, 5, false},
        {"on the radius counts", {{0, 0}, {0, 0}}, {3, 4}, 5, true},
        {"two-point stroke along its segment", {{0, 0}, {100, 0}}, {50, 4}, 5, true},
        {"two-point stroke beyond its end", {{0, 0}, {100, 0}}, {108, 0}, 5, false},
        {"three-point stroke between its points", {{0, 0}, {50, 0}, {100, 0}}, {25, 0}, 5, false},
        {"three-point stroke near a point", {{0, 0}, {50, 0}, {100, 0}}, {52, 2}, 5, true},
    };
    for (const Case& c : kCases) {
        // The stroke's width does not widen the hit area: at width 2, adding half of it would make
        // the limit 6, and the probe at 5.66 would wrongly hit.
        const Stroke s{AnnotationTool::freehand, c.points, 0xFF000000, 2, LineStyle::solid};
        EXPECT_EQ(AnnotationController::strokeIntersects(s, c.probe, c.radius), c.hit) << c.what;
    }
}

TEST(AnnotationCanvas, PointerTurnsIntoStrokesByTheTool) {
    AnnotationController c;
    AnnotationCanvas canvas(&c);
    canvas.resize(400, 300);
    canvas.show();

    // Press and release at one spot with the default freehand tool. The canvas adds a second point
    // half a pixel away, so the stroke has some length to draw.
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(20, 30));
    ASSERT_EQ(c.strokes().size(), 1);
    EXPECT_EQ(c.strokes().at(0).points, (QList<QPointF>{{20, 30}, {20.5, 30.5}})) << "a click is a dot";

    c.setTool(AnnotationTool::arrow);
    c.setColor(0xFF3B82F6);
    // Press, move and release are sent separately so the live stroke can be checked before the
    // release commits it.
    QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&canvas, QPoint(60, 40));
    ASSERT_TRUE(canvas.liveStroke().has_value()) << "the arrow shows while it is drawn";
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(100, 80));
    ASSERT_EQ(c.strokes().size(), 2);
    const Stroke arrow = c.strokes().at(1);
    EXPECT_EQ(arrow.tool, AnnotationTool::arrow);
    EXPECT_EQ(arrow.color, 0xFF3B82F6u);
    EXPECT_EQ(arrow.points.first(), QPointF(10, 10));
    // After the release the stroke belongs to the controller alone, so it is not painted a second
    // time as the live one.
    EXPECT_FALSE(canvas.liveStroke().has_value());

    c.setTool(AnnotationTool::eraser);
    QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(300, 250));
    EXPECT_EQ(c.strokes().size(), 2) << "nothing near the press";
    // At the default width of 4 the eraser radius is 16. (18, 42) is about 12 from the dot, so it
    // is erased, but about 20 from the line between the arrow's press and release points, so the
    // arrow stays.
    QTest::mouseMove(&canvas, QPoint(18, 42));
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(18, 42));
    ASSERT_EQ(c.strokes().size(), 1) << "dragging the eraser erased the dot and committed nothing";
    EXPECT_EQ(c.strokes().at(0).tool, AnnotationTool::arrow);
}

TEST(AnnotationCanvas, EraserRadiusFollowsTheWidthWithinItsBounds) {
    // The radius is four times the width, held between 12 and 60: 1 would give 4 and is raised to
    // 12, 5 gives 20, and 24 would give 96 and is cut to 60. Widths 3 and 15 land exactly on the
    // bounds.
    const std::pair<double, double> kCases[] = {{1, 12}, {3, 12}, {5, 20}, {15, 60}, {24, 60}};
    for (const auto& [width, radius] : kCases)
        EXPECT_EQ(AnnotationCanvas::eraserRadius(width), radius) << width;
}

// Counts the separate dashes of a path: each begins with a move, while the lines that continue it
// are not counted.
int pieces(const QPainterPath& path) {
    int n = 0;
    for (int i = 0; i < path.elementCount(); ++i) n += path.elementAt(i).isMoveTo() ? 1 : 0;
    return n;
}

TEST(AnnotationPainter, DashesAndDotsFollowTheirLengths) {
    // A dash and its gap take 16, so over a length of 100 dashes start at 0, 16, 32, 48, 64, 80
    // and 96: seven, the last cut short at 100.
    const QList<QPointF> hundred{{0, 0}, {100, 0}};
    // dashed: 10 on, 6 off whatever the width; dotted: the width on, twice off
    EXPECT_EQ(pieces(annotationStyledPath(hundred, LineStyle::dashed, 10)), 7);
    // At width 10 a dot and its gap take 30, so dots start at 0, 30, 60 and 90, and the last ends
    // exactly at the end of the line.
    EXPECT_EQ(pieces(annotationStyledPath(hundred, LineStyle::dotted, 10)), 4);
    EXPECT_EQ(annotationStyledPath(hundred, LineStyle::dotted, 10).pointAtPercent(1).x(), 100);
    const QList<QPointF> bend{{0, 0}, {30, 0}, {30, 30}};
    // The pattern runs on across the corner over a total length of 60. The last dash covers 48 to
    // 58, which is on the vertical leg, so it ends at x = 30.
    const QPainterPath dashedBend = annotationStyledPath(bend, LineStyle::dashed, 2);
    EXPECT_TRUE(dashedBend.elementAt(dashedBend.elementCount() - 1).x == 30)
        << "the dashes follow the corner";
    // With no length to walk along, there is no dash at all; this is why the dashed case below
    // paints nothing while the solid one paints a dot.
    EXPECT_EQ(pieces(annotationStyledPath({{5, 5}, {5, 5}}, LineStyle::dashed, 4)), 0);

    struct Case {
        const char* what;
        Stroke stroke;
        bool painted;
    };
    const Case kCases[] = {
        {"solid zero-length line is a dot",
         Stroke{AnnotationTool::line, {{20, 20}, {20, 20}}, 0xFFFF0000, 8, LineStyle::solid}, true},
        {"dashed zero-length line draws nothing",
         Stroke{AnnotationTool::line, {{20, 20}, {20, 20}}, 0xFFFF0000, 8, LineStyle::dashed}, false},
        {"a freehand click is a dot",
         Stroke{AnnotationTool::freehand, {{20, 20}, {20.5, 20.5}}, 0xFFFF0000, 8, LineStyle::solid}, true},
    };
    for (const Case& c : kCases) {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so without this fill the alpha check could pass
        // or fail on leftover memory.
        image.fill(Qt::transparent);
        QPainter p(&image);
        paintAnnotationStrokes(p, {c.stroke}, std::nullopt);
        // Painting is finished before the pixels are read.
        p.end();
        // Asking for more than half opacity keeps a faint antialiased edge from counting as
        // painted.
        EXPECT_EQ(qAlpha(image.pixel(20, 20)) > 128, c.painted) << c.what;
    }

    // An arrow's head is at least 12 long: its fill reaches back from the tip along the shaft.
    QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintAnnotationStroke(
        p, Stroke{AnnotationTool::arrow, {{10, 20}, {90, 20}}, 0xFF0000FF, 1, LineStyle::dotted});
    p.end();
    // (84, 22) is 6 behind the tip and 2 below the shaft. A shaft 1 wide cannot reach it, so only
    // the filled head can.
    EXPECT_GT(qAlpha(image.pixel(84, 22)), 128) << "the head is solid beside the dotted shaft";
}

// Records the window steps; can fail at one of them.
struct FakeWindow : AnnotationWindow {
    // Points at the fixture's list, which therefore has to outlive this object.
    QStringList* log;
    bool maximized;
    QString failAt;
    FakeWindow(QStringList* l, bool m, QString f = {}) : log(l), maximized(m), failAt(std::move(f)) {}
    // The name is logged before the throw, so a refused step still shows up as the last entry of
    // the sequence.
    void step(const QString& name) {
        log->append(name);
        if (name == failAt) throw std::runtime_error("refused");
    }
    bool isMaximized() override {
        step(QStringLiteral("ask"));
        return maximized;
    }
    void setSkipTaskbar(bool s) override { step(s ? QStringLiteral("skip") : QStringLiteral("taskbar")); }
    void setTransparent(bool t) override { step(t ? QStringLiteral("clear") : QStringLiteral("opaque")); }
    void setAlwaysOnTop(bool t) override { step(t ? QStringLiteral("top") : QStringLiteral("untop")); }
    // Only logged; `maximized` keeps its constructed value, so the fake never reports a state that
    // the overlay itself brought about.
    void maximize() override { step(QStringLiteral("max")); }
    void unmaximize() override { step(QStringLiteral("normal")); }
};

// The overlay is reached through static functions, so its state and hooks would carry over from
// one test to the next. The fixture installs a fake window and a flag recorder before each test
// and removes them afterwards.
class AnnotationOverlayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window.resize(900, 600);
        window.show();
        AnnotationOverlay::setModeFlagSetter([this](bool on) { flags.append(on); });
        useWindow(false);
    }
    // The order matters: hiding still needs the hooks, and the hooks capture `this`, so they are
    // cleared before the fixture goes away.
    void TearDown() override {
        AnnotationOverlay::hide();
        AnnotationOverlay::setWindowFactory(nullptr);
        AnnotationOverlay::setModeFlagSetter(nullptr);
        // Runs pending deleteLater calls now, while `window` still exists, because no event loop
        // runs between tests.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The factory is called later, when annotation starts, so it copies both arguments; call this
    // before show() for them to take effect.
    void useWindow(bool maximized, QString failAt = {}) {
        AnnotationOverlay::setWindowFactory([this, maximized, failAt](QWidget*) {
            return std::make_unique<FakeWindow>(&steps, maximized, failAt);
        });
    }
    // Searches the layer's children, so it may only be used while annotation is on.
    AnnotationToolbar* toolbar() { return AnnotationOverlay::layer()->findChild<AnnotationToolbar*>(); }
    void key(int k, Qt::KeyboardModifiers m) { QTest::keyClick(AnnotationOverlay::layer(), Qt::Key(k), m); }

    QWidget window;
    QStringList steps;
    QList<bool> flags;
};

TEST_F(AnnotationOverlayTest, StartAndEndRunTheWindowStepsInOrder) {
    struct Case {
        const char* what;
        bool maximized;
        QString failAt;
        QStringList enter;
        QStringList exit;
    };
    // In the third case the throw stops "top" and "max" but does not escape show(). Ending still
    // undoes all four, including steps that never ran, and "normal" depends only on the window not
    // having been maximised at the start. No exit list contains "ask", so that first answer is
    // remembered.
    const Case kCases[] = {
        {"a normal window is maximised and restored",
         false,
         {},
         {"ask", "skip", "clear", "top", "max"},
         {"opaque", "taskbar", "untop", "normal"}},
        {"a maximised window stays maximised",
         true,
         {},
         {"ask", "skip", "clear", "top"},
         {"opaque", "taskbar", "untop"}},
        {"a refused step ends the sequence, the layer stays",
         false,
         QStringLiteral("clear"),
         {"ask", "skip", "clear"},
         {"opaque", "taskbar", "untop", "normal"}},
    };
    for (const Case& c : kCases) {
        steps.clear();
        flags.clear();
        useWindow(c.maximized, c.failAt);
        AnnotationOverlay::show(&window);
        ASSERT_TRUE(AnnotationOverlay::isOn()) << c.what;
        EXPECT_EQ(AnnotationOverlay::layer()->parentWidget(), &window);
        EXPECT_EQ(AnnotationOverlay::layer()->geometry(), window.rect());
        EXPECT_EQ(steps, c.enter) << c.what;
        steps.clear();
        AnnotationOverlay::hide();
        EXPECT_FALSE(AnnotationOverlay::isOn());
        EXPECT_EQ(steps, c.exit) << c.what;
        // The mode flag goes on and off once per run, even when a window step was refused.
        EXPECT_EQ(flags, (QList<bool>{true, false})) << c.what;
    }
}

TEST_F(AnnotationOverlayTest, KeysCloseUndoAndRedoAndAReopenStartsEmpty) {
    AnnotationOverlay::show(&window);
    AnnotationOverlay::show(&window);  // a second start changes nothing
    AnnotationController* c = AnnotationOverlay::controller();
    ASSERT_NE(c, nullptr);
    c->commitStroke(line({0, 0}, {5, 5}));
    c->commitStroke(line({9, 0}, {5, 5}));
    // Moves the width off its default, so the check after reopening shows a fresh controller
    // rather than an untouched one.
    c->setWidth(12);

    key(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(c->cursor(), 2) << "Ctrl+Alt+Z does nothing";
    // Meta and Ctrl both act as the command key: the cursor goes from 2 to 1 and then 0, and
    // adding Shift turns undo into redo, back to 1.
    key(Qt::Key_Z, Qt::MetaModifier);
    EXPECT_EQ(c->cursor(), 1);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(c->cursor(), 0);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(c->cursor(), 1);
    key(Qt::Key_Escape, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_FALSE(AnnotationOverlay::isOn()) << "Escape closes whatever is held";
    // Lets the closed layer be destroyed before the next start. `c` is not used from here on; the
    // controller is fetched again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    AnnotationOverlay::show(&window);
    AnnotationController* again = AnnotationOverlay::controller();
    EXPECT_TRUE(again->strokes().isEmpty());
    EXPECT_EQ(again->tool(), AnnotationTool::freehand);
    EXPECT_EQ(again->width(), 4.0);
    EXPECT_EQ(again->style(), LineStyle::solid);
}

TEST_F(AnnotationOverlayTest, ToolbarFollowsTheHistoryAndTheColour) {
    AnnotationOverlay::show(&window);
    AnnotationController* c = AnnotationOverlay::controller();
    AnnotationToolbar* bar = toolbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->y(), 16);
    EXPECT_EQ(bar->selectedSwatch(), -1) << "the initial red is none of the swatches";
    QTest::mouseClick(bar->swatch(3), Qt::LeftButton);
    EXPECT_EQ(c->color(), 0xFF22C55Eu);
    EXPECT_EQ(bar->selectedSwatch(), 3);

    QTest::mouseClick(bar->button(QStringLiteral("Arrow")), Qt::LeftButton);
    EXPECT_EQ(c->tool(), AnnotationTool::arrow);
    EXPECT_TRUE(bar->button(QStringLiteral("Arrow"))->isHighlighted());
    EXPECT_FALSE(bar->button(QStringLiteral("Freehand"))->isHighlighted());
    QTest::mouseClick(bar->button(QStringLiteral("Dotted")), Qt::LeftButton);
    EXPECT_EQ(c->style(), LineStyle::dotted);
    // A click on the slider's last pixel column must give the full maximum of 24, not a value just
    // below it.
    QTest::mouseClick(bar->widthSlider(), Qt::LeftButton, {}, QPoint(bar->widthSlider()->width() - 1, 18));
    EXPECT_EQ(c->width(), 24.0);

    c->commitStroke(line({0, 0}, {5, 5}));
    // One stroke is left in the list with the cursor at 0. The controller's own clear() would
    // remove it, so its survival below shows that the button itself blocks the click.
    c->undo();
    EXPECT_FALSE(bar->button(QStringLiteral("Undo (⌘Z)"))->isActive());
    EXPECT_FALSE(bar->button(QStringLiteral("Clear"))->isActive()) << "only undone strokes remain";
    EXPECT_TRUE(bar->button(QStringLiteral("Redo (⇧⌘Z)"))->isActive());
    QTest::mouseClick(bar->button(QStringLiteral("Clear")), Qt::LeftButton);
    EXPECT_EQ(c->strokes().size(), 1) << "a disabled button ignores the tap";
    // Redo makes the stroke visible again, which enables Clear for the next click.
    QTest::mouseClick(bar->button(QStringLiteral("Redo (⇧⌘Z)")), Qt::LeftButton);
    QTest::mouseClick(bar->button(QStringLiteral("Clear")), Qt::LeftButton);
    EXPECT_TRUE(c->strokes().isEmpty());

    QTest::mouseClick(bar->button(QStringLiteral("Close (Esc)")), Qt::LeftButton);
    EXPECT_FALSE(AnnotationOverlay::isOn());
}

TEST_F(AnnotationOverlayTest, TheToggleShowsItsLabelOnHoverAndStartsAndEndsAnnotation) {
    auto* toggle = new AnnotationToggleButton(32, &window);
    toggle->move(10, 0);
    toggle->show();
    EXPECT_FALSE(toggle->isLabelShown());
    const int narrow = toggle->width();
    // The hover events are built by hand and sent directly, so the test does not depend on where
    // the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(toggle, &enter);
    // qWaitFor keeps the event loop running, which lets the width grow over time; the margin of 20
    // rules out a change of a pixel or two.
    EXPECT_TRUE(QTest::qWaitFor([&] { return toggle->width() > narrow + 20; }, 2000))
        << "\"Annotate\" grows in";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(toggle, &leave);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toggle->isLabelShown(); }, 2000));

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(AnnotationOverlay::isOn());
    EXPECT_EQ(flags, QList<bool>{true});
    AnnotationOverlay::layer()->lower();  // the toggle is under the layer in this small window
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(AnnotationOverlay::isOn());
}

}  // namespace annotation_test
}  // namespace tarvex
