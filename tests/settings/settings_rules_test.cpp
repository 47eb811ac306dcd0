// The settings window's rules without the running application: the rail's search, the window's
// size, the texts numbers are shown in, the crop frame, the ringtone window, frame choices, the
// release manifest, the microphone test's WAV file and erasing a profile folder.

#include <gtest/gtest.h>

#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include "app/single_instance_lock.h"
#include "qstring_printer.h"
#include "ui/user_settings/about_section.h"
#include "ui/user_settings/avatar_frame_picker.h"
#include "ui/user_settings/devices_section.h"
#include "ui/user_settings/image_crop_dialog.h"
#include "ui/user_settings/microphone_test.h"
#include "ui/user_settings/network_section.h"
#include "ui/user_settings/profile_locations_card.h"
#include "ui/user_settings/proof_check.h"
#include "ui/user_settings/ringtone_clip_editor.h"
#include "ui/user_settings/security_section.h"
#include "ui/user_settings/twitch_connection_row.h"
#include "ui/user_settings/settings_category.h"
#include "ui/user_settings/settings_controls.h"
#include "ui/user_settings/settings_format.h"
#include "theme/tarvex_theme.h"
#include "ui/user_settings/storage_breakdown_view.h"
#include "ui/user_settings/storage_section.h"
#include "ui/user_settings/update_controller.h"

namespace tarvex {
namespace settings_rules_test {

using C = SettingsCategory;

// Results are compared as ordered lists, so the rail's order counts as well as its members. The
// query is trimmed and matched without regard to case, and an empty one keeps the whole list. A
// match may lie inside a word: "ice" finds both categories that "voice" finds, and three more.
TEST(SettingsRail, SearchKeepsTheCategoriesWhoseLabelOrKeywordsHoldTheQuery) {
    struct Case {
        const char* query;
        std::vector<C> expected;
    };
    const Case kCases[] = {
        {"", allSettingsCategories()},
        {"  VIDEO  ", {C::audio}},
        {"relay", {C::network, C::security}},
        {"voice", {C::accessibility, C::audio}},
        {"&", {C::storage, C::audio}},
        {"app lock", {C::security}},
        {"ice", {C::accessibility, C::audio, C::security, C::devices, C::about}},
        {"zebra", {}},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(filteredSettingsCategories(QString::fromUtf8(c.query)), c.expected) << c.query;
}

// The search for "relay" leaves network and security. Profile is not among them, so the first
// remaining category takes its place, while security stays. An empty result has no first entry to
// fall back to, so the active category is kept.
TEST(SettingsRail, TheActiveCategoryStaysShownUnlessTheSearchHidesIt) {
    EXPECT_EQ(shownSettingsCategory(C::profile, filteredSettingsCategories("relay")), C::network);
    EXPECT_EQ(shownSettingsCategory(C::security, filteredSettingsCategories("relay")), C::security);
    EXPECT_EQ(shownSettingsCategory(C::profile, {}), C::profile);
}

// The gap to the application window is not a fixed margin: 1280 by 800 leaves 360 and 120 pixels
// free, 800 by 500 leaves 80 and 70.
TEST(SettingsWindow, SizeFollowsTheApplicationWindowWithinItsBounds) {
    EXPECT_EQ(settingsWindowSize(QSize(1280, 800)), QSize(920, 680));
    EXPECT_EQ(settingsWindowSize(QSize(800, 500)), QSize(720, 430));
}

TEST(SettingsTexts, IdsBytesAndSizesReadAsTheSectionsShowThem) {
    // Twelve characters is the longest id shown whole. From thirteen on, the first six and last
    // four remain around an ellipsis.
    EXPECT_EQ(shortenPeerId("abcdefghijkl"), "abcdefghijkl");
    EXPECT_EQ(shortenPeerId("abcdefghijklm"), QString::fromUtf8("abcdef\u2026jklm"));
    // The ellipsis is a single UTF-16 unit, so the length is 6 + 1 + 4 = 11, shorter than the
    // shortest id that gets cut.
    EXPECT_EQ(shortenPeerId("abcdefghijklm").size(), 11);
    // Units step by 1024, so 1023 is still plain bytes and 1536 / 1024 gives 1.5 KB. The decimal
    // shown at 1.0 MB is gone by 150 MB.
    const struct {
        std::uint64_t bytes;
        const char* text;
    } kBytes[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1536, "1.5 KB"}, {1048576, "1.0 MB"}, {150 * 1048576ull, "150 MB"}};
    for (const auto& c : kBytes) EXPECT_EQ(formatBytes(c.bytes), c.text) << c.bytes;
    // The argument is in megabytes. 256 / 1024 is exactly 0.25, a tie that must go up to 0.3;
    // rounding half to even would show 0.2.
    EXPECT_EQ(gigabytesText(256), "0.3");
    EXPECT_EQ(gigabytesText(512), "0.5");
    EXPECT_EQ(gigabytesText(1024), "1.0");
    // The unit changes exactly at 1024 MB; one megabyte less is still written in whole megabytes.
    EXPECT_EQ(vaultCapLabel(1023), "1023 MB");
    EXPECT_EQ(vaultCapLabel(1024), "1.0 GB");
    EXPECT_EQ(autoDownloadDescription(169), "Files up to 169 MB auto-download");
    EXPECT_TRUE(autoDownloadDescription(0).startsWith("Off: "));
    // The size is shown in megabytes however small the backup is. 1572864 / 1048576 is 1.5, while
    // 52428 bytes lie just under 0.05 MB and so round down to 0.0.
    EXPECT_EQ(backupExportedText(1572864), "Backup exported (1.5 MB)");
    EXPECT_EQ(backupExportedText(52428), "Backup exported (0.0 MB)");
    EXPECT_EQ(updateBytesText(1023), "1023 B");
    EXPECT_EQ(updateBytesText(1536), "1.5 KB");
}

// Both layouts' auto-download slider: whole megabytes, off below 34, and where a stored value stands.
TEST(SettingsTexts, TheAutoDownloadSliderStoresWholeMegabytesOrOff) {
    // Rounding comes before the comparison with the minimum: 33.6 becomes 34 and is stored, while
    // 33.4 becomes 33 and turns the download off. Comparing the raw position first would switch
    // off 33.6 as well.
    const struct {
        double position;
        long long stored;
    } kStored[] = {{0, 0}, {33.4, 0}, {33.6, 34}, {40.96, 41}, {2048, 2048}};
    for (const auto& c : kStored) EXPECT_EQ(autoDownloadThresholdAt(c.position), c.stored) << c.position;
    // Stored values the slider cannot reach are moved to its nearest end, 10 to 34 and 5000 to
    // 2048. Zero is the exception: it means off and stays at 0 instead of being raised to 34.
    const struct {
        long long stored;
        double position;
    } kStands[] = {{0, 0}, {10, 34}, {169, 169}, {5000, 2048}};
    for (const auto& c : kStands) EXPECT_EQ(autoDownloadPosition(c.stored), c.position) << c.stored;
}

TEST(StorageBreakdown, ContextsAreTitledAndKeyedAsTheirKindSays) {
    // For a channel, the part of the id before the colon is the server and becomes the key; an id
    // without a colon is used whole. Titles cut a bare id after 8 characters and a channel part
    // after 6, so "srv:abcdefgh" ends in "#abcdef". Without a server name, the server part of the
    // id stands in for it.
    struct {
        const char* kind;
        const char* id;
        std::optional<QString> serverName;
        const char* title;  // none for a direct conversation
        const char* key;
    } kCases[] = {
        {"dm", "12D3KooWpeer", std::nullopt, nullptr, "dm:12D3KooWpeer"},
        {"channel", "abcdefgh", std::nullopt, "abcdefgh", "server:abcdefgh"},
        {"channel", "abcdefghi", std::nullopt, "abcdefgh…", "server:abcdefghi"},
        {"channel", "srv:abcdefgh", QString("Guild"), "Guild • #abcdef", "server:srv"},
        {"channel", "srv:abc", std::nullopt, "srv • #abc", "server:srv"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(autoDownloadOverrideKey(c.kind, c.id), c.key) << c.id;
        // The title function is not told the kind, so the direct conversation is left out here
        // instead of being passed to it.
        if (c.title) {
            EXPECT_EQ(serverContextTitle(c.id, c.serverName), c.title) << c.id;
        }
    }
    // Two channels of one server share the server's choice.
    EXPECT_EQ(autoDownloadOverrideKey("channel", "s:one"), autoDownloadOverrideKey("channel", "s:two"));
    // Only a count of exactly one takes the singular; zero reads "files".
    EXPECT_EQ(contextSubtitle(0, 0), "0 B · 0 files");
    EXPECT_EQ(contextSubtitle(1536, 1), "1.5 KB · 1 file");
    EXPECT_EQ(contextSubtitle(2048, 2), "2.0 KB · 2 files");
}

TEST(StorageBreakdown, TheFiveSegmentsComeInTheirOrderWithTheGifSearchCacheLast) {
    // Each field gets a different value, so two segments with swapped sources would fail the byte
    // check below. The fifth value, the GIF search cache, is not part of this structure and is
    // handed over separately.
    wire::StorageBreakdown b;
    b.downloadsBytes = 1;
    b.vaultCacheBytes = 2;
    b.heldShardsBytes = 3;
    b.assetBytes = 4;
    const TarvexTheme theme = TarvexTheme::dark();
    const auto segments = usageSegments(b, 5, theme);
    // This has to stop the test on a mismatch, because the loop indexes five segments without
    // checking again.
    ASSERT_EQ(segments.size(), 5u);
    const char* labels[] = {"Downloads", "Vault cache", "Held shards", "Emotes & GIFs", "GIF search"};
    const QColor colours[] = {theme.accent, theme.warning, theme.success, theme.accentMuted, theme.textMuted};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(segments[i].label, labels[i]);
        EXPECT_EQ(segments[i].bytes, i + 1);
        EXPECT_EQ(segments[i].color, colours[i]);
    }
}

TEST(ImageCrop, TheFrameStartsAsTheLargestCentredOneAndStaysInsideWhenDragged) {
    // The picture is scaled to a width of 420, which makes it 420 * 1080 / 1920 = 236.25 high. The
    // largest square is then 236.25 wide and starts at (420 - 236.25) / 2 = 91.875.
    const CropGeometry wide = CropGeometry::fit(QSize(1920, 1080), 1);
    EXPECT_DOUBLE_EQ(wide.displayWidth, 420);
    EXPECT_DOUBLE_EQ(wide.displayHeight, 236.25);
    EXPECT_EQ(wide.crop, QRectF(91.875, 0, 236.25, 236.25));
    // Going back to image pixels multiplies by 1920 / 420: 91.875 becomes 420 and 236.25 becomes
    // 1080, so the full height of the source is kept.
    EXPECT_EQ(wide.sourceRect(QSize(1920, 1080)), QRect(420, 0, 1080, 1080));
    // Small pictures are enlarged to fill the view. Here the height limit of 380 is reached before
    // the width limit of 420, so the scale is 3.8.
    EXPECT_EQ(CropGeometry::fit(QSize(100, 100), 1).crop, QRectF(0, 0, 380, 380));

    using D = CropGeometry::Drag;
    // The frame as it was when the drag began. Movements are given relative to it, so each call
    // below starts afresh from the same rectangle and does not build on the one before.
    const QRectF s = wide.crop;
    // Only sideways movement resizes; the frame stops at 40 and at the edges.
    EXPECT_EQ(wide.dragged(s, D::bottomRight, 0, 80), s);
    EXPECT_DOUBLE_EQ(wide.dragged(s, D::topLeft, 500, 0).width(), 40);
    EXPECT_EQ(wide.dragged(s, D::move, -500, 0).left(), 0);
    // The right edge would land at 91.875 + 236.25 + 500, far outside, so the move is cut short at
    // the display width of 420.
    EXPECT_DOUBLE_EQ(wide.dragged(s, D::move, 500, 0).right(), 420);

    // At an aspect of 3 the frame covers this whole image. The encoded size must be 1200 by 400,
    // which shows that the crop is cut from the source pixels and not from the scaled-down
    // display.
    QImage image(1200, 400, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QByteArray png = encodeCrop(image, CropGeometry::fit(image.size(), 3));
    EXPECT_EQ(QImage::fromData(png).size(), QSize(1200, 400));
}

TEST(RingtoneClip, TheWindowKeepsItsBoundsAndMovesWhole) {
    // The requested end of 30 lies past the sound's 12.5 seconds and is pulled back to it.
    RingtoneClip c = RingtoneClip::loaded(0, 30, 12.5);
    EXPECT_DOUBLE_EQ(c.end, 12.5);
    // A start of 12.45 would leave only 0.05 seconds before the end at 12.5. The start is held 0.1
    // seconds before the end, hence 12.4.
    c.setStart(12.45);
    EXPECT_NEAR(c.start, 12.4, 1e-9);
    RingtoneClip longer = RingtoneClip::loaded(0, 30, 95);
    // The window may be at most 30 seconds long. Moving the end to 60 would make it 60 seconds, so
    // the start is drawn along to 30.
    longer.setEnd(60);
    EXPECT_DOUBLE_EQ(longer.start, 30);
    // A nudge shifts both ends by the same amount. From 30 to 60 there are only 35 seconds left
    // before 95, so the 100 asked for becomes 35 and the length stays 30.
    longer.nudge(100);
    EXPECT_DOUBLE_EQ(longer.end, 95);
    EXPECT_DOUBLE_EQ(longer.length(), 30);
    EXPECT_EQ(formatClipTime(0), "00:00.0");
    EXPECT_EQ(formatClipTime(75.5), "01:15.5");
    // Minutes are not carried into hours: 3725 seconds are 62 minutes and 5 seconds.
    EXPECT_EQ(formatClipTime(3725), "62:05.0");
    // The bars must depend on nothing that changes between calls, so the same name draws the same
    // picture each time.
    EXPECT_EQ(ringtoneBars("a.ogg"), ringtoneBars("a.ogg"));
}

TEST(AvatarFrames, ChoicesFollowTheCurrentFrameTheUploadAndTheAccent) {
    const auto labels = [](const std::vector<FrameChoice>& choices) {
        QStringList out;
        for (const FrameChoice& c : choices) out << c.label;
        return out;
    };
    // A hue of 168 adds no accent entry, whereas 168.6 below does, with the hue rounded to 169 in
    // its key.
    EXPECT_FALSE(labels(frameChoices(QString(), std::nullopt, 168)).contains("Your accent color"));
    const auto accent = frameChoices(QString(), std::nullopt, 168.6);
    EXPECT_EQ(accent[1], (FrameChoice{"b:169", "Your accent color"}));
    const QString hash(64, QLatin1Char('a'));
    EXPECT_EQ(frameChoices(hash, std::nullopt, 168)[1], (FrameChoice{hash, "Your frame"}));
    // The upload takes the second place even though the current frame is a different hash.
    EXPECT_EQ(frameChoices(hash, QString(64, QLatin1Char('b')), 168)[1].label, "Your upload");
    EXPECT_EQ(frameChoices("b:90", std::nullopt, 168).size(), 13u);
    // Only a prefix that looks like an error type is removed. A colon alone is not enough, so the
    // second message keeps its own words before the colon.
    EXPECT_EQ(withoutTypePrefix("RuntimeError: too large"), "too large");
    EXPECT_EQ(withoutTypePrefix("too large: really"), "too large: really");
}

TEST(Updates, TheManifestIsReadStrictly) {
    // The entry's address is read from the "url_linux" key, the only address this sample carries.
    const VersionManifest m = VersionManifest::fromJson(
        R"({"latest":"1.2.0","versions":[{"version":"1.2.0","date":"2026-12-01","url_linux":"https://x/1.2.0.zip","notes":"n"}]})");
    EXPECT_EQ(m.latest, "1.2.0");
    ASSERT_EQ(m.versions.size(), 1u);
    EXPECT_EQ(m.versions[0].url, "https://x/1.2.0.zip");
    // A missing list is accepted and read as empty. A root that is not an object, or a version
    // given as a number, is refused with an exception and not converted.
    EXPECT_TRUE(VersionManifest::fromJson(R"({"latest":"1"})").versions.empty());
    EXPECT_THROW(VersionManifest::fromJson("[1]"), std::runtime_error);
    EXPECT_THROW(VersionManifest::fromJson(R"({"versions":[{"version":3}]})"), std::runtime_error);
}

TEST(LegalDocuments, TheLeadingTitleAndBlankLinesGo) {
    // Only the heading at the very start is dropped, together with the blank lines after it; the
    // later "# Kept" is body text. A second-level heading does not count as the title, and Windows
    // line ends must not hide one.
    EXPECT_EQ(legalBody("# Title\n\nFirst line\n# Kept"), "First line\n# Kept");
    EXPECT_EQ(legalBody("## Sub\ntext"), "## Sub\ntext");
    EXPECT_EQ(legalBody("# Title\r\n\r\nText\r\n"), "Text");
}

TEST(MicrophoneTest, RecordingsAreWrittenAsMonoWavAndMeasuredInDbfs) {
    // The length is given explicitly because the data begins with a zero byte, at which a plain C
    // string would end. Samples are little-endian, so 00 40 reads as 0x4000.
    const QByteArray pcm("\x00\x40\x00\xc0", 4);  // +16384, -16384
    const QByteArray wav = wavFromPcm16(pcm);
    // A 44-byte header is followed by the 4 bytes of samples. The RIFF size at offset 4 leaves out
    // its own 8 leading bytes, hence 40; the sample rate stands at offset 24 and the data size at
    // offset 40.
    ASSERT_EQ(wav.size(), 48);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4), 40u);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 48000u);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), 4u);
    EXPECT_EQ(wav.mid(44), pcm);
    // The peak is half of full scale: 20 * log10(16384 / 32768) is about -6.02.
    EXPECT_NEAR(pcm16PeakDbfs(pcm), -6.02, 0.01);
    // Silence has no finite logarithm, so it is reported as a floor of -100.
    EXPECT_EQ(pcm16PeakDbfs(QByteArray(8, '\0')), -100);
}

// A finished capture: too little audio writes nothing; enough writes the raw file and has the
// processed one rendered, and a failed render leaves only the raw one to play.
TEST(MicrophoneTest, AFinishedCaptureIsWrittenRenderedAndReviewed) {
    QTemporaryDir data;
    // Sends the recordings to the temporary folder, under "temp", so it has to be set before a
    // capture is finished.
    qputenv("TARVEX_DATA_DIR", data.path().toUtf8());
    // One second is 48000 samples of 2 bytes, so 4800 bytes are 50 ms and 9600 are 100 ms. The
    // shortest capture that is kept lies above the first and no higher than the second.
    const struct Case {
        const char* name;
        int bytes;
        std::optional<bool> renders;  // none: too little to render
    } cases[] = {{"50 ms", 4800, std::nullopt}, {"100 ms", 9600, true}, {"a failed render", 9600, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MicrophoneTest test;
        int noAudio = 0, failed = 0;
        QObject::connect(&test, &MicrophoneTest::noAudio, [&] { ++noAudio; });
        QObject::connect(&test, &MicrophoneTest::processingFailed, [&] { ++failed; });
        QStringList asked;
        // Stands in for the real processing and notes the paths it is given. The paths are taken
        // by value so that the coroutine owns them. It reads the case's result, which exists only
        // where a render is expected; the short capture must not get here.
        test.setRenderer([&](QString raw, QString processed) -> QCoro::Task<bool> {
            asked << raw << processed;
            if (!*c.renders) co_return false;
            QFile out(processed);
            out.open(QIODevice::WriteOnly);
            out.write(wavFromPcm16(QByteArray(9600, '\1')));
            co_return true;
        });
        auto finishing = test.finishRecording(QByteArray(c.bytes, '\0'));
        (void)finishing;  // done already: the fake renderer answers at once
        if (!c.renders) {
            EXPECT_EQ(noAudio, 1);
            EXPECT_TRUE(asked.isEmpty());
            EXPECT_EQ(micTestView(false, false, test.hasRecording()), MicTestView::idle);
            // The listing is also empty if the folder was never created, so this holds either way.
            EXPECT_TRUE(QDir(data.filePath("temp")).entryList(QDir::Files).isEmpty());
            continue;
        }
        ASSERT_EQ(asked.size(), 2);
        EXPECT_TRUE(asked[0].endsWith("_raw.wav"));
        // The raw file is the header plus the untouched samples, 44 + 9600 = 9644 bytes.
        EXPECT_EQ(QFileInfo(asked[0]).size(), 44 + c.bytes);
        // Both files share one name; the processed one merely lacks the "_raw" ending.
        EXPECT_EQ(asked[1], QString(asked[0]).replace("_raw.wav", ".wav"));
        // A failed render still leads to the review, since the raw recording can be played. The
        // failure shows only in the missing processed file and the one signal.
        EXPECT_EQ(micTestView(false, test.processing(), test.hasRecording()), MicTestView::review);
        EXPECT_EQ(test.processedAvailable(), *c.renders);
        EXPECT_EQ(failed, *c.renders ? 0 : 1);
        EXPECT_FALSE(micTestHint(MicTestView::review).isEmpty());
        // Discarding has to cope with a processed file that was never written, as after the failed
        // render.
        test.discard();
        EXPECT_FALSE(QFile::exists(asked[0]));
        EXPECT_FALSE(QFile::exists(asked[1]));
    }
    // The environment belongs to the whole process, and the folder named there is removed when
    // this test ends.
    qunsetenv("TARVEX_DATA_DIR");
}

TEST(SecurityRules, ARecoveryPhraseIsSplitAtRunsOfWhiteSpace) {
    // Mixed runs of blanks, line breaks and tabs count as one separator, and white space at either
    // end yields no empty words. Blank input gives an empty list, not a list with one empty word.
    EXPECT_EQ(recoveryWords("  a  b\n\tc ").size(), 3);
    EXPECT_TRUE(recoveryWords("   ").isEmpty());
}

// A proof file as the message proof dialog writes it, with the fields a case changes.
QString proofFile(const QString& version, const QString& protocol, const QString& message, bool context,
                  const QString& payload) {
    // Version and protocol are inserted as raw JSON, so a protocol must bring its own quotes, and
    // the message is the inside of an object. The payload goes between quotes unescaped and so
    // must contain neither quotes nor backslashes. Passing all values in one call keeps a percent
    // sign inside one of them from being taken as a marker.
    return QStringLiteral(R"({"version":%1,"protocol":%2,"message":{%3},"sender":{"peer_id":"12D3KooWme",)"
                          R"("public_key_base64":"CAESIA=="},%4"signature":{"algorithm":"Ed25519",)"
                          R"("signature_base64":"c2ln","canonical_payload":"%5"}})")
        .arg(version, protocol, message,
             context ? QStringLiteral(R"("context":{"type":"channel","id":"s1:general"},)") : QString(),
             payload);
}

TEST(ProofCheck, TheEnvelopeAndTheRebuiltPayloadDecideBeforeTheCoreIsAsked) {
    // These fields reappear in the payloads below in a fixed order, and what the message lacks
    // leaves an empty place between colons. The text comes last, so its own colon shifts nothing.
    // Without a context, two places after the prefix are empty.
    const QString fields = R"("text":"a:b","timestamp_ms":5,"message_id":"m1","order_us":12)";
    const QString signedChannel = "tarvex-msg2:ch:s1:general:12D3KooWme:5:m1:::12::a:b";
    const QString signedNoContext = "tarvex-msg2:::12D3KooWme:5:m1:::12::a:b";
    // The cases also fix the order of the checks. The legacy file has a foreign protocol too, yet
    // its version is reported; the file without a sender has no protocol, yet the missing fields
    // are reported. In the mismatch message, "Expected" is the payload stored in the file and
    // "Got" the one rebuilt from its fields.
    const struct Case {
        const char* name;
        QString file;
        QString error;  // empty: a claim for the core
    } cases[] = {
        {"a channel message with a colon in its text",
         proofFile("2", R"("tarvex-proof-v2")", fields, true, signedChannel), ""},
        {"no context", proofFile("2", R"("tarvex-proof-v2")", fields, false, signedNoContext), ""},
        {"legacy", proofFile("1", R"("other")", fields, true, signedChannel),
         "This is a legacy v1 proof. The v1 signature covered only the message text. The attachment, reply "
         "target, "
         "ordering and link preview were not signed, so Tarvex no longer accepts it. Re-export the proof "
         "from "
         "Tarvex 0.8.5 or newer."},
        {"unknown version", proofFile("3", R"("tarvex-proof-v2")", fields, true, signedChannel),
         "Unknown proof version: 3 (expected 2)."},
        {"unknown protocol", proofFile("2", R"("p9")", fields, true, signedChannel),
         R"(Unknown protocol: "p9" (expected "tarvex-proof-v2").)"},
        {"tampered text",
         proofFile("2", R"("tarvex-proof-v2")", QString(fields).replace("a:b", "a:c"), true, signedChannel),
         "Payload mismatch: the message fields do not match the canonical payload. The proof JSON may have "
         "been "
         "tampered with.\n\nExpected: " +
             signedChannel + "\nGot: tarvex-msg2:ch:s1:general:12D3KooWme:5:m1:::12::a:c"},
        {"fractional time",
         proofFile("2", R"("tarvex-proof-v2")", R"("timestamp_ms":5.5)", true, signedChannel),
         R"(Verification failed: "timestamp_ms" is not a whole number)"},
        {"no payload", proofFile("2", R"("tarvex-proof-v2")", fields, true, ""),
         "Proof is missing signature or public key data."},
        {"no sender", R"({"version":2,"message":{},"signature":{}})",
         "Invalid proof format: missing required fields."},
        {"not JSON", "{\"version\":", "Invalid JSON format."},
        {"empty file", "", "Invalid JSON format."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProofCheck check = checkProofText(c.file);
        EXPECT_EQ(check.error, c.error);
        // A check yields either an error or a claim, not both and not neither.
        EXPECT_EQ(check.claim.has_value(), c.error.isEmpty());
    }
    const ProofCheck ok = checkProofText(proofFile("2", R"("tarvex-proof-v2")", fields, true, signedChannel));
    ASSERT_TRUE(ok.claim);
    EXPECT_EQ(ok.claim->text, "a:b");
    EXPECT_EQ(proofContextLabel(ok.claim->contextType), "Channel");
    EXPECT_EQ(proofContextLabel("direct_message"), "Direct message");
    // Times are shown in UTC with milliseconds. Zero counts as no time and gives an empty text,
    // not the start of 1970.
    EXPECT_EQ(proofTimeText(Q_INT64_C(1714566600000)), "2024-05-01T12:30:00.000Z");
    EXPECT_EQ(proofTimeText(0), "");
    // The limit of 300 applies to the text itself; the three dots come on top of it.
    EXPECT_EQ(proofShownText(QString(301, u'x')), QString(300, u'x') + "...");
}

TEST(Relays, TheSavedListAlwaysHoldsTheBuiltInRelayFirst) {
    // With nothing saved, the list still holds the built-in relay. Saved text is split at commas
    // and trimmed, and the repeated "a.example" keeps only its first place.
    EXPECT_EQ(savedRelaysFrom(std::nullopt), QStringList{defaultRelayDomain()});
    EXPECT_EQ(savedRelaysFrom(std::string("a.example, b.example,a.example")),
              (QStringList{defaultRelayDomain(), "a.example", "b.example"}));
}

TEST(Devices, TheOwnDevicesTheirStateAndOrder) {
    // "me" is the identity and the installation that made it; "m" this installation; "z", "b" and
    // "a" other devices of it; "x" a device of someone else.
    DeviceLinkState links;
    // Maps each device to its identity. The entry for "m" leads to "me", and the devices with that
    // same identity make up the list, which leaves out "x" although it has been seen.
    links.deviceToIdentity = {{"m", "me"}, {"z", "me"},  {"b", "me"},
                              {"a", "me"}, {"me", "me"}, {"x", "other"}};
    const std::set<QString> seen{"b", "z", "x"};
    const std::set<QString> invisible{"z"};
    const std::vector<MyDevice> devices =
        myDevicesOf(links, {{"a", "Laptop"}}, QString("m"), seen, invisible);
    QStringList order;
    for (const MyDevice& d : devices) order << d.peerId;
    // This installation comes first, then the others that are online, then the offline ones. "z"
    // was seen but is invisible, so it stands at the end and not beside "b".
    EXPECT_EQ(order, (QStringList{"m", "b", "a", "me", "z"}));
    // This installation counts as online without being in the seen set.
    EXPECT_TRUE(devices[0].isThisDevice && devices[0].online);
    EXPECT_TRUE(devices[1].online);
    EXPECT_FALSE(devices[4].online);  // seen, but invisible
    EXPECT_FALSE(deviceIsActive(devices[4]));
    // Being active is not the same as being online: "a" and "z" are both offline here, but only
    // "z", seen and invisible, is inactive.
    EXPECT_TRUE(deviceIsActive(devices[2]));
    EXPECT_EQ(deviceTitle(devices[2]), "Laptop");
    // Without this installation's id there is no list; a lone installation is its own device.
    EXPECT_TRUE(myDevicesOf(links, {}, std::nullopt, seen, invisible).empty());
    EXPECT_EQ(myDevicesOf({}, {}, QString("solo"), {}, {}).size(), 1u);
}

// Creates the file or replaces its contents. The file is closed when the function returns, so the
// bytes are written before the caller goes on. A failed assertion leaves only this helper, not the
// calling test, and needs the void return type.
void touch(const QString& path, const QByteArray& bytes = "x") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(ProfileErase, OnlyAProfileFolderThatNoInstanceHoldsIsErased) {
    QTemporaryDir dir;
    const QString root = dir.path();
    // A log alone, or a folder named like one, is no profile.
    touch(root + "/tarvex_debug.log");
    QDir(root).mkdir("messages.db");
    EXPECT_FALSE(isProfileFolder(root));
    // The refusal must come before anything is deleted, which the surviving log shows.
    EXPECT_THROW(eraseProfileFolder(root), std::runtime_error);
    EXPECT_TRUE(QFile::exists(root + "/tarvex_debug.log"));
    QDir(root).rmdir("messages.db");

    touch(root + "/identity.key");
    touch(root + "/profiles.json");
    touch(root + "/other.lock");
    QDir(root).mkpath("files/nested");
    touch(root + "/files/nested/a.bin");
    // Stands for data the profile merely points to. Erasing must remove the link itself without
    // following it, or the file in here would be lost.
    QTemporaryDir outside;
    touch(outside.path() + "/kept.txt");
    QFile::link(outside.path(), root + "/link");
    ASSERT_TRUE(isProfileFolder(root));

    // Plays a running instance that has this profile open. Erasing must then throw with the
    // identity file still in place.
    SingleInstanceLock held;
    ASSERT_TRUE(held.acquire(root));
    EXPECT_THROW(eraseProfileFolder(root), std::runtime_error);
    EXPECT_TRUE(QFile::exists(root + "/identity.key"));
    // Without this, the erase below would be refused as well.
    held.release();

    eraseProfileFolder(root);
    // Hidden and system entries are listed too, so that leftovers such as a dangling link cannot
    // go unnoticed. The result is sorted because the expected list is compared in order.
    QStringList left =
        QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    left.sort();
    // Lock files and "profiles.json" outlive the erase; the log, the identity and the nested
    // folder do not. No step above writes "tarvex.lock" directly: it comes from taking the lock.
    EXPECT_EQ(left, (QStringList{"other.lock", "profiles.json", "tarvex.lock"}));
    EXPECT_TRUE(QFile::exists(outside.path() + "/kept.txt"));
}

// The Twitch row's one line and action, which the desktop's Profile section and the phone's profile
// page both show: a linked account by name, else by its id (long ids cut), else what is true here.
TEST(TwitchConnection, TheLineAndTheActionSayWhatIsTrue) {
    struct Case {
        TwitchLink link;
        QString line;
        TwitchLinkAction action;
    };
    // A name wins over the id, but an empty name counts as none. Ids are cut after 12 characters,
    // so the 16-digit one gets dots and "77" stays whole. A name left over on an unconnected link
    // changes neither the line nor the action.
    const Case kCases[] = {
        {{}, "Not connected: Twitch sign-in is not available in this version", TwitchLinkAction::none},
        {{.connected = true, .userId = "41", .userName = "harbour"},
         "Connected as harbour",
         TwitchLinkAction::disconnect},
        {{.connected = true, .userId = "1234567890123456"},
         "Connected (ID: 123456789012...)",
         TwitchLinkAction::disconnect},
        {{.connected = true, .userId = "77", .userName = ""},
         "Connected (ID: 77)",
         TwitchLinkAction::disconnect},
        {{.connected = false, .userName = "stale"},
         "Not connected: Twitch sign-in is not available in this version",
         TwitchLinkAction::none},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(twitchLinkLine(c.link), c.line);
        EXPECT_EQ(twitchLinkAction(c.link), c.action) << c.line.toStdString();
    }
}

}  // namespace settings_rules_test
}  // namespace tarvex
