/*
 * Turns the text of an exported proof into either a claim or an error message to show.
 * checkProofText limits the size and parses the JSON, then checkEnvelope tests version, protocol
 * and algorithm before it reads the message fields, so a foreign format is named as such instead
 * of failing on some field. The field readers throw WrongKind for a value of the wrong JSON type,
 * and checkProofText turns that into an ordinary failure. The comparison at the end depends on
 * proofCanonicalPayload joining the fields exactly as the signing side did.
 */
#include "proof_check.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <stdexcept>

namespace tarvex {

namespace {

// A value of the wrong kind ends the check with the generic failure.
struct WrongKind : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Serves error messages and also the payload, through numberTextOf, so its number format matters.
// Whole numbers go through qint64 because QString::number(double) keeps six significant digits:
// 1700000000 would become "1.7e+09". The 9.0e15 bound stays below 2^53, where doubles still hold
// whole numbers exactly. Null and undefined both give "null", which is how a missing version
// appears in its error.
QString valueText(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::String:
            return v.toString();
        case QJsonValue::Double: {
            const double d = v.toDouble();
            return d == std::floor(d) && std::abs(d) < 9.0e15 ? QString::number(qint64(d))
                                                              : QString::number(d);
        }
        case QJsonValue::Bool:
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Object:
            return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
        default:
            return QStringLiteral("null");
    }
}

// A missing or null field reads as empty, so optional fields need no special case. Other types
// throw, because toString() would quietly return an empty string for a number and hide the
// mistake.
QString textOf(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return {};
    if (!v.isString()) throw WrongKind(std::string("\"") + key + "\" is not a text");
    return v.toString();
}

// An absent object is nullopt, which lets the caller decide whether it is required; a value of
// another type throws.
std::optional<QJsonObject> objectOf(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isObject()) throw WrongKind(std::string("\"") + key + "\" is not an object");
    return v.toObject();
}

qint64 wholeNumberOf(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return 0;
    // The NaN default keeps a non-number from passing as 0. 1.5 fails the floor test, and the
    // magnitude limit keeps the value exact and the cast to qint64 in range.
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || d != std::floor(d) || std::abs(d) > 9.0e15)
        throw WrongKind(std::string("\"") + key + "\" is not a whole number");
    return qint64(d);
}

// Returns text so that an absent number stays an empty payload field and is not confused with a
// real 0, which gives "0".
QString numberTextOf(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return {};
    if (!v.isDouble()) throw WrongKind(std::string("\"") + key + "\" is not a number");
    return valueText(v);
}

QString quoted(const QString& s) {
    return u'"' + s + u'"';
}

ProofCheck failed(const QString& error) {
    return {std::nullopt, error};
}

ProofCheck checkEnvelope(const QJsonObject& top) {
    const auto message = objectOf(top, "message");
    const auto sender = objectOf(top, "sender");
    const auto context = objectOf(top, "context");
    const auto signature = objectOf(top, "signature");
    if (!message || !sender || !signature)
        return failed(QStringLiteral("Invalid proof format: missing required fields."));
    // Version 1 gets its own explanation before the general version test. The number test comes
    // first in both, so a version given as a string is rejected.
    const QJsonValue version = top.value(QLatin1String("version"));
    if (version.isDouble() && version.toDouble() == 1)
        return failed(
            QStringLiteral("This is a legacy v1 proof. The v1 signature covered only the message text. The "
                           "attachment, reply "
                           "target, ordering and link preview were not signed, so Tarvex no longer accepts "
                           "it. Re-export the "
                           "proof from Tarvex 0.8.5 or newer."));
    if (!version.isDouble() || version.toDouble() != 2)
        return failed(QStringLiteral("Unknown proof version: ") + valueText(version) +
                      QStringLiteral(" (expected 2)."));
    const QJsonValue protocol = top.value(QLatin1String("protocol"));
    // Comparing whole JSON values lets a missing or non-text protocol count as a mismatch without
    // throwing.
    if (protocol != QJsonValue(QStringLiteral("tarvex-proof-v2")))
        return failed(QStringLiteral("Unknown protocol: ") + quoted(valueText(protocol)) +
                      QStringLiteral(" (expected ") + quoted(QStringLiteral("tarvex-proof-v2")) +
                      QStringLiteral(")."));
    const QJsonValue algorithm = signature->value(QLatin1String("algorithm"));
    if (algorithm != QJsonValue(QStringLiteral("Ed25519")))
        return failed(QStringLiteral("Unknown algorithm: ") + quoted(valueText(algorithm)) +
                      QStringLiteral(" (expected ") + quoted(QStringLiteral("Ed25519")) +
                      QStringLiteral(")."));

    ProofClaim claim;
    claim.text = textOf(*message, "text");
    claim.timestampMs = wholeNumberOf(*message, "timestamp_ms");
    claim.messageId = textOf(*message, "message_id");
    const QString replyTo = textOf(*message, "reply_to");
    const QString fileId = textOf(*message, "file_id");
    const QString orderUs = numberTextOf(*message, "order_us");
    const QString digest = textOf(*message, "link_preview_digest");
    claim.peerId = textOf(*sender, "peer_id");
    claim.publicKeyBase64 = textOf(*sender, "public_key_base64");
    claim.contextType = context ? textOf(*context, "type") : QString();
    const QString contextId = context ? textOf(*context, "id") : QString();
    claim.signatureBase64 = textOf(*signature, "signature_base64");
    claim.canonicalPayload = textOf(*signature, "canonical_payload");
    // These four must be present for a signature check. The other fields may be empty and still
    // take their place in the payload.
    if (claim.peerId.isEmpty() || claim.publicKeyBase64.isEmpty() || claim.signatureBase64.isEmpty() ||
        claim.canonicalPayload.isEmpty())
        return failed(QStringLiteral("Proof is missing signature or public key data."));
    // The payload carries the short code while the claim keeps the long type, which
    // proofContextLabel expects. Other types go in unchanged, and a missing context gives an empty
    // type and id.
    const QString typeCode = claim.contextType == u"direct_message" ? QStringLiteral("dm")
                             : claim.contextType == u"channel"      ? QStringLiteral("ch")
                                                                    : claim.contextType;
    const QString rebuilt =
        proofCanonicalPayload(typeCode, contextId, claim.peerId, claim.timestampMs, claim.messageId, replyTo,
                              fileId, orderUs, digest, claim.text);
    if (rebuilt != claim.canonicalPayload)
        return failed(
            QStringLiteral("Payload mismatch: the message fields do not match the canonical payload. The "
                           "proof JSON may have been tampered with.\n\nExpected: ") +
            claim.canonicalPayload + QStringLiteral("\nGot: ") + rebuilt);
    return {claim, {}};
}

}  // namespace

QString proofCanonicalPayload(const QString& typeCode, const QString& contextId, const QString& peerId,
                              qint64 timestampMs, const QString& messageId, const QString& replyTo,
                              const QString& fileId, const QString& orderUs, const QString& digest,
                              const QString& text) {
    // Empty fields keep their separators. With type dm, context c1, peer p1, time 1000, message
    // m1, four empty fields and the text hi, the result is "tarvex-msg2:dm:c1:p1:1000:m1:::::hi".
    // Reordering or adding a field would make proofs already exported fail the comparison.
    return QStringLiteral("tarvex-msg2:") +
           QStringList{typeCode, contextId, peerId, QString::number(timestampMs), messageId, replyTo, fileId,
                       orderUs,  digest,    text}
               .join(u':');
}

ProofCheck checkProofText(const QString& text) {
    // Tested before the conversion and parsing, so an oversized text costs neither.
    if (text.size() > kMaxProofBytes)
        return failed(QStringLiteral("Verification failed: the proof is too large"));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) return failed(QStringLiteral("Invalid JSON format."));
    try {
        // A top-level array is valid JSON and gets past the parser. Throwing here sends it through
        // the same handler as a badly typed field.
        if (!document.isObject()) throw WrongKind("the proof is not an object");
        return checkEnvelope(document.object());
    } catch (const WrongKind& e) {
        return failed(QStringLiteral("Verification failed: ") + QString::fromUtf8(e.what()));
    }
}

QString proofContextLabel(const QString& contextType) {
    if (contextType == u"direct_message") return QStringLiteral("Direct message");
    if (contextType == u"channel") return QStringLiteral("Channel");
    return contextType;
}

QString proofShownText(const QString& text) {
    return text.size() > 300 ? text.left(300) + QStringLiteral("...") : text;
}

QString proofTimeText(qint64 timestampMs) {
    // Zero is what wholeNumberOf gives for a missing timestamp, so an absent time shows as nothing
    // instead of the epoch.
    if (timestampMs < 1) return {};
    return QDateTime::fromMSecsSinceEpoch(timestampMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

}  // namespace tarvex
