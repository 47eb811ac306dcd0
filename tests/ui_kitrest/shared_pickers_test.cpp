// The member picker, the large-file question, the platform marks and the label type chip.

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "kit_fixture.h"
#include "on_screen.h"
#include "ui/components/confirm_large_file_share.h"
#include "ui/components/label_type_chip.h"
#include "ui/components/member_search_picker.h"
#include "ui/components/platform_icon.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"

namespace tarvex {
namespace shared_pickers_test {

using testing::KitTest;
using testing::waitUntil;

// The nickname defaults to empty, which the picker tests take to mean that the member has none.
wire::MemberFfi member(std::string peer, std::string name, std::string nickname = {}) {
    wire::MemberFfi m;
    m.peerId = std::move(peer);
    m.displayName = std::move(name);
    m.nickname = std::move(nickname);
    return m;
}

// Puts a picker of three members into the kit window and keeps the peer ids it hands back, in the
// order they were picked.
class PickerTest : public KitTest {
  protected:
    // The members are chosen so that each search path can be told apart: Carol is shown as
    // "alice", so her display name can be found only if the search looks past the shown name, and
    // Bob has an "a" in his peer id but not in his name.
    MemberSearchPicker* makePicker() {
        MemberSearchPicker::Options o;
        o.members = {member("11112222aaaa", "Bob"), member("33334444bbbb", "Carol", "alice"),
                     member("55556666cccc", "Dave")};
        o.nameOf = [](const wire::MemberFfi& m) {
            return QString::fromStdString(m.nickname.empty() ? m.displayName : m.nickname);
        };
        // Writes into the fixture, so a pick is visible to the test as soon as the callback has
        // run.
        o.onPick = [this](const wire::MemberFfi& m) { picked << QString::fromStdString(m.peerId); };
        auto* picker = new MemberSearchPicker(o, window.get());
        picker->setGeometry(20, 20, 400, 400);
        picker->show();
        return picker;
    }
    QStringList picked;
};

TEST_F(PickerTest, QueryMatchesNameNicknameOrPeerIdIgnoringCaseAndSpaces) {
    MemberSearchPicker* picker = makePicker();
    EXPECT_EQ(picker->shownPeerIds().size(), 3);
    // "  ALI " must lose its spaces and its case before it is found in the nickname "alice".
    // "carol" finds the same row through the display name, and "6666" lies inside Dave's peer id.
    // A lone "a" keeps all three, in the order they were given.
    const std::pair<const char*, QStringList> cases[] = {
        {"  ALI ", {"33334444bbbb"}},
        {"carol", {"33334444bbbb"}},
        {"6666", {"55556666cccc"}},
        {"a", {"11112222aaaa", "33334444bbbb", "55556666cccc"}},
        {"zzz", {}},
    };
    for (const auto& [query, expected] : cases) {
        picker->setQuery(query);
        EXPECT_EQ(picker->shownPeerIds(), expected) << query;
        EXPECT_EQ(picker->showsNoMatch(), expected.isEmpty()) << query;
    }
}

TEST_F(PickerTest, ArrowsMarkARowAndEnterPicksIt) {
    MemberSearchPicker* picker = makePicker();
    QWidget* editor = picker->searchField()->editor();
    editor->setFocus();
    // "a" still leaves all three rows, so the row numbers below are 0 Bob, 1 Carol, 2 Dave.
    QTest::keyClicks(editor, "a");
    EXPECT_EQ(picker->query(), "a");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(picked.isEmpty()) << "nothing is marked yet";
    // The first Down goes from no mark to row 0, the next two to rows 1 and 2, and the fourth
    // stays on 2. Up then gives 1; a mark that wrapped round would end elsewhere.
    QTest::keyClick(editor, Qt::Key_Down);
    QTest::keyClick(editor, Qt::Key_Down);
    QTest::keyClick(editor, Qt::Key_Down);
    QTest::keyClick(editor, Qt::Key_Down);  // stops at the last row
    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_EQ(picker->markedRow(), 1);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(picked, QStringList{"33334444bbbb"});
    // A click picks its row whatever row is marked. Carol's id from the Enter key is already in
    // the list, hence the look at the last entry only.
    QTest::mouseClick(picker->row(0), Qt::LeftButton);
    EXPECT_EQ(picked.last(), "11112222aaaa");
}

TEST(LargeFileShare, TitleAndBodyTexts) {
    // Sizes count in binary units: 36700160 / 1048576 is exactly 35, shown without a decimal, and
    // 1610612736 / 1073741824 is 1.5.
    EXPECT_EQ(largeFileShareTitle(36700160), "File is large (35 MB)");
    EXPECT_EQ(largeFileShareTitle(1610612736), "File is large (1.5 GB)");
    EXPECT_EQ(
        largeFileShareBody("film.mkv"),
        "\"film.mkv\" is over 34 MB, so it can't be sent directly. It will be hosted as a Tarvex Share link "
        "and transferred peer-to-peer.");
}

TEST_F(KitTest, LargeFileShareAnswersWithTheChosenAction) {
    // Opens the question, checks its title and note, lets the caller act on it and returns the
    // answer. Each call opens a new dialog, so the three ways of answering don't affect one
    // another.
    const auto ask = [&](const std::function<void(TarvexDialogRoute*)>& act) {
        // Empty until the callback runs, which keeps "not answered yet" apart from an answer of
        // false.
        std::optional<bool> answer;
        TarvexDialogRoute* route =
            askLargeFileShare(window.get(), "film.mkv", 36700160, [&](bool a) { answer = a; });
        EXPECT_EQ(route->dialog()->title(), "File is large (35 MB)");
        // The note says how the share travels: straight, encrypted, never through a relay.
        QLabel* note = route->dialog()->findChild<QLabel*>("largeFileShareNote");
        // The null check comes first so that an absent note fails the expectation instead of being
        // dereferenced. Waiting here also means the dialog is showing before a button is clicked.
        EXPECT_TRUE(note && waitUntil([&] { return bool(testing_support::shownOnScreen(note)); }, 3000));
        EXPECT_EQ(note ? note->text() : QString(),
                  "Heads up: Share transfers go straight from this device to theirs over an encrypted "
                  "connection of their own, never through a relay, and you need to stay online to host the "
                  "file until the other side has finished downloading it.");
        act(route);
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, 3000));
        // With no answer the result is true, so the two cases that expect a refusal fail too
        // rather than pass by default.
        return answer.value_or(true);
    };
    const auto button = [](TarvexDialogRoute* route, const QString& label) {
        for (auto* b : route->dialog()->findChildren<TarvexButton*>())
            if (b->label() == label) return b;
        // The cast gives both returns the same type, which the lambda's deduced return type
        // requires.
        return static_cast<TarvexButton*>(nullptr);
    };
    EXPECT_TRUE(
        ask([&](TarvexDialogRoute* r) { QTest::mouseClick(button(r, "Send as Share"), Qt::LeftButton); }));
    EXPECT_FALSE(ask([&](TarvexDialogRoute* r) { QTest::mouseClick(button(r, "Cancel"), Qt::LeftButton); }));
    // The click goes to the route near its corner, not to a button; dismissing the question this
    // way counts as a refusal, like Cancel.
    EXPECT_FALSE(ask([&](TarvexDialogRoute* r) { QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(3, 3)); }));
}

TEST_F(KitTest, PlatformMarksByKey) {
    // The first three keys have marks of their own and therefore no glyph. The others share the
    // glyph mark and differ by icon, with "ios" and "mac" giving the same one.
    const std::tuple<const char*, PlatformMark, std::optional<KitIcon>> cases[] = {
        {"pc", PlatformMark::windows, std::nullopt},
        {"xbox", PlatformMark::xbox, std::nullopt},
        {"nintendo", PlatformMark::nintendo, std::nullopt},
        {"linux", PlatformMark::glyph, KitIcon::platformLinux},
        {"ios", PlatformMark::glyph, KitIcon::platformApple},
        {"mac", PlatformMark::glyph, KitIcon::platformApple},
        {"steamdeck", PlatformMark::glyph, KitIcon::gamepad},
    };
    for (const auto& [key, mark, glyph] : cases) {
        PlatformIcon icon(key, 12, Qt::white);
        EXPECT_EQ(icon.mark(), mark) << key;
        EXPECT_EQ(icon.glyph(), glyph) << key;
        EXPECT_EQ(icon.sizeHint(), QSize(12, 12));
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        // Starting from full transparency means that alpha found later can only come from the
        // mark.
        image.fill(Qt::transparent);
        QPainter p(&image);
        PlatformIcon::paintMark(p, mark, QRectF(0, 0, 24, 24), Qt::white);
        p.end();
        // The centre and a point a quarter of the way in are added together, so a mark with a gap
        // at one of them still passes. Glyph marks are not sampled.
        if (!glyph) {
            EXPECT_GT(qAlpha(image.pixel(12, 12)) + qAlpha(image.pixel(6, 6)), 0) << key;
        }
    }
}

TEST_F(KitTest, LabelTypeChipColoursAndKeyboard) {
    const TarvexTheme& t = TarvexTheme::of(window.get());
    int taps = 0;
    // The chip starts selected, so the accent colours are checked first and the plain ones after
    // it is deselected.
    auto* chip = place(new LabelTypeChip(KitIcon::shield, "Access", true, [&] { ++taps; }));
    EXPECT_EQ(chip->borderColor(), t.accent);
    EXPECT_EQ(chip->textColor(), t.accentText);
    chip->setSelected(false);
    EXPECT_EQ(chip->fillColor(), t.surfaceAlt);
    EXPECT_EQ(chip->iconColor(), t.textSecondary);
    EXPECT_EQ(chip->textColor(), t.textPrimary);
    chip->setFocus(Qt::TabFocusReason);
    QTest::keyClick(chip, Qt::Key_Space);
    QTest::mouseClick(chip, Qt::LeftButton);
    // One tap from Space and one from the mouse, both through the same callback.
    EXPECT_EQ(taps, 2);
}

}  // namespace shared_pickers_test
}  // namespace tarvex
