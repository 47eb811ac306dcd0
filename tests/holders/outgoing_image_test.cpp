// Pictures from the composer at the image quality chosen in Settings: "Lossless" sends the file's
// bytes, "Balanced" and "Small" a WebP of the same size, smaller the lower the quality; animations,
// voice messages and files that are not pictures go as they are.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include "app/providers/app_state.h"
#include "app/providers/media/outgoing_image.h"
#include "await_task.h"
#include "fake_core_api.h"
#include "grained_picture.h"

namespace tarvex::testing {
namespace outgoing_image_test {

namespace ops = wire::ops;

class SentFilesCore : public FakeCoreApi {
  public:
    std::vector<ops::SendFile::Args> sent;
    QCoro::Task<wire::Unit> coreApiNetworkSendFile(ops::SendFile::Args a) override {
        sent.push_back(a);
        co_return wire::Unit{};
    }
};

QString writePicture(const QString& path, const char* format) {
    EXPECT_TRUE(grainedPicture({640, 480}).save(path, format));
    return path;
}

// A one-frame GIF (the image writer has no GIF encoder): a GIF counts as an animation.
QString writeGif(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex(
        "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b"));
    return path;
}

qint64 sizeOf(const QString& path) {
    return QFileInfo(path).size();
}

TEST(OutgoingImage, EachQualityKeepsOrReencodesThePicture) {
    QTemporaryDir dir;
    const QString png = writePicture(dir.filePath("drawing.png"), "PNG");
    EXPECT_FALSE(reencodeForSending(png, ImageQuality::lossless, dir.filePath("lossless")));

    struct Case {
        ImageQuality quality;
        int webpQuality;
    };
    qint64 previous = sizeOf(png);
    for (const Case& c : {Case{ImageQuality::balanced, 50}, Case{ImageQuality::small, 30}}) {
        EXPECT_EQ(webpQualityFor(c.quality), c.webpQuality);
        const QString folder = dir.filePath(QString::number(c.webpQuality));
        const auto sent = reencodeForSending(png, c.quality, folder);
        ASSERT_TRUE(sent) << c.webpQuality;
        EXPECT_EQ(*sent, QDir(folder).filePath("drawing.webp"));
        QImageReader reader(*sent);
        EXPECT_EQ(reader.format(), "webp");
        const QImage decoded = reader.read();
        EXPECT_EQ(decoded.size(), QSize(640, 480));
        EXPECT_LT(sizeOf(*sent), previous) << c.webpQuality;
        previous = sizeOf(*sent);
    }
}

TEST(OutgoingImage, AnimationsAndOtherFilesGoAsTheyAre) {
    QTemporaryDir dir;
    const QString gif = writeGif(dir.filePath("wave.gif"));
    QFile text(dir.filePath("notes.png"));  // named like a picture, holding text
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(4096, 'a'));
    text.close();
    for (const QString& path : {gif, text.fileName()})
        EXPECT_FALSE(reencodeForSending(path, ImageQuality::small, dir.filePath("out")))
            << path.toStdString();
}

TEST(OutgoingImage, TheHolderSendsTheReencodedPictureUnderItsNewName) {
    auto& core = FakeCoreApi::install<SentFilesCore>();
    AppState app;
    QTemporaryDir dir;
    auto& files = app.fileTransferProvider();
    files.outgoingFolder = [&dir](const QString& messageId) { return dir.filePath("outgoing/" + messageId); };
    // JPEG bytes under a PNG name: the content decides.
    const QString photo = writePicture(dir.filePath("photo.png"), "JPG");

    FileTransferNotifier::SendRequest lossless{photo, false, "m1", "", QString("peer")};
    awaitTask(files.sendFile(lossless));
    FileTransferNotifier::SendRequest balanced{photo, false, "m2", "", QString("peer")};
    balanced.imageQuality = ImageQuality::balanced;
    awaitTask(files.sendFile(balanced));
    FileTransferNotifier::SendRequest voice{photo, true, "m3", "", QString("peer")};
    voice.imageQuality = ImageQuality::small;
    awaitTask(files.sendFile(voice));

    ASSERT_EQ(core.sent.size(), 3u);
    EXPECT_EQ(core.sent[0].filePath, photo.toStdString());
    EXPECT_EQ(core.sent[1].filePath, dir.filePath("outgoing/m2/photo.webp").toStdString());
    EXPECT_EQ(files.state().at("m2").fileName, "photo.webp");
    EXPECT_EQ(core.sent[2].filePath, photo.toStdString());
}

}  // namespace outgoing_image_test
}  // namespace tarvex::testing
