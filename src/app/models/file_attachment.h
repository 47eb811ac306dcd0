#pragma once
// A file carried by a direct or channel message, as the conversation holders and the file cards
// see it.

#include <QString>
#include <QtGlobal>
#include <optional>

#include "tarvex/wire/records.h"

namespace tarvex {

// What every voice message is called in a conversation, on both sides.
inline constexpr char kVoiceMessageFileName[] = "Voice message.ogg";

struct FileAttachment {
    QString fileId{};
    QString fileName{};
    // The text after the last "." of the name as its creator took it; compared lower-cased.
    QString extension{};
    quint64 size = 0;
    bool isImage = false;
    std::optional<int> width{};
    std::optional<int> height{};
    // 0 for a file the local user just sent, or while the count is not known.
    int totalChunks = 0;
    int chunksReceived = 0;
    bool isComplete = false;
    std::optional<QString> diskPath{};
    // Present for a video kept in the vault; its presence alone marks the file as a video.
    std::optional<wire::VideoThumbRef> videoThumb{};
    // Present once the file has expired and can no longer be fetched; only presence matters.
    std::optional<qint64> expiredAt{};
    std::optional<QString> shareRootHash{};
    std::optional<QString> shareKeyHex{};
    std::optional<QString> thumbB64{};

    // The text after the last "." of a file name; empty when the name has no dot.
    static QString extensionOf(const QString& fileName);

    // "512 B", "2.0 KB", "1.5 MB"; there is no larger step, so gibibytes stay in MB.
    QString formattedSize() const;

    // How a file card shows the file: a video when it carries a vault thumbnail or, not being an
    // image, has a video extension; audio when it is neither an image nor a video and has an
    // audio extension.
    bool isVideo() const;
    bool isAudio() const;

    bool operator==(const FileAttachment&) const = default;
};

}  // namespace tarvex
