/*
 * Builds the text of a message's proof file and the names and times shown with it. The JSON is put
 * together as strings from the inside out: `text` and `member` write values, `object` wraps
 * finished members, and `proofJsonString` nests the objects in a fixed order. The signed fields
 * come from the core's record, while the sender id, message id and context come from the caller's
 * data, which `proofDataOf` fills for archived messages.
 */
#include "message_proof.h"

#include <QDateTime>
#include <QStringList>

#include "app/models/ordered_json_writer.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

// One object of the file: its already written members, indented to `depth`.
QString object(const QStringList& members, int depth) {
    // At depth 1 the members get four spaces and the closing brace two. The opening brace gets
    // none, because it follows its key on the same line. `depth` must match where the object ends
    // up, since nested text is not indented again.
    const QString inner(2 * (depth + 1), u' ');
    const QString outer(2 * depth, u' ');
    QStringList lines;
    for (const auto& m : members) lines << inner + m;
    return QStringLiteral("{\n") + lines.join(QStringLiteral(",\n")) + '\n' + outer + '}';
}

QString member(const QString& key, const QString& jsonValue) {
    return OrderedJsonWriter::quote(key) + QStringLiteral(": ") + jsonValue;
}

QString text(const QString& value) {
    return OrderedJsonWriter::quote(value);
}

// A missing key or signature becomes a bare JSON null, whereas `proofJsonString` writes a missing
// message id as empty text.
QString textOrNull(const std::optional<std::string>& value) {
    return value ? text(q(*value)) : QStringLiteral("null");
}

}  // namespace

QString proofJsonString(const MessageProofData& data, const wire::MessageProofV2& proof) {
    QStringList message{member("text", text(q(proof.text))),
                        member("timestamp_ms", QString::number(proof.timestampMs)),
                        member("message_id", text(data.messageId.value_or(QString())))};
    // Absent optional fields are left out of the file entirely, so a reader never meets a null
    // among them.
    if (proof.editedAt) message << member("edited_at", QString::number(*proof.editedAt));
    if (proof.replyTo) message << member("reply_to", text(q(*proof.replyTo)));
    if (proof.fileId) message << member("file_id", text(q(*proof.fileId)));
    if (proof.orderUs) message << member("order_us", QString::number(*proof.orderUs));
    if (proof.linkPreviewDigest) message << member("link_preview_digest", text(q(*proof.linkPreviewDigest)));
    const QStringList sender{member("peer_id", text(data.peerId)),
                             member("public_key_base64", textOrNull(proof.publicKeyBase64))};
    // Every context type other than "dm" is written as "channel", so a further kind of context
    // needs its own case here.
    const QStringList context{
        member("type", text(data.contextType == QLatin1String("dm") ? QStringLiteral("direct_message")
                                                                    : QStringLiteral("channel"))),
        member("id", text(data.contextId))};
    // The version is passed to `member` unquoted and so becomes a JSON number. The payload is the
    // core's own string, which a reader can compare with the one rebuilt in step 4.
    const QStringList signature{member("algorithm", text(QStringLiteral("Ed25519"))),
                                member("payload_version", QStringLiteral("2")),
                                member("canonical_payload", text(q(proof.canonicalPayload))),
                                member("signature_base64", textOrNull(proof.signatureBase64))};
    static const char* kInstructions[] = {
        "1. Base64-decode the public_key to get the protobuf-wrapped Ed25519 pubkey (36 bytes: header 08 01 "
        "12 "
        "20 + 32-byte key)",
        "2. Extract the raw 32-byte Ed25519 public key (bytes 4..36)",
        "3. Base64-decode the signature to get the 64-byte Ed25519 signature",
        "4. Rebuild the payload: "
        "tarvex-msg2:{type}:{context}:{sender}:{timestamp_ms}:{message_id}:{reply_to}:{file_id}:{order_us}:{"
        "link_"
        "preview_digest}:{text} (absent fields = empty string) and check it equals canonical_payload",
        "5. Verify: Ed25519_verify(public_key, signature, canonical_payload.as_bytes())",
        "6. Derive PeerId: Identity-multihash(protobuf_pubkey) -> Base58btc -> must match sender.peer_id",
    };
    // The list is a member of an object at depth 1, whose members sit at four spaces. Its steps
    // therefore take six, and its closing bracket four.
    QStringList steps;
    for (const char* step : kInstructions) steps << QString(6, u' ') + text(QString::fromUtf8(step));
    const QString instructions =
        QStringLiteral("[\n") + steps.join(QStringLiteral(",\n")) + '\n' + QString(4, u' ') + ']';
    const QStringList top{member("version", QStringLiteral("2")),
                          member("protocol", text(QStringLiteral("tarvex-proof-v2"))),
                          member("message", object(message, 1)),
                          member("sender", object(sender, 1)),
                          member("context", object(context, 1)),
                          member("signature", object(signature, 1)),
                          member("verification", object({member("instructions", instructions)}, 1))};
    return object(top, 0);
}

MessageProofData proofDataOf(const ArchiveMessage& message, const QString& sender, const QString& senderName,
                             const QString& contextId, const QString& contextType) {
    // `precomputedValid` stays empty here: a caller that already holds the core's check has to set
    // it afterwards, or the dialog will ask the core.
    MessageProofData d;
    d.peerId = sender;
    d.senderName = senderName;
    d.text = message.text;
    d.timestampMs = message.editedAtMs.value_or(message.timestampMs);
    d.signature = message.signature;
    d.publicKey = message.publicKey;
    d.messageId = message.messageId;
    d.contextId = contextId;
    d.contextType = contextType;
    d.fileAttachment = message.fileAttachment;
    return d;
}

// An empty id counts as missing too: with a time of 1741338300000 the name becomes
// "tarvex-proof-1741338300000.json".
QString proofFileName(const MessageProofData& data) {
    const QString id =
        data.messageId && !data.messageId->isEmpty() ? *data.messageId : QString::number(data.timestampMs);
    return QStringLiteral("tarvex-proof-") + id + QStringLiteral(".json");
}

QString proofTimestampText(qint64 timestampMs) {
    // UTC keeps this text the same on every device, whatever its time zone.
    return QDateTime::fromMSecsSinceEpoch(timestampMs, Qt::UTC).toString(Qt::ISODateWithMs) +
           QStringLiteral(" (") + QString::number(timestampMs) + ')';
}

}  // namespace tarvex
