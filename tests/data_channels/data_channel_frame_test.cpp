/*
 * Checks the wire format of data-channel messages first, by encoding frames and reading them back
 * and by handing the reader broken ones, and then the assembly of incoming transfers into
 * temporary files. The builders at the top lay bytes out without the encoders, so a bad message
 * can be written as plainly as a good one. In the transfer tests a start frame opens a transfer
 * under a peer and an id, continuations add to it, and the returned step tells what became of it.
 * The fixture gives each of those tests a fresh temporary directory.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/media/transport/data_channel_frame.h"
#include "app/media/transport/incoming_transfers.h"

namespace tarvex {
namespace data_channel_frame_test {

// The type is a plain byte, not the enum, so that a value the reader must refuse, such as 0x07,
// can be written too.
QByteArray frameOf(std::uint8_t type, const QByteArray& rest = {}) {
    return QByteArray(1, char(type)) + rest;
}
// Fills the id up to its fixed width with zero bytes: "t1" gets 62 of them. An id longer than the
// field must not be passed, since the fields after it would shift.
QByteArray idField(const QByteArray& id) {
    return id + QByteArray(kFrameIdBytes - id.size(), '\0');
}
QByteArray u64(std::uint64_t v) {
    QByteArray out(8, '\0');
    // Shifting puts the low byte first whatever the host's byte order: 4 becomes 04 followed by
    // seven zero bytes.
    for (int i = 0; i < 8; ++i) out[i] = char((v >> (8 * i)) & 0xFF);
    return out;
}

TEST(DataChannelFrame, StartFramesRoundTripOnTheirLanes) {
    struct Case {
        DataFrameType type;
        DataLane lane;
        qsizetype header;
    };
    // Header sizes add up from 1 type byte, 64 of id and 8 of total size, 73 in all; a shard start
    // adds a 2-byte index and a share chunk start a 4-byte one.
    const Case kCases[] = {{DataFrameType::fileStart, DataLane::general, 73},
                           {DataFrameType::shardStart, DataLane::general, 75},
                           {DataFrameType::shareChunkStart, DataLane::share, 77}};
    for (const Case& c : kCases) {
        // The values are chosen to show lost or swapped bytes: 513 is 0x0201, and 70000 does not
        // fit 16 bits. An index is set only for the type whose header carries it, because for the
        // others it would not survive the trip and the comparison below would fail.
        StartFrame start{
            .type = c.type,
            .transferId = QStringLiteral("t-1"),
            .totalSize = 0x0102030405060708ull,
            .shardIndex = c.type == DataFrameType::shardStart ? std::uint16_t(513) : std::uint16_t(0),
            .chunkIndex = c.type == DataFrameType::shareChunkStart ? 70000u : 0u,
            .data = QByteArrayLiteral("abc")};
        const QByteArray wire = encodeStartFrame(start);
        EXPECT_EQ(wire.size(), c.header + 3);
        EXPECT_EQ(wire.mid(65, 8), u64(0x0102030405060708ull));  // little-endian size
        const FrameReadResult read = readDataFrame(wire, c.lane);
        ASSERT_TRUE(std::holds_alternative<DataFrame>(read)) << int(c.type);
        EXPECT_EQ(std::get<StartFrame>(std::get<DataFrame>(read)), start);
        EXPECT_EQ(maxStartDataBytes(c.type), kMaxDataMessageBytes - c.header);
    }
}

TEST(DataChannelFrame, LongIdsAreCutOnACharacterBoundary) {
    const QString ascii(70, u'a');
    EXPECT_EQ(wireTransferId(ascii), QString(64, u'a'));
    // 63 ASCII bytes and a two-byte character: the character does not fit and is left out whole.
    const QString mixed = QString(63, u'b') + QChar(0x00E9);
    // The two-byte character would end at byte 65, so byte 64 becomes padding and the field keeps
    // its width.
    EXPECT_EQ(padFrameId(mixed).size(), 64);
    EXPECT_EQ(wireTransferId(mixed), QString(63, u'b'));
}

TEST(DataChannelFrame, ReaderRefusesMalformedMessages) {
    struct Case {
        const char* name;
        QByteArray message;
        DataLane lane;
    };
    // Well formed on the general lane, so the share-lane case that uses it can only be refused for
    // its lane. The oversized case makes it 73 bytes too long.
    const QByteArray goodStart = frameOf(0x00, idField("t1") + u64(4));
    // The truncated starts end inside their own header: the shard start has 73 of 75 bytes and the
    // share start 75 of 77, so a check against the file header's 73 would let both pass. A bad id
    // is also tried in a continuation, because that frame names a transfer as well.
    const Case kCases[] = {
        {"empty", QByteArray(), DataLane::general},
        {"unknown type", frameOf(0x07, "xx"), DataLane::general},
        {"truncated file start", frameOf(0x00, idField("t1") + "abc"), DataLane::general},
        {"truncated shard start", frameOf(0x01, idField("t1") + u64(4)), DataLane::general},
        {"truncated share start", frameOf(0x02, idField("t1") + u64(4) + "ab"), DataLane::share},
        {"truncated continuation", frameOf(0xFF, "t1"), DataLane::general},
        {"oversized", goodStart + QByteArray(kMaxDataMessageBytes, 'x'), DataLane::general},
        {"share chunk on general lane", frameOf(0x02, idField("t1") + u64(4) + "abcd"), DataLane::general},
        {"file on share lane", goodStart, DataLane::share},
        {"gossip on share lane", frameOf(0x04, "op"), DataLane::share},
        {"empty gossip", frameOf(0x04), DataLane::general},
        {"empty screen audio", frameOf(0x03), DataLane::general},
        {"ping with trailing byte", frameOf(0xFE, "x"), DataLane::general},
        {"pong with trailing byte", frameOf(0xFC, "x"), DataLane::general},
        {"id with slash", frameOf(0x00, idField("a/b") + u64(4)), DataLane::general},
        {"id with backslash", frameOf(0x00, idField("a\\b") + u64(4)), DataLane::general},
        {"id with colon", frameOf(0x00, idField("c:x") + u64(4)), DataLane::general},
        {"id dot dot", frameOf(0xFF, idField("..")), DataLane::general},
        {"empty id", frameOf(0x00, idField("") + u64(4)), DataLane::general},
        {"id not utf-8", frameOf(0x00, idField("\xff\xfe") + u64(4)), DataLane::general},
    };
    for (const Case& c : kCases)
        EXPECT_TRUE(std::holds_alternative<FrameRejection>(readDataFrame(c.message, c.lane))) << c.name;
}

TEST(DataChannelFrame, ReaderTakesTheSmallFrames) {
    const auto frame = [](const QByteArray& m, DataLane lane) {
        return std::get<DataFrame>(readDataFrame(m, lane));
    };
    EXPECT_TRUE(std::holds_alternative<PingFrame>(frame(encodePingFrame(), DataLane::share)));
    EXPECT_TRUE(std::holds_alternative<PongFrame>(frame(encodePongFrame(), DataLane::general)));
    EXPECT_EQ(std::get<GossipOpFrame>(frame(encodeGossipOpFrame("op"), DataLane::general)).operation, "op");
    EXPECT_EQ(std::get<ScreenAudioFrame>(frame(encodeScreenAudioFrame("pk"), DataLane::general)).packet,
              "pk");
    const auto more =
        std::get<ContinuationFrame>(frame(encodeContinuationFrame("t.2", "zz"), DataLane::share));
    EXPECT_EQ(more.transferId, "t.2");
    EXPECT_EQ(more.data, "zz");
}

// ---- incoming transfers ----

class IncomingTransfersTest : public ::testing::Test {
  protected:
    QTemporaryDir data;
    QString folder() const { return QDir(data.path()).filePath("files"); }
    StartFrame start(const QString& id, std::uint64_t total, QByteArray bytes = {},
                     DataFrameType type = DataFrameType::fileStart) {
        return {.type = type, .transferId = id, .totalSize = total, .data = std::move(bytes)};
    }
    // Hidden entries are asked for because the temporary files have names starting with a dot,
    // which a plain listing would leave out.
    QStringList filesOnDisk() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden); }
};

TEST_F(IncomingTransfersTest, AFileAssemblesInsideTheFilesFolderAndStopsAtItsSize) {
    IncomingTransfers transfers([this] { return folder(); });
    TransferStep step = transfers.start("bob", start("t1", 6, "abc"));
    EXPECT_EQ(step.outcome, TransferStep::Outcome::progress);
    EXPECT_TRUE(step.reportProgress);
    // canonicalPath is empty for a folder that does not exist, so this also shows that the folder
    // has been made.
    EXPECT_EQ(QFileInfo(step.transfer.tempPath).absolutePath(), QDir(folder()).canonicalPath());
    // Three bytes are still due, so "def" completes the file and the other five are dropped.
    step = transfers.append("bob", DataLane::general, {"t1", "defEXTRA"});
    ASSERT_EQ(step.outcome, TransferStep::Outcome::completed);
    QFile file(step.transfer.tempPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "abcdef");
    EXPECT_EQ(transfers.size(), 0u);
    // Later frames of a finished transfer find nothing.
    EXPECT_EQ(transfers.append("bob", DataLane::general, {"t1", "x"}).outcome,
              TransferStep::Outcome::ignored);
}

TEST_F(IncomingTransfersTest, AnEmptyTransferCompletesAtOnce) {
    IncomingTransfers transfers([this] { return folder(); });
    EXPECT_EQ(transfers.start("bob", start("t0", 0)).outcome, TransferStep::Outcome::completed);
}

TEST_F(IncomingTransfersTest, TransfersBelongToThePeerThatStartedThem) {
    IncomingTransfers transfers([this] { return folder(); });
    const QString bobsFile = transfers.start("bob", start("same", 10, "12345")).transfer.tempPath;
    // Carol cannot continue or end Bob's transfer; her own with the same id is a separate file.
    EXPECT_EQ(transfers.append("carol", DataLane::general, {"same", "xxxxx"}).outcome,
              TransferStep::Outcome::ignored);
    EXPECT_TRUE(transfers.failLane("carol", DataLane::general).empty());
    const QString carolsFile = transfers.start("carol", start("same", 3, "c")).transfer.tempPath;
    EXPECT_NE(bobsFile, carolsFile);
    EXPECT_TRUE(transfers.has("bob", "same"));
    EXPECT_EQ(transfers.append("bob", DataLane::general, {"same", "67890"}).outcome,
              TransferStep::Outcome::completed);
    QFile file(bobsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "1234567890");
}

TEST_F(IncomingTransfersTest, ARestartDiscardsTheEarlierFile) {
    IncomingTransfers transfers([this] { return folder(); });
    transfers.start("bob", start("t1", 10, "old"));
    const TransferStep step = transfers.start("bob", start("t1", 4, "ne"));
    ASSERT_TRUE(step.discarded.has_value());
    // Two bytes, not five: the count begins anew with "ne". The one file left on disk is the new
    // one.
    EXPECT_EQ(step.transfer.received, 2u);
    EXPECT_EQ(filesOnDisk().size(), 1);
}

TEST_F(IncomingTransfersTest, AContinuationOnTheOtherLaneIsIgnored) {
    IncomingTransfers transfers([this] { return folder(); });
    transfers.start("bob", start("c1", 10, "12", DataFrameType::shareChunkStart));
    EXPECT_EQ(transfers.append("bob", DataLane::general, {"c1", "34"}).outcome,
              TransferStep::Outcome::ignored);
    // Two bytes from the start and two from here; the ones sent on the general lane were not
    // counted, or this would be 6.
    EXPECT_EQ(transfers.append("bob", DataLane::share, {"c1", "34"}).transfer.received, 4u);
}

TEST_F(IncomingTransfersTest, ALaneCloseFailsOnlyThatPeersTransfersOfThatLane) {
    IncomingTransfers transfers([this] { return folder(); });
    transfers.start("bob", start("f1", 10, "1"));
    transfers.start("bob", start("c1", 10, "1", DataFrameType::shareChunkStart));
    transfers.start("carol", start("f2", 10, "1"));
    const auto failed = transfers.failLane("bob", DataLane::general);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].transferId, "f1");
    EXPECT_FALSE(QFile::exists(failed[0].tempPath));
    EXPECT_TRUE(transfers.has("bob", "c1"));
    EXPECT_TRUE(transfers.has("carol", "f2"));
    transfers.clear();
    EXPECT_TRUE(filesOnDisk().isEmpty());
}

TEST_F(IncomingTransfersTest, LimitsBoundWhatPeersMayAnnounce) {
    const IncomingTransferLimits limits{
        .maxTransfers = 3, .maxPerPeer = 2, .maxTransferBytes = 1000, .maxPendingBytes = 1500};
    IncomingTransfers transfers([this] { return folder(); }, limits);
    // The largest 64-bit size would wrap round when added to another pending size, so the limit of
    // 1000 for one transfer has to catch it.
    EXPECT_EQ(transfers.start("bob", start("huge", ~std::uint64_t(0))).outcome,
              TransferStep::Outcome::refused);
    // Exactly the limit is still allowed. The announced size counts as pending in full, though no
    // byte has arrived.
    EXPECT_EQ(transfers.start("bob", start("b1", 1000)).outcome, TransferStep::Outcome::progress);
    EXPECT_EQ(transfers.start("carol", start("c1", 600)).outcome,
              TransferStep::Outcome::refused);  // 1600 pending
    EXPECT_EQ(transfers.start("bob", start("b2", 10)).outcome, TransferStep::Outcome::progress);
    EXPECT_EQ(transfers.start("bob", start("b3", 10)).outcome, TransferStep::Outcome::refused);  // per peer
    EXPECT_EQ(transfers.start("carol", start("c2", 10)).outcome, TransferStep::Outcome::progress);
    // Dave has none open and only 1020 bytes are pending, so it is the count of three open
    // transfers that stops him.
    EXPECT_EQ(transfers.start("dave", start("d1", 10)).outcome, TransferStep::Outcome::refused);  // in all
    // Refused starts leave no file behind: the three are b1, b2 and c2.
    EXPECT_EQ(filesOnDisk().size(), 3);
}

TEST_F(IncomingTransfersTest, ProgressIsReportedEvery512KiB) {
    IncomingTransfers transfers([this] { return folder(); });
    transfers.start("bob", start("p", 2 * 1024 * 1024, "x"));
    // Eight chunks make 512 KiB, so reports fall on the 8th, 16th and 24th. The 31 chunks plus the
    // first byte stay under 2 MiB, which keeps the completing step out of the count.
    const QByteArray chunk(64 * 1024, 'y');
    int reports = 0;
    for (int i = 0; i < 31; ++i)
        reports += transfers.append("bob", DataLane::general, {"p", chunk}).reportProgress ? 1 : 0;
    EXPECT_EQ(reports, 3);  // at 512 KiB, 1 MiB and 1.5 MiB (plus one byte)
}

TEST_F(IncomingTransfersTest, TempNamesStayInsideTheFolder) {
    IncomingTransfers transfers([this] { return folder(); });
    for (const QString& id :
         {QStringLiteral("../x"), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("c:\\d")})
        EXPECT_FALSE(transfers.tempPathFor("bob", id).has_value()) << id.toStdString();
    // The peer id goes in as a digest, whatever it holds.
    const auto path = transfers.tempPathFor("../../etc", "ok.1");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(QFileInfo(*path).absolutePath(), QDir(folder()).canonicalPath());
}

}  // namespace data_channel_frame_test
}  // namespace tarvex
