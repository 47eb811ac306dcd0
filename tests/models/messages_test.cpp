/*
 * Checks the values a chat is built from: messages, their reactions and their attached files.
 * Messages are changed through copyWith, which takes only the fields to replace, so most checks
 * compare the copy with the original. Reaction maps likewise return a new map for each change and
 * keep the order of arrival. The attachment checks cover size texts, the extension and the choice
 * between video, audio and neither.
 */
#include <gtest/gtest.h>

#include "app/models/channel_chat_message.h"
#include "app/models/chat_message.h"
#include "qstring_printer.h"

namespace tarvex {
namespace messages_test {

wire::LinkPreviewRef preview(const char* url) {
    return wire::LinkPreviewRef{.url = url};
}

TEST(ChatMessage, BuiltWithoutTimestampCarriesItsConstructionTime) {
    // The clock is read on both sides of the construction, so the default timestamp can be checked
    // without knowing its exact value.
    const QDateTime before = QDateTime::currentDateTime();
    const ChatMessage message{.text = "hi", .isOwn = true};
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_GE(message.timestamp, before);
    EXPECT_LE(message.timestamp, after);
    EXPECT_TRUE(message.reactions.isEmpty());
    EXPECT_FALSE(message.messageId.has_value());
}

// A copy keeps every field it is not told to change, above all those it has no parameter for.
TEST(ChatMessage, CopyWithKeepsWhatItIsNotGiven) {
    const QDateTime sent = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    const QDateTime edited = sent.addSecs(60);
    // Every field set here differs from its default, so one lost by the copy shows up in the
    // comparison of whole messages below.
    const ChatMessage original{
        .text = "first",
        .isOwn = true,
        .timestamp = sent,
        .signature = "sig",
        .publicKey = "key",
        .messageId = "m1",
        .editedAt = edited,
        .hiddenAt = sent.addDays(1),
        .replyToMid = "m0",
        .reactions = ReactionMap().withReaction("👍", "p1"),
        .fileAttachment = FileAttachment{.fileId = "f1", .fileName = "a.png", .extension = "png"},
        .linkPreview = preview("https://a.example"),
        .archiveSignatureValid = true,
    };
    const ChatMessage copy = original.copyWith({.text = "second"});
    EXPECT_EQ(copy.text, "second");
    ChatMessage expected = original;
    expected.text = "second";
    EXPECT_EQ(copy, expected);

    // An absent edit time keeps the existing one rather than clearing it.
    EXPECT_EQ(original.copyWith({.signature = "sig2"}).editedAt, edited);
}

TEST(ChatMessage, LinkPreviewIsReplacedKeptOrCleared) {
    const ChatMessage original{.text = "x", .isOwn = false, .linkPreview = preview("https://old.example")};
    EXPECT_EQ(original.copyWith({}).linkPreview, preview("https://old.example"));
    EXPECT_EQ(original.copyWith({.linkPreview = preview("https://new.example")}).linkPreview,
              preview("https://new.example"));
    // With both a new preview and the clear flag, the flag wins. It exists because an absent
    // preview already means keep the old one.
    EXPECT_FALSE(original.copyWith({.linkPreview = preview("https://new.example"), .clearLinkPreview = true})
                     .linkPreview);
}

TEST(ChannelChatMessage, CopyWithCanAttachAFileAndKeepsTheSender) {
    const ChannelChatMessage original{.peerId = "12D3KooWsender",
                                      .text = "look",
                                      .isOwn = false,
                                      .messageId = "m9",
                                      .linkPreview = preview("https://a.example")};
    const FileAttachment file{.fileId = "m9", .fileName = "clip.mp4", .extension = "mp4", .size = 10};
    const ChannelChatMessage copy = original.copyWith({.fileAttachment = file, .clearLinkPreview = true});
    EXPECT_EQ(copy.fileAttachment, file);
    EXPECT_FALSE(copy.linkPreview);
    EXPECT_EQ(copy.peerId, "12D3KooWsender");
    EXPECT_EQ(copy.messageId, "m9");
    // A later copy without an attachment must not drop it.
    EXPECT_EQ(copy.copyWith({.text = "edited"}).fileAttachment, file);
}

TEST(ReactionMap, KeepsArrivalOrderOfReactionsAndReactors) {
    const ReactionMap empty;
    // The fourth call repeats p1 on the first reaction and changes nothing; p3 joins that reaction
    // without moving it behind the second.
    const ReactionMap map =
        empty.withReaction("🔥", "p1").withReaction("👍", "p2").withReaction("🔥", "p3").withReaction("🔥", "p1");
    ASSERT_EQ(map.size(), 2);
    EXPECT_EQ(map.entries()[0].first, "🔥");
    EXPECT_EQ(map.reactors("🔥"), (QStringList{"p1", "p3"}));
    EXPECT_EQ(map.entries()[1].first, "👍");
    // Building a new map leaves the one it came from alone, however many messages share it.
    EXPECT_TRUE(empty.isEmpty());
}

TEST(ReactionMap, RemovingTheLastReactorDropsTheReaction) {
    const ReactionMap map = ReactionMap().withReaction("👍", "p1").withReaction("🎉", "p2");
    // The reaction goes with its last reactor, so the result equals a map that never had it.
    // Removing an unknown reaction or reactor leaves an equal map.
    EXPECT_EQ(map.withoutReaction("👍", "p1"), ReactionMap().withReaction("🎉", "p2"));
    EXPECT_EQ(map.withoutReaction("😂", "p1"), map);
    EXPECT_EQ(map.withoutReaction("👍", "p9"), map);
}

TEST(ReactionMap, BuiltFromEntriesMergesRepeatsAndDropsEmptyLists) {
    // The two entries for the same reaction become one with p1 and p2, the doubled p1 counts once,
    // and the entry without reactors disappears.
    const ReactionMap map({{"👍", {"p1", "p1"}}, {"🎉", {}}, {"👍", {"p2"}}});
    EXPECT_EQ(map, ReactionMap().withReaction("👍", "p1").withReaction("👍", "p2"));
}

TEST(FileAttachment, FormattedSize) {
    struct Case {
        quint64 size;
        const char* text;
    };
    // The unit is chosen from the exact byte count before rounding: 1,048,575 is one byte short of
    // a megabyte, so it stays in KB and its 1023.999 rounds to 1024.0. Megabytes are the largest
    // unit, so 5 GB reads 5120.0 MB.
    const Case kCases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {2048, "2.0 KB"},
        {1'048'575, "1024.0 KB"},
        {1'048'576, "1.0 MB"},
        {1'572'864, "1.5 MB"},
        {5ull * 1024 * 1024 * 1024, "5120.0 MB"},
        // Sizes arrive from peers as unsigned 64-bit counts; the largest must not turn negative.
        {~0ull, "17592186044416.0 MB"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ((FileAttachment{.size = c.size}.formattedSize()), c.text) << c.size;
    }
}

TEST(FileAttachment, KindFollowsExtensionImageFlagAndVaultThumbnail) {
    struct Case {
        const char* fileName;
        bool isImage;
        bool vaultThumb;
        bool video;
        bool audio;
    };
    // A vault thumbnail makes a video of anything, even a file without an extension or one flagged
    // as an image. Without it the image flag overrules a video extension. Extensions match in any
    // case, and only the last one counts.
    const Case kCases[] = {
        {"README", false, false, false, false},           {"README", false, true, true, false},
        {"Voice message.ogg", false, false, false, true}, {"SONG.MP3", false, false, false, true},
        {"clip.MKV", false, false, true, false},          {"clip.mp4.txt", false, false, false, false},
        {"poster.webp", true, true, true, false},  // a vault video's thumbnail message
        {"odd.mp4", true, false, false, false},    // declared an image: shown as one
        {"archive.tar.gz", false, false, false, false},
    };
    for (const Case& c : kCases) {
        FileAttachment file{.fileName = c.fileName,
                            .extension = FileAttachment::extensionOf(c.fileName),
                            .isImage = c.isImage};
        if (c.vaultThumb) file.videoThumb = wire::VideoThumbRef{.contentId = "v1", .extension = "mp4"};
        EXPECT_EQ(file.isVideo(), c.video) << c.fileName;
        EXPECT_EQ(file.isAudio(), c.audio) << c.fileName;
    }
}

TEST(FileAttachment, ExtensionIsTheTextAfterTheLastDot) {
    EXPECT_EQ(FileAttachment::extensionOf("README"), "");
    EXPECT_EQ(FileAttachment::extensionOf("archive.tar.gz"), "gz");
    // The case is kept as written, so whoever compares extensions has to ignore it themselves.
    EXPECT_EQ(FileAttachment::extensionOf("Photo.JPG"), "JPG");
    EXPECT_EQ(FileAttachment::extensionOf("trailing."), "");
}

}  // namespace messages_test
}  // namespace tarvex
