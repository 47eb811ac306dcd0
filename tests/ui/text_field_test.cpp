/*
 * Types into and resizes live text fields to check their limit, palette, height and error shake.
 * Text goes in either through setText or as key events sent to the inner editor, and the results
 * are read from the outer field. Theme changes and the shake finish later than the call that
 * starts them, so those tests poll with waitUntil before reading the final state.
 */
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "kit_fixture.h"
#include "ui/components/tarvex_text_field.h"

namespace tarvex {
namespace text_field_test {

using testing::KitTest;
using testing::waitUntil;

TEST_F(KitTest, TextFieldCounterAndLimit) {
    TarvexTextField::Options o;
    o.maxLength = 32;
    auto* field = place(new TarvexTextField(o));
    const TarvexTheme& t = TarvexTheme::of(field);
    struct Case {
        int typed;
        QString counter;
        QColor color;
    };
    // The counter turns to the warning colour between 25 of 32 (78 %) and 26 of 32 (81 %). Typing
    // 33 characters stops at 32, so the counter never reads above its limit.
    const Case kCases[] = {{25, "25/32", t.textMuted}, {26, "26/32", t.warning}, {33, "32/32", t.warning}};
    for (const Case& c : kCases) {
        // Clearing first keeps the characters of the previous case from adding to this one.
        field->setText(QString());
        field->setFocus();
        QTest::keyClicks(field->editor(), QString(c.typed, QChar('a')));
        EXPECT_EQ(field->counterText(), c.counter) << c.typed;
        EXPECT_EQ(field->counterColor(), c.color) << c.typed;
    }
    EXPECT_EQ(field->text().size(), 32);  // the 33rd character was refused

    // A multi-line field keeps the same limit.
    o.maxLines = 4;
    o.maxLength = 5;
    auto* multi = place(new TarvexTextField(o), QPoint(20, 120));
    QTest::keyClicks(multi->editor(), "abcdefgh");
    EXPECT_EQ(multi->text(), "abcde");
}

TEST_F(KitTest, TextFieldInkFollowsAThemeChangedWhileItShows) {
    auto* field = place(new TarvexTextField({.placeholder = QStringLiteral("Search settings")}));
    field->setText("typed");
    // The palette is read afresh on each call, so the same lambda serves before and after the
    // theme change.
    const auto ink = [&] { return field->editor()->palette().color(QPalette::Text); };
    const auto placeholder = [&] { return field->editor()->palette().color(QPalette::PlaceholderText); };
    EXPECT_EQ(ink(), TarvexTheme::dark().textPrimary);
    const TarvexTheme light = TarvexTheme::light();
    TarvexTheme::install(window.get(), light);
    // The editor may take its new palette only once events have run, so the test waits for the ink
    // and then reads the placeholder.
    ASSERT_TRUE(waitUntil([&] { return ink() == light.textPrimary; }, 2000)) << "dark ink on a light field";
    EXPECT_EQ(placeholder(), light.textSecondary);
}

TEST_F(KitTest, AMultiLineFieldGrowsWithItsTextToItsMaximumLines) {
    auto* single = place(new TarvexTextField({}));
    auto* field = place(new TarvexTextField({.maxLines = 5}), QPoint(20, 120));
    // The width is fixed before anything is measured, because wrapping depends on it: the 400
    // unbroken letters must fill more than five lines at 300 pixels.
    field->resize(300, field->sizeHint().height());
    const int oneLine = field->sizeHint().height();
    EXPECT_LT(oneLine - single->sizeHint().height(), single->sizeHint().height() / 2)
        << "starts one line high";
    const int lineHeight = QFontMetrics(field->editor()->font()).height();
    struct Case {
        QString text;
        int lines;
    };
    // Height grows by one font line per text line up to maxLines: seven lines give five, so the
    // box is four line heights above oneLine. Empty text comes back to one line, which also shows
    // that the field shrinks again.
    const Case kCases[] = {
        {"a\nb", 2}, {"a\nb\nc", 3}, {"1\n2\n3\n4\n5\n6\n7", 5}, {"", 1}, {QString(400, QChar('w')), 5}};
    for (const Case& c : kCases) {
        field->setText(c.text);
        EXPECT_NEAR(field->sizeHint().height() - oneLine, (c.lines - 1) * lineHeight, 1) << c.lines;
    }
    // A minimum holds the box at that many lines while the text is shorter.
    auto* tall = place(new TarvexTextField({.maxLines = 5, .minLines = 3}), QPoint(20, 320));
    EXPECT_NEAR(tall->sizeHint().height() - oneLine, 2 * lineHeight, 1);
}

TEST_F(KitTest, TextFieldShakesWhenAnErrorAppears) {
    TarvexTextField::Options o;
    o.maxLength = 10;
    o.showCounter = false;
    auto* field = place(new TarvexTextField(o));
    EXPECT_FALSE(field->hasFooter());
    field->setErrorText("Name is taken");
    // With showCounter off the footer exists just for the error, and it must appear together with
    // it.
    EXPECT_TRUE(field->hasFooter());
    EXPECT_EQ(field->counterText(), "0/10");  // the footer brings the counter along
    field->setErrorText("Too short");         // one error replacing another: no new shake
    EXPECT_EQ(field->shakeCount(), 1);
    // Clearing the error re-arms the shake, so the next message counts as a new appearance and the
    // count goes from 1 to 2.
    field->setErrorText(std::nullopt);
    field->setErrorText("Too short");
    EXPECT_EQ(field->shakeCount(), 2);
    EXPECT_EQ(field->outlineColor(), TarvexTheme::of(field).danger);
}

TEST_F(KitTest, TextFieldShakeIgnoresReducedMotion) {
    reduceMotion(true);
    auto* field = place(new TarvexTextField({}));
    field->setErrorText("Required");
    EXPECT_TRUE(field->isShaking());
    bool moved = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The offset is latched while polling, because it is back at 0 once the shake ends and
            // a single late read would miss the movement.
            moved = moved || field->shakeOffset() != 0;
            return !field->isShaking();
        },
        2000));
    EXPECT_TRUE(moved);
    EXPECT_DOUBLE_EQ(field->shakeOffset(), 0);
}

}  // namespace text_field_test
}  // namespace tarvex
