#include "binding/rtp_parameters.h"

#include "binding/engine_error.h"

namespace tarvex::media {

namespace ev = engine_value;

namespace {

const QStringList kPriorities{QStringLiteral("very-low"), QStringLiteral("low"), QStringLiteral("medium"),
                              QStringLiteral("high")};
const QStringList kDegradations{QStringLiteral("maintain-framerate"), QStringLiteral("maintain-resolution"),
                                QStringLiteral("balanced"),
                                QStringLiteral("maintain-framerate-and-resolution")};

template <typename T>
void putIfSet(QVariantMap& m, const char* key, const std::optional<T>& v) {
    if (v) m.insert(QLatin1String(key), QVariant::fromValue(*v));
}

QList<QVariantMap> mapsOf(const QVariantMap& m, const QString& key) {
    QList<QVariantMap> out;
    for (const QVariant& v : ev::optList(m, key).value_or(QVariantList{})) out.push_back(ev::asMap(v, key));
    return out;
}

}  // namespace

QVariantMap RTCRtpEncoding::toMap() const {
    QVariantMap m{{QStringLiteral("active"), active}};
    putIfSet(m, "rid", rid);
    putIfSet(m, "maxBitrate", maxBitrate);
    putIfSet(m, "maxFramerate", maxFramerate);
    putIfSet(m, "minBitrate", minBitrate);
    putIfSet(m, "numTemporalLayers", numTemporalLayers);
    putIfSet(m, "scaleResolutionDownBy", scaleResolutionDownBy);
    putIfSet(m, "scalabilityMode", scalabilityMode);
    putIfSet(m, "ssrc", ssrc);
    m.insert(QStringLiteral("priority"), priority);
    putIfSet(m, "networkPriority", networkPriority);
    return m;
}

RTCRtpEncoding RTCRtpEncoding::fromMap(const QVariantMap& m) {
    RTCRtpEncoding e;
    e.active = ev::optBoolean(m, QStringLiteral("active")).value_or(true);
    e.rid = ev::optText(m, QStringLiteral("rid"));
    e.maxBitrate = ev::optInteger(m, QStringLiteral("maxBitrate"));
    e.maxFramerate = ev::optInteger(m, QStringLiteral("maxFramerate"));
    e.minBitrate = ev::optInteger(m, QStringLiteral("minBitrate"));
    e.numTemporalLayers = ev::optInteger(m, QStringLiteral("numTemporalLayers"));
    e.scaleResolutionDownBy = ev::optReal(m, QStringLiteral("scaleResolutionDownBy"));
    e.scalabilityMode = ev::optText(m, QStringLiteral("scalabilityMode"));
    e.ssrc = ev::optInteger(m, QStringLiteral("ssrc"));
    const auto priority = ev::optText(m, QStringLiteral("priority"));
    e.priority = priority && kPriorities.contains(*priority) ? *priority : QStringLiteral("low");
    const auto network = ev::optText(m, QStringLiteral("networkPriority"));
    if (network && kPriorities.contains(*network)) e.networkPriority = network;
    return e;
}

QVariantMap RTCRtpCodecParameters::toMap() const {
    return QVariantMap{{QStringLiteral("payloadType"), payloadType},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("kind"), kind},
                       {QStringLiteral("clockRate"), clockRate},
                       {QStringLiteral("numChannels"), numChannels},
                       {QStringLiteral("parameters"), parameters}};
}

RTCRtpCodecParameters RTCRtpCodecParameters::fromMap(const QVariantMap& m) {
    RTCRtpCodecParameters c;
    c.payloadType = ev::optInteger(m, QStringLiteral("payloadType")).value_or(0);
    c.name = ev::optText(m, QStringLiteral("name")).value_or(QString());
    c.kind = ev::optText(m, QStringLiteral("kind")).value_or(QString());
    c.clockRate = ev::optInteger(m, QStringLiteral("clockRate")).value_or(0);
    c.numChannels = ev::optInteger(m, QStringLiteral("numChannels")).value_or(2);
    c.parameters = ev::optMap(m, QStringLiteral("parameters")).value_or(QVariantMap{});
    return c;
}

QVariantMap RTCRtpParameters::toMap() const {
    QVariantList extensions, encs, cods;
    for (const auto& h : headerExtensions)
        extensions.push_back(QVariantMap{{QStringLiteral("uri"), h.uri},
                                         {QStringLiteral("id"), h.id},
                                         {QStringLiteral("encrypted"), h.encrypted}});
    for (const auto& e : encodings) encs.push_back(e.toMap());
    for (const auto& c : codecs) cods.push_back(c.toMap());
    return QVariantMap{
        {QStringLiteral("transactionId"), transactionId},
        {QStringLiteral("rtcp"), QVariantMap{{QStringLiteral("cname"), rtcp.cname},
                                             {QStringLiteral("reducedSize"), rtcp.reducedSize}}},
        {QStringLiteral("headerExtensions"), extensions},
        {QStringLiteral("encodings"), encs},
        {QStringLiteral("codecs"), cods},
        {QStringLiteral("degradationPreference"), degradationPreference},
    };
}

RTCRtpParameters RTCRtpParameters::fromMap(const QVariantMap& m) {
    RTCRtpParameters p;
    p.transactionId = ev::optText(m, QStringLiteral("transactionId")).value_or(QString());
    if (const auto rtcp = ev::optMap(m, QStringLiteral("rtcp"))) {
        p.rtcp.cname = ev::optText(*rtcp, QStringLiteral("cname")).value_or(QString());
        p.rtcp.reducedSize = ev::optBoolean(*rtcp, QStringLiteral("reducedSize")).value_or(false);
    }
    for (const auto& h : mapsOf(m, QStringLiteral("headerExtensions"))) {
        p.headerExtensions.push_back({ev::optText(h, QStringLiteral("uri")).value_or(QString()),
                                      ev::optInteger(h, QStringLiteral("id")).value_or(0),
                                      ev::optBoolean(h, QStringLiteral("encrypted")).value_or(false)});
    }
    for (const auto& e : mapsOf(m, QStringLiteral("encodings")))
        p.encodings.push_back(RTCRtpEncoding::fromMap(e));
    for (const auto& c : mapsOf(m, QStringLiteral("codecs")))
        p.codecs.push_back(RTCRtpCodecParameters::fromMap(c));
    const auto degradation = ev::optText(m, QStringLiteral("degradationPreference"));
    p.degradationPreference =
        degradation && kDegradations.contains(*degradation) ? *degradation : QStringLiteral("balanced");
    return p;
}

QVariantMap RTCRtpCodecCapability::toMap() const {
    QVariantMap m{{QStringLiteral("mimeType"), mimeType}, {QStringLiteral("clockRate"), clockRate}};
    putIfSet(m, "channels", channels);
    putIfSet(m, "sdpFmtpLine", sdpFmtpLine);
    return m;
}

RTCRtpCodecCapability RTCRtpCodecCapability::fromMap(const QVariantMap& m) {
    RTCRtpCodecCapability c;
    c.mimeType = ev::text(m, QStringLiteral("mimeType"));
    c.clockRate = ev::optReal(m, QStringLiteral("clockRate")).value_or(0);
    c.channels = ev::optReal(m, QStringLiteral("channels"));
    c.sdpFmtpLine = ev::optText(m, QStringLiteral("sdpFmtpLine"));
    return c;
}

}  // namespace tarvex::media
