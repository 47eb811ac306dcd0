/*
 * Holds a payload that one of two named factories builds and const accessors read; the factory
 * sets the flag and leaves the other payload empty, so isBinary() decides which accessor means
 * something.
 */
#pragma once
// One data-channel message: text or bytes, with the flag that tells which.

#include <QByteArray>
#include <QString>

namespace tarvex::media {

class DataChannelMessage {
  public:
    static DataChannelMessage fromText(QString text) {
        return DataChannelMessage(false, std::move(text), {});
    }
    static DataChannelMessage fromBinary(QByteArray bytes) {
        return DataChannelMessage(true, {}, std::move(bytes));
    }

    bool isBinary() const { return _isBinary; }
    const QString& text() const { return _text; }
    const QByteArray& binary() const { return _binary; }

    // Compares the flag as well as both payloads, so an empty text message and an empty binary one
    // are different.
    bool operator==(const DataChannelMessage&) const = default;

  private:
    DataChannelMessage(bool isBinary, QString text, QByteArray binary)
        : _isBinary(isBinary), _text(std::move(text)), _binary(std::move(binary)) {}

    bool _isBinary;
    QString _text;
    QByteArray _binary;
};

}  // namespace tarvex::media
