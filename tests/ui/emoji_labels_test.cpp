// Emoji in the plain texts of labels, buttons and painted names are drawn in colour, with the
// widths and elision measured as they are drawn.

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "kit_fixture.h"
#include "on_screen.h"
#include "theme/emoji_item_style.h"
#include "theme/emoji_text.h"
#include "theme/tarvex_typography.h"
#include "ui/components/elided_label.h"

namespace tarvex {
namespace emoji_labels_test {

using testing::KitTest;
using testing_support::colouredPixels;
using testing_support::shownOnScreen;

class EmojiLabels : public KitTest {
  protected:
    void SetUp() override {
        installEmojiItemStyle(*qApp);
        KitTest::SetUp();
    }
    static QFont nameFont() { return TarvexTypography::body().withSize(15).font(); }
};

// The text fonts carry black-and-white glyphs for a heart, a sun or a bolt, which they would win
// over the colour font in a plain label; names hold such emoji as often as messages do.
TEST_F(EmojiLabels, PlainLabelsAndButtonsDrawEveryEmojiInColour) {
    const QString kTexts[] = {QStringLiteral("\u2764\uFE0F"), QStringLiteral("\u2600"),
                              QStringLiteral("\u26A1"), QStringLiteral("\U0001F600"),
                              QStringLiteral("Ada \u2764\uFE0F Lovelace")};
    for (const QString& text : kTexts) {
        auto* label = place(new QLabel(text));
        label->setFont(nameFont());
        label->resize(label->sizeHint());
        EXPECT_GT(colouredPixels(label->grab().toImage()), 20) << text.toStdString();
        auto* wrapped = place(new QLabel(text), QPoint(20, 80));
        wrapped->setFont(nameFont());
        wrapped->setWordWrap(true);
        wrapped->resize(200, 60);
        EXPECT_GT(colouredPixels(wrapped->grab().toImage()), 20) << text.toStdString() << " wrapped";
        delete label;
        delete wrapped;
    }
    auto* button = place(new QPushButton(QStringLiteral("\u2764\uFE0F Like")));
    EXPECT_GT(colouredPixels(button->grab().toImage()), 20);
    // Text without emoji keeps its colour and its width.
    auto* plain = place(new QLabel(QStringLiteral("Ada 123 #*")), QPoint(20, 160));
    plain->setFont(nameFont());
    EXPECT_EQ(colouredPixels(plain->grab().toImage()), 0);
    EXPECT_EQ(emojiTextAdvance(nameFont(), plain->text()),
              QFontMetrics(nameFont()).horizontalAdvance(plain->text()));
}

TEST_F(EmojiLabels, AnElidedNameShowsWholeWithItsEmojiOrCutsBetweenThem) {
    const QString full = QStringLiteral("Ada \u2764\uFE0F\u2764\uFE0F Lovelace");
    auto* label = new ElidedLabel(full);
    label->setFont(nameFont());
    place(label);
    EXPECT_FALSE(label->isElided());
    EXPECT_TRUE(shownOnScreen(label));
    EXPECT_GT(colouredPixels(label->grab().toImage()), 40);

    const QString cut = QStringLiteral("Ada \u2764\uFE0F\u2764\uFE0F\u2026");
    label->resize(emojiTextAdvance(nameFont(), cut), label->height());
    EXPECT_EQ(label->text(), cut);
    EXPECT_EQ(label->toolTip(), full);
    EXPECT_TRUE(shownOnScreen(label));
    EXPECT_GT(colouredPixels(label->grab().toImage()), 40);
    label->resize(label->minimumSizeHint().width(), label->height());
    EXPECT_EQ(label->text(), QStringLiteral("\u2026"));
}

// Painted names (rows, tiles, tooltips) place their emoji where QPainter::drawText places text.
TEST_F(EmojiLabels, PaintedTextPlacesItsEmojiByItsAlignment) {
    const struct {
        Qt::Alignment align;
        int third;
    } kCases[] = {{Qt::AlignLeft, 0}, {Qt::AlignHCenter, 1}, {Qt::AlignRight, 2}};
    for (const auto& c : kCases) {
        QImage image(180, 40, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        p.setFont(nameFont());
        p.setPen(Qt::white);
        drawEmojiText(p, QRectF(image.rect()), int(c.align | Qt::AlignVCenter),
                      QStringLiteral("\u2764\uFE0F"));
        p.end();
        for (int third = 0; third < 3; ++third) {
            const int coloured = colouredPixels(image.copy(third * 60, 0, 60, 40));
            if (third == c.third)
                EXPECT_GT(coloured, 20) << int(c.align);
            else
                EXPECT_EQ(coloured, 0) << int(c.align) << " third " << third;
        }
    }
}

}  // namespace emoji_labels_test
}  // namespace tarvex
