#pragma once
// The RTP parameter records that travel with senders, read from and written to the engine's maps.

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarvex::media {

struct RTCRtcpParameters {
    QString cname;
    bool reducedSize = false;
    bool operator==(const RTCRtcpParameters&) const = default;
};

struct RTCHeaderExtensionParameters {
    QString uri;
    qint64 id = 0;
    bool encrypted = false;
    bool operator==(const RTCHeaderExtensionParameters&) const = default;
};

struct RTCRtpEncoding {
    bool active = true;
    std::optional<QString> rid;
    std::optional<qint64> maxBitrate;  // bits per second
    std::optional<qint64> maxFramerate;
    std::optional<qint64> minBitrate;
    std::optional<qint64> numTemporalLayers;
    std::optional<double> scaleResolutionDownBy;
    std::optional<QString> scalabilityMode;
    std::optional<qint64> ssrc;
    QString priority = QStringLiteral("low");  // "very-low", "low", "medium", "high"
    std::optional<QString> networkPriority;

    QVariantMap toMap() const;
    static RTCRtpEncoding fromMap(const QVariantMap& map);
    bool operator==(const RTCRtpEncoding&) const = default;
};

struct RTCRtpCodecParameters {
    qint64 payloadType = 0;
    QString name;
    QString kind;
    qint64 clockRate = 0;
    qint64 numChannels = 2;
    QVariantMap parameters;

    QVariantMap toMap() const;
    static RTCRtpCodecParameters fromMap(const QVariantMap& map);
    bool operator==(const RTCRtpCodecParameters&) const = default;
};

struct RTCRtpParameters {
    QString transactionId;
    RTCRtcpParameters rtcp;
    QList<RTCHeaderExtensionParameters> headerExtensions;
    QList<RTCRtpEncoding> encodings;
    QList<RTCRtpCodecParameters> codecs;
    // "maintain-framerate", "maintain-resolution", "balanced", "maintain-framerate-and-resolution"
    QString degradationPreference = QStringLiteral("balanced");

    QVariantMap toMap() const;
    static RTCRtpParameters fromMap(const QVariantMap& map);
    bool operator==(const RTCRtpParameters&) const = default;
};

// A codec the engine can send, used for codec preferences.
struct RTCRtpCodecCapability {
    QString mimeType;
    double clockRate = 0;
    std::optional<double> channels;
    std::optional<QString> sdpFmtpLine;

    QVariantMap toMap() const;
    static RTCRtpCodecCapability fromMap(const QVariantMap& map);
    bool operator==(const RTCRtpCodecCapability&) const = default;
};

}  // namespace tarvex::media
