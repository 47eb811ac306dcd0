// The cards under a message: the preview card's layouts and bounded thumbnails, the
// application-link cards' places, and what a click on either opens.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDesktopServices>
#include <QListView>
#include <QStringListModel>
#include <QTest>

#include "qstring_printer.h"
#include "ui/chat/link_cards.h"
#include "ui/chat/message_bubble_delegate.h"
#include "ui/chat/message_text_layout_cache.h"

namespace tarvex {
namespace link_cards_test {

// Encodes a real PNG, because the card code decodes the thumbnail and a made-up byte string would
// count as no picture.
std::string pngBase64(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels; filling it makes equal sizes give equal strings.
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

wire::LinkPreviewRef largePreview(std::uint32_t w, std::uint32_t h) {
    wire::LinkPreviewRef p{};
    p.url = "https://a.example/page";
    p.title = "A page";
    p.description = "What the page says";
    p.domain = "a.example";
    p.thumbnailBase64 = pngBase64(int(w), int(h));
    // The stated size travels beside the picture data. Here both agree, so a test can choose the
    // ratio through one pair of numbers.
    p.imageWidth = w;
    p.imageHeight = h;
    p.cardStyle = "large";
    return p;
}

// 600 is available but the card stops at 400 wide. A picture that fills the width lies flush at
// the top, while a narrower one is limited to 360 high, placed 8 down and centred: for 600 x 1000
// the width is 360 * 0.6 = 216 and the left edge (400 - 216) / 2 = 92.
TEST(LinkPreviewCard, TheWideImageKeepsItsRatioWithinTheCard) {
    struct Case {
        std::uint32_t w, h;
        QRectF image;
    };
    const Case cases[] = {
        {500, 500, QRectF(20, 8, 360, 360)},         // square: centred, 360 wide
        {600, 1000, QRectF(92, 8, 216, 360)},        // ratio 0.6: 216 x 360
        {1600, 900, QRectF(0, 0, 400, 225)},         // 16 / 9: the whole width
        {4000, 1000, QRectF(0, 0, 400, 400 / 2.4)},  // clamped to 2.4
    };
    for (const auto& c : cases) {
        const LinkPreviewCardLayout layout(largePreview(c.w, c.h), 600);
        EXPECT_EQ(layout.size().width(), 400);
        // QRectF compares its coordinates with a small tolerance, so the fraction from 400 / 2.4
        // can be checked directly.
        EXPECT_EQ(layout.imageRect(), c.image) << c.w << "x" << c.h;
        EXPECT_GT(layout.size().height(), c.image.bottom());
    }
}

TEST(LinkPreviewCard, CompactWithoutLargeStyleAndNoImageWithoutAPicture) {
    auto p = largePreview(1600, 900);
    // Without the large style the card is compact even though a wide picture and a video address
    // are present.
    p.cardStyle = std::nullopt;
    p.videoUrl = "https://a.example/v.mp4";
    const LinkPreviewCardLayout compact(p, 600);
    EXPECT_FALSE(compact.large());
    EXPECT_TRUE(compact.imageRect().isEmpty());
    EXPECT_GE(compact.size().height(), 96) << "the 80 px thumbnail and its padding";

    p.cardStyle = "large";
    // The image size and the video address are still set; the missing thumbnail alone takes the
    // picture area away.
    p.thumbnailBase64 = std::nullopt;
    const LinkPreviewCardLayout bare(p, 600);
    EXPECT_TRUE(bare.imageRect().isEmpty()) << "no picture, no image or video area";
    EXPECT_LT(bare.size().height(), 120);
}

TEST(LinkPreviewCard, ThumbnailsAreDecodedBoundedAndCached) {
    // Absent data, text that is not base64, and valid base64 that holds no image must each end in
    // a null image.
    EXPECT_TRUE(linkPreviewThumbnail(std::nullopt).isNull());
    EXPECT_TRUE(linkPreviewThumbnail(std::string("%%% not base64")).isNull());
    EXPECT_TRUE(linkPreviewThumbnail(QByteArray("not an image").toBase64().toStdString()).isNull());
    const QImage big = linkPreviewThumbnail(pngBase64(3000, 1500));
    ASSERT_FALSE(big.isNull());
    EXPECT_LE(big.width(), 800) << "kept no larger than a card shows it";
    // Each width makes a different string and so a new cache key. The loop asks for 140
    // thumbnails, more than the cache may hold, so old entries have to make room.
    for (int i = 0; i < 140; ++i) linkPreviewThumbnail(pngBase64(2 + i, 2));
    EXPECT_LE(linkPreviewThumbnailCacheSize(), 129);
}

// QDesktopServices calls the handler by method name, which needs Q_OBJECT and an invokable method;
// the moc file included at the end supplies the code for it.
class Opened : public QObject {
    Q_OBJECT
  public:
    QStringList urls;
    Q_INVOKABLE void open(const QUrl& url) { urls.append(url.toString()); }
};

class LinkCardClicks : public ::testing::Test {
  protected:
    // The handlers catch these schemes so that a click is recorded in opened and does not start a
    // browser or file manager.
    void SetUp() override {
        for (const char* scheme : {"https", "http", "file", "tarvex"})
            QDesktopServices::setUrlHandler(scheme, &opened, "open");
        model.setStringList({"one"});
        view.setModel(&model);
        view.resize(700, 600);
        // The callback returns the member content, so a test sets up a message by changing that
        // member. The view is the parent and deletes the delegate.
        delegate = new MessageBubbleDelegate(
            &view, [this](const QModelIndex&) { return content; }, &view);
        view.setItemDelegate(delegate);
        view.show();
    }
    // The handlers point at a member of this fixture and must be gone before it is destroyed.
    void TearDown() override {
        for (const char* scheme : {"https", "http", "file", "tarvex"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    // Built from the same content, theme and width as the row in the view, so its rects fit what
    // is painted. They are relative to the row, not to the viewport.
    MessageBubbleLayout layout() {
        return MessageBubbleLayout(content, TarvexTheme::of(&view), view.viewport()->width(), &cache);
    }
    // Content changes behind the model's back, so the view is laid out again first; only then does
    // visualRect give the row's current place, which is added to the row-relative point.
    void clickAt(QPointF point) {
        view.doItemsLayout();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          (point + view.visualRect(model.index(0)).topLeft()).toPoint());
    }

    Opened opened;
    QStringListModel model;
    QListView view;
    MessageBubbleDelegate* delegate = nullptr;
    MessageTextLayoutCache cache;
    BubbleContent content;
};

TEST_F(LinkCardClicks, APreviewOpensOnlyWebPagesAndApplicationCardsTakeTheDeepLinkRoad) {
    content.key = "m1";
    content.text = "hello";
    content.linkPreview = largePreview(1600, 900);
    const TarvexLink invite{TarvexLinkType::serverInvite, "tarvex://join?server=s1", "s1"};
    content.appLinks = {{invite, messageLinkCardText(invite, {})}};
    const MessageBubbleLayout l = layout();
    ASSERT_FALSE(l.linkPreviewRect().isEmpty());
    ASSERT_EQ(l.appLinkRects().size(), 1);
    EXPECT_GT(l.linkPreviewRect().top(), l.textRect().bottom());
    EXPECT_GT(l.appLinkRects()[0].top(), l.linkPreviewRect().bottom());
    // The hit test is checked apart from the click, so a failure tells whether the place or the
    // opening went wrong.
    EXPECT_EQ(l.hitAt(l.appLinkRects()[0].center()).kind, BubbleHit::Kind::appLink);

    clickAt(l.linkPreviewRect().center());
    clickAt(l.appLinkRects()[0].center());
    EXPECT_EQ(opened.urls, QStringList({"https://a.example/page", "tarvex://join?server=s1"}));

    opened.urls.clear();
    // Only the address changes, to a scheme other than a web page's, and the click on the preview
    // must then open nothing.
    content.linkPreview->url = "file:///etc/passwd";
    LinkCardFacts joined;
    // For a server the user has already joined, the invite card is still shown but a click on it
    // has no effect.
    joined.joinedServer = LinkCardFacts::Server{"Lantern", 2, 1};
    content.appLinks = {{invite, messageLinkCardText(invite, joined)}};
    // The model sends no signal for this change, so the delegate has to be told to drop its stored
    // row heights.
    delegate->invalidateHeights();
    // The earlier layout still describes the old cards, so the click points are taken from a new
    // one.
    const MessageBubbleLayout again = layout();
    clickAt(again.linkPreviewRect().center());
    clickAt(again.appLinkRects()[0].center());
    EXPECT_TRUE(opened.urls.isEmpty()) << "a file preview or a joined server's card opened something";
}

// The conference card passes its own link on unchanged, and its title and button text come from
// messageLinkCardText.
TEST_F(LinkCardClicks, AMeetingInviteCardAsksThroughTheApplicationsOwnLink) {
    content.key = "m3";
    content.text = "join us";
    const TarvexLink meeting{TarvexLinkType::conference, "tarvex://conference/host-01", "host-01"};
    content.appLinks = {{meeting, messageLinkCardText(meeting, {})}};
    EXPECT_EQ(content.appLinks[0].text.title, QStringLiteral("Conference Invite"));
    EXPECT_EQ(content.appLinks[0].text.button, QStringLiteral("Join"));
    clickAt(layout().appLinkRects()[0].center());
    EXPECT_EQ(opened.urls, QStringList({"tarvex://conference/host-01"}));
}

TEST_F(LinkCardClicks, AtMostThreeApplicationCardsAreShown) {
    content.key = "m2";
    content.text = "links";
    // Five links are more than the limit, so the layout has to cut the list down to
    // kMaxMessageLinkCards.
    for (int i = 0; i < 5; ++i) {
        const TarvexLink room{TarvexLinkType::roomInvite, QString("tarvex://join?room=r%1").arg(i), "r"};
        content.appLinks.append({room, messageLinkCardText(room, {})});
    }
    EXPECT_EQ(layout().appLinkRects().size(), kMaxMessageLinkCards);
}

}  // namespace link_cards_test
}  // namespace tarvex

#include "link_cards_test.moc"
