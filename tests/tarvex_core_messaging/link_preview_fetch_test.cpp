// Link previews: the address filter in the production policy, the page reader on its own, and
// whole fetches from a small HTTP server on loopback, both in this process and through the bridge
// and the test build of the core library (the only build that lets loopback through).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base64.h"
#include "bridge/api/emotes.h"
#include "bridge/api/network.h"
#include "core_error_of.h"
#include "core_failure.h"
#include "core_failure_text.h"
#include "loopback_web_server.h"
#include "media_library/image_codec.h"
#include "testing_core.h"
#include "web/address_filter.h"
#include "web/link_preview_fetch.h"
#include "web/page_metadata.h"

namespace tarvex::corelib {
namespace link_preview_fetch_test {

using testing::WebServer;

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The defaults refuse loopback, as the address table below shows, so a fetch under this policy
// cannot reach the test server directly.
constexpr AddressPolicy kProduction{};
constexpr AddressPolicy kLoopbackAllowed{.allowLoopback = true};

// The span is a view and copies nothing, so the string must outlive it. Passing a temporary works
// in the tests below because it lives until the end of the full expression, after the parser has
// returned.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A reply's headers are raw header lines, so each one carries its own closing CRLF.
const std::string kHtml = "Content-Type: text/html; charset=utf-8\r\n";

// Makes a one-frame picture. The buffer is first filled with the alpha value and then the first
// byte of each pixel becomes 0x80, so 0xff gives opaque pixels of 80 ff ff ff and 0x40 gives
// half-transparent ones. The size is computed in size_t, so the product does not wrap at 32 bits.
std::string pngOf(std::uint32_t width, std::uint32_t height, std::uint8_t alpha) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.frames.push_back({std::vector<std::uint8_t>(std::size_t(width) * height * 4, alpha), 0});
    for (std::size_t i = 0; i < image.frames[0].rgba.size(); i += 4) image.frames[0].rgba[i] = 0x80;
    const auto bytes = encodePng(image);
    return {bytes.begin(), bytes.end()};
}

// Text that does not decode becomes an empty vector, so a caller should check the size before it
// reads a byte. The call inside needs its corelib:: qualifier, since the bare name would find this
// function again.
std::vector<std::uint8_t> fromBase64(const std::string& text) {
    return corelib::fromBase64(text).value_or(std::vector<std::uint8_t>{});
}

// Runs a callable and yields the text of its failure. The bridge tests further down use
// testing::errorOf instead, which takes a task.
const auto& errorOf = tarvex::testing::failureOf;

TEST(AddressFilterTest, OnlyPublicUnicastAddressesPass) {
    struct Case {
        const char* address;
        // The expected answer under kProduction.
        bool production;
        // The expected answer under kLoopbackAllowed. It differs from the production answer only
        // for the loopback rows, including the one written as an IPv4-mapped IPv6 address.
        bool testBuild;
    };
    const Case kCases[] = {
        {"93.184.216.34", true, true},
        {"8.8.8.8", true, true},
        {"2606:2800:220:1:248:1893:25c8:1946", true, true},
        {"127.0.0.1", false, true},
        {"127.1.2.3", false, true},
        {"::1", false, true},
        {"::ffff:127.0.0.1", false, true},
        {"0.0.0.0", false, false},
        {"::", false, false},
        {"10.1.2.3", false, false},
        {"172.16.0.1", false, false},
        {"172.31.255.255", false, false},
        {"172.32.0.1", true, true},
        {"192.168.1.1", false, false},
        {"100.64.0.1", false, false},
        {"169.254.169.254", false, false},
        {"224.0.0.251", false, false},
        {"255.255.255.255", false, false},
        {"fc00::1", false, false},
        {"fd12:3456::1", false, false},
        {"fe80::1", false, false},
        {"ff02::1", false, false},
        {"::ffff:10.0.0.1", false, false},
        {"::ffff:8.8.8.8", true, true},
        {"64:ff9b::a00:1", false, false},
        {"2002:c0a8:101::1", false, false},
        {"not an address", false, false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(addressAllowed(c.address, kProduction), c.production) << c.address;
        EXPECT_EQ(addressAllowed(c.address, kLoopbackAllowed), c.testBuild) << c.address;
    }
    // This process links the core's code as the production library does: loopback stays refused.
    EXPECT_FALSE(buildAddressPolicy().allowLoopback);
}

// The title is taken from og:title, then twitter:title, then the title element, and a value that
// is blank after cleaning counts as absent, so the next source gets its turn.
TEST(PageMetadataTest, ReadsTagsInOrderOfPreferenceAndCleansTexts) {
    struct Case {
        const char* name;
        std::string html;
        // The charset named by the HTTP header, empty when it names none. The reader then goes by
        // the page's meta tag, and without one takes the bytes as UTF-8 if they are valid and as
        // Latin-1 if not.
        std::string charset;
        // Expected texts are UTF-8 whatever the page used: the Latin-1 byte e9 comes out as c3 a9.
        std::string title;
        std::string description;
    };
    // A hex escape in a string literal swallows every hex digit that follows it, so a new row must
    // not put a letter from a to f or a digit straight after one. In the white space row the
    // control character disappears and the blanks on both sides of it become a single space.
    const Case kCases[] = {
        {"og over twitter over title",
         R"(<html><head><title>Plain</title><meta name="twitter:title" content="Bird">)"
         R"(<meta property="og:title" content="Graph"><meta name="description" content="Desc"></head></html>)",
         "", "Graph", "Desc"},
        {"twitter title when no og", R"(<title>Plain</title><meta name="twitter:title" content="Bird">)", "",
         "Bird", ""},
        {"title fallback, white space collapsed",
         "<html><head><title>\n  Two\t\twords \x01 here </title></head>", "", "Two words here", ""},
        {"svg title is not the page title", "<body><svg><title>icon</title></svg><title>Page</title></body>",
         "", "Page", ""},
        {"Latin-1 from the header", "<title>Caf\xe9</title>", "iso-8859-1", "Caf\xc3\xa9", ""},
        {"Latin-1 from a meta tag",
         "<html><head><meta charset=\"ISO-8859-1\"><title>na\xefve</title></head></html>", "", "na\xc3\xafve",
         ""},
        {"undeclared and not UTF-8 reads as Latin-1", "<title>\xc5ngstr\xf6m</title>", "",
         "\xc3\x85ngstr\xc3\xb6m", ""},
        {"undeclared UTF-8", "<title>\xe2\x9c\x93 done</title>", "", "\xe2\x9c\x93 done", ""},
        {"entities decoded", "<title>Tom &amp; Jerry &lt;3</title>", "", "Tom & Jerry <3", ""},
        {"empty og value falls through", R"(<meta property="og:title" content="  "><title>Kept</title>)", "",
         "Kept", ""},
    };
    for (const auto& c : kCases) {
        const auto meta = parsePageMetadata(bytesOf(c.html), c.charset);
        EXPECT_EQ(meta.title, c.title) << c.name;
        EXPECT_EQ(meta.description, c.description) << c.name;
    }
}

TEST(PageMetadataTest, BoundsLongTextsAndDeepPages) {
    std::string title;
    for (int i = 0; i < 400; ++i) title += "\xc3\xa9";  // 400 two-byte characters
    const auto meta = parsePageMetadata(bytesOf("<meta charset=utf-8><title>" + title + "</title>"), "");
    // The limit counts characters, not bytes: 400 characters of two bytes each are cut to 300,
    // which leaves 600 bytes and no split character.
    EXPECT_EQ(meta.title.size(), 300u * 2);
    std::string deep = "<title>Deep</title>";
    // The elements are never closed, so the tree is 100000 levels deep. Code that recursed once
    // per level could run out of stack here.
    for (int i = 0; i < 100000; ++i) deep += "<div>";
    EXPECT_EQ(parsePageMetadata(bytesOf(deep), "").title, "Deep");
    // The limit of 3 counts the space as well: a, space, b.
    EXPECT_EQ(cleanText("a b c d", 3), "a b");
    // The bytes ff and fe cannot occur in UTF-8 and are dropped, after which the space they leave
    // in front is trimmed.
    EXPECT_EQ(cleanText("\xff\xfe ok", 10), "ok");
}

// googletest builds a new fixture object for each test, so every test has its own server and sees
// no path served by another. Inside namespace tarvex the plain name testing means tarvex::testing,
// which is why googletest's own names are written with a leading ::.
class LinkPreviewFetchTest : public ::testing::Test {
  protected:
    WebServer _server;
};

// The page mixes the forms a real one may use: entities in the title, a line break inside the
// description, and image and video addresses relative to the page.
TEST_F(LinkPreviewFetchTest, BuildsTheRecordFromTheTagsAndTheImage) {
    _server.serve("/article", {200, kHtml,
                               R"(<html><head><title>Ignored</title>
        <meta property="og:title" content="A &quot;good&quot; story">
        <meta property="og:description" content="What happened,
            in short.">
        <meta property="og:site_name" content="The Paper">
        <meta property="og:image" content="/img/photo.png">
        <meta property="og:video" content="media/clip.mp4">
        <meta property="og:video:width" content="1280"><meta property="og:video:height" content="720">
        </head><body>text</body></html>)"});
    // At 640 by 480 the picture is larger than a thumbnail and is expected back at half size, 320
    // by 240, with its proportions kept.
    _server.serve("/img/photo.png", {200, "Content-Type: image/png\r\n", pngOf(640, 480, 0xff)});

    const auto preview = fetchLinkPreview(_server.url("/article"), kLoopbackAllowed);

    EXPECT_EQ(preview.url, _server.url("/article"));
    EXPECT_EQ(preview.title, "A \"good\" story");
    EXPECT_EQ(preview.description, "What happened, in short.");
    EXPECT_EQ(preview.siteName, "The Paper");
    EXPECT_EQ(preview.domain, "127.0.0.1");
    ASSERT_TRUE(preview.thumbnailBase64.has_value());
    const auto thumbnail = fromBase64(*preview.thumbnailBase64);
    ASSERT_GE(thumbnail.size(), 3u);
    // A JPEG file starts with ff and a PNG file with 89, so the first byte tells the two apart.
    EXPECT_EQ(thumbnail[0], 0xff) << "an opaque picture travels as JPEG";
    // Decoding the thumbnail checks that the reported sizes are those of the picture that really
    // travels, not those of the original.
    const auto decoded = decodeImage(thumbnail, {});
    EXPECT_EQ(preview.imageWidth, std::optional<std::uint32_t>(320));
    EXPECT_EQ(preview.imageHeight, std::optional<std::uint32_t>(240));
    EXPECT_EQ(decoded.width, 320u);
    EXPECT_EQ(decoded.height, 240u);
    // A relative address replaces the last segment of the page's path, so media/clip.mp4 on
    // /article becomes /media/clip.mp4.
    EXPECT_EQ(preview.videoUrl, _server.url("/media/clip.mp4"));
    EXPECT_EQ(preview.videoWidth, std::optional<std::uint32_t>(1280));
    EXPECT_EQ(preview.videoHeight, std::optional<std::uint32_t>(720));
    EXPECT_EQ(preview.cardStyle, std::optional<std::string>("large"));
    EXPECT_FALSE(preview.headline.has_value());
    EXPECT_EQ(_server.lastUserAgent(), "Tarvex");
}

// Both hosts are the same server, once by number and once by name, so the domain shows which of
// the two addresses it was taken from.
TEST_F(LinkPreviewFetchTest, FollowsRedirectsAndNamesTheFinalHost) {
    _server.serve("/old",
                  {301, "Location: http://localhost:" + std::to_string(_server.port()) + "/new\r\n", ""});
    _server.serve("/new", {200, kHtml, "<title>Moved here</title>"});
    const auto preview = fetchLinkPreview(_server.url("/old"), kLoopbackAllowed);
    // The record keeps the address that was asked for, while the title and the domain come from
    // where the redirect ended.
    EXPECT_EQ(preview.url, _server.url("/old"));
    EXPECT_EQ(preview.title, "Moved here");
    EXPECT_EQ(preview.domain, "localhost");
    EXPECT_FALSE(preview.thumbnailBase64.has_value());
    EXPECT_FALSE(preview.cardStyle.has_value());
}

// Once the page itself has been read, trouble with its image must not fail the fetch: the title
// still arrives, and the thumbnail and its sizes stay empty together.
TEST_F(LinkPreviewFetchTest, AnImageThatCannotBeUsedOnlyLeavesThePictureOut) {
    struct Case {
        const char* name;
        WebServer::Reply image;
    };
    const Case kCases[] = {
        {"missing", {404, "", ""}},
        {"not an image", {200, "Content-Type: image/png\r\n", "<html>nope</html>"}},
        {"too many bytes", {200, "Content-Type: image/png\r\n", std::string(6 * 1024 * 1024, 'x')}},
    };
    for (const auto& c : kCases) {
        _server.serve(
            "/p",
            {200, kHtml, R"(<meta property="og:title" content="T"><meta property="og:image" content="/i">)"});
        _server.serve("/i", c.image);
        const auto preview = fetchLinkPreview(_server.url("/p"), kLoopbackAllowed);
        EXPECT_EQ(preview.title, "T") << c.name;
        EXPECT_FALSE(preview.thumbnailBase64.has_value()) << c.name;
        EXPECT_FALSE(preview.imageWidth.has_value()) << c.name;
    }
}

// JPEG has no alpha channel, so a picture with an alpha of 0x40 has to stay PNG to keep its
// transparency. At 64 by 32 it already fits and is not enlarged.
TEST_F(LinkPreviewFetchTest, TransparentPicturesStayPng) {
    _server.serve(
        "/p",
        {200, kHtml, R"(<meta property="og:title" content="Logo"><meta property="og:image" content="/i">)"});
    _server.serve("/i", {200, "Content-Type: image/png\r\n", pngOf(64, 32, 0x40)});
    const auto preview = fetchLinkPreview(_server.url("/p"), kLoopbackAllowed);
    ASSERT_TRUE(preview.thumbnailBase64.has_value());
    EXPECT_EQ(fromBase64(*preview.thumbnailBase64)[0], 0x89);
    EXPECT_EQ(preview.imageWidth, std::optional<std::uint32_t>(64));
    EXPECT_EQ(preview.imageHeight, std::optional<std::uint32_t>(32));
}

TEST_F(LinkPreviewFetchTest, FailsWithATextSayingWhy) {
    const std::string port = std::to_string(_server.port());
    _server.serve("/png", {200, "Content-Type: image/png\r\n", pngOf(4, 4, 0xff)});
    // The title stands at the very front, yet the fetch fails: a page over the limit is refused as
    // a whole rather than read up to the limit.
    _server.serve("/huge", {200, kHtml, "<title>x</title>" + std::string(2 * 1024 * 1024, ' ')});
    _server.serve("/bare", {200, kHtml, "<html><body><p>Only text</p></body></html>"});
    // The target is this same live server and a page that exists. The policy in use lets loopback
    // through but not the unspecified address, so the expected text shows that the address of a
    // redirect is checked as well, not just the first one.
    _server.serve("/to-unspecified", {302, "Location: http://0.0.0.0:" + port + "/bare\r\n", ""});
    _server.serve("/to-unspecified6", {302, "Location: http://[::]:" + port + "/bare\r\n", ""});
    _server.serve("/to-ftp", {302, "Location: ftp://127.0.0.1/file\r\n", ""});
    // The page redirects to itself, so only the limit on the number of redirects ends the fetch.
    _server.serve("/loop", {302, "Location: /loop\r\n", ""});
    // The body has a usable title, but an error status fails the fetch before that matters.
    _server.serve("/gone", {410, kHtml, "<title>Gone</title>"});

    // A port that was just free: nothing listens there.
    WebServer* closed = new WebServer;
    // The address has to be read while the server still exists. The server is on the heap so that
    // it can be ended here, before the cases run.
    const std::string closedUrl = closed->url("/");
    delete closed;

    struct Case {
        std::string url;
        // The start of the expected text. For the closed port the rest describes the connection
        // error and is left open.
        const char* error;
    };
    // The last three rows need no server, as they are refused for their scheme or for being blank.
    const Case kCases[] = {
        {_server.url("/png"), "not a web page: the address serves image/png"},
        {_server.url("/huge"), "the page is too large (more than 1024 KiB)"},
        {_server.url("/bare"), "no preview data: the page has no title, description or image"},
        {_server.url("/to-unspecified"), "refused address: the link points into a local or private network"},
        {_server.url("/to-unspecified6"), "refused address: the link points into a local or private network"},
        {_server.url("/to-ftp"), "the page redirects to an address that is not http or https"},
        {_server.url("/loop"), "the page redirects too many times"},
        {_server.url("/gone"), "could not reach the page: the server answered 410"},
        {closedUrl, "could not reach the page: "},
        {"ftp://127.0.0.1/file", "not a web address: only http and https addresses are fetched"},
        {"file:///etc/passwd", "not a web address: only http and https addresses are fetched"},
        {"   ", "no web address to preview"},
    };
    for (const auto& c : kCases)
        EXPECT_THAT(errorOf([&] { fetchLinkPreview(c.url, kLoopbackAllowed); }), StartsWith(c.error))
            << c.url;
}

// The page is served and has a title, so without the refusal each of these calls would succeed.
// The name localhost has to be judged by what it resolves to, and the mapped IPv6 form by the IPv4
// address inside it.
TEST_F(LinkPreviewFetchTest, TheProductionPolicyRefusesLoopbackByNumberAndByName) {
    _server.serve("/page", {200, kHtml, "<title>Local</title>"});
    const std::string refused = "refused address: the link points into a local or private network";
    EXPECT_EQ(errorOf([&] { fetchLinkPreview(_server.url("/page"), kProduction); }), refused);
    EXPECT_EQ(errorOf([&] {
                  fetchLinkPreview("http://localhost:" + std::to_string(_server.port()) + "/page",
                                   kProduction);
              }),
              refused);
    EXPECT_EQ(errorOf([&] {
                  fetchLinkPreview("http://[::ffff:127.0.0.1]:" + std::to_string(_server.port()) + "/page",
                                   kProduction);
              }),
              refused);
}

TEST_F(LinkPreviewFetchTest, ThroughTheNamedProxyThePageAndItsImageAreAskedOfTheProxy) {
    // The proxy (the test server) is on loopback, which the production policy refuses for pages;
    // the host of the page is one only the proxy knows.
    _server.serve("http://news.invalid/story",
                  {200, kHtml, R"(<title>Via proxy</title><meta property="og:image" content="/pic.png">)"});
    // A client sends a proxy the full address as its request target, so the server is given whole
    // URLs as paths here. The image's relative address is first resolved against the page's, which
    // gives this one.
    _server.serve("http://news.invalid/pic.png", {200, "Content-Type: image/png\r\n", pngOf(8, 8, 0xff)});
    // Names under .invalid are reserved and never resolve, so the fetch can succeed only if the
    // name is left to the proxy.
    const auto preview = fetchLinkPreview("http://news.invalid/story", kProduction, _server.url(""));
    EXPECT_EQ(preview.title, "Via proxy");
    EXPECT_EQ(preview.domain, "news.invalid");
    EXPECT_TRUE(preview.thumbnailBase64.has_value());
}

// Through the bridge and the test build of the core library, as the panes call it.
class LinkPreviewOperationTest : public ::testing::Test {
  protected:
    // A fatal failure inside open() would by itself only leave open(). The macro makes it end
    // SetUp too, and googletest then skips the test body.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(_core.open()); }

    testing::TestingCore _core;
    WebServer _server;
};

// Both outcomes cross the bridge: awaitTask returns the record of a task that succeeds, and
// testing::errorOf returns the text of one that fails.
TEST_F(LinkPreviewOperationTest, AnswersWithThePreviewOrTheErrorText) {
    _server.serve("/p",
                  {200, kHtml, R"(<meta property="og:title" content="Over the wire"><title>x</title>)"});
    _server.serve("/png", {200, "Content-Type: image/png\r\n", pngOf(4, 4, 0xff)});
    const auto preview = testing::awaitTask(api::fetchLinkPreview(_server.url("/p")));
    EXPECT_EQ(preview.title, "Over the wire");
    EXPECT_EQ(preview.domain, "127.0.0.1");
    EXPECT_THAT(testing::errorOf(api::fetchLinkPreview(_server.url("/png"))), HasSubstr("not a web page"));
}

// The import returns the hash, and that hash alone is enough to read the stored picture back.
TEST_F(LinkPreviewOperationTest, AnEmoteImportedFromTheWebIsStoredByItsHash) {
    _server.serve("/emote.png", {200, "Content-Type: image/png\r\n", pngOf(200, 100, 0xff)});
    _server.serve("/page", {200, kHtml, "<title>not a picture</title>"});
    const auto emote = testing::awaitTask(api::ffzImportEmote(_server.url("/emote.png")));
    EXPECT_EQ(emote.hash.size(), 64u);
    EXPECT_FALSE(emote.animated);
    const auto stored = testing::awaitTask(api::getEmoteBytes(emote.hash));
    // A fatal check, because the next statement dereferences the result.
    ASSERT_TRUE(stored);
    const auto image = decodeImage(stored->items(), ImageLimits{});
    EXPECT_EQ(image.width, 128u);  // fitted into the emote square
    // The page is reached without trouble but its content is no picture in an accepted format, so
    // the import fails with a text naming the formats.
    EXPECT_THAT(testing::errorOf(api::ffzImportEmote(_server.url("/page"))),
                HasSubstr("not a PNG, JPEG, GIF or WebP"));
    // Imports accept the same schemes as previews, so a file address is refused here too.
    EXPECT_THAT(testing::errorOf(api::ffzImportEmote("file:///etc/passwd")), HasSubstr("not a web address"));
}

}  // namespace link_preview_fetch_test
}  // namespace tarvex::corelib
