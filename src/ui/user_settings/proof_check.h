#pragma once
// Reading a message proof file: the envelope is checked, the signed text is rebuilt from the
// message fields and compared with the one the file says was signed. What is left for the core is
// the signature itself. The desktop and phone security pages show the outcome the same way.

#include <QString>
#include <optional>

namespace tarvex {

struct ProofClaim {
    QString peerId;
    QString publicKeyBase64;
    QString signatureBase64;
    QString canonicalPayload;
    QString text;
    qint64 timestampMs = 0;
    QString messageId;
    QString contextType;  // "direct_message", "channel", another type, or empty
    bool operator==(const ProofClaim&) const = default;
};

// Either the claim to hand the core, or the error text to show.
struct ProofCheck {
    std::optional<ProofClaim> claim;
    QString error;
};

inline constexpr qsizetype kMaxProofBytes = 1 << 20;

ProofCheck checkProofText(const QString& text);
// The signed text: "tarvex-msg2:" and ten fields joined by ":", the message text last.
QString proofCanonicalPayload(const QString& typeCode, const QString& contextId, const QString& peerId,
                              qint64 timestampMs, const QString& messageId, const QString& replyTo,
                              const QString& fileId, const QString& orderUs, const QString& digest,
                              const QString& text);
// "Direct message", "Channel", the type itself, or empty.
QString proofContextLabel(const QString& contextType);
// At most 300 characters, then "...".
QString proofShownText(const QString& text);
// The instant in UTC with milliseconds and "Z"; empty below 1.
QString proofTimeText(qint64 timestampMs);

}  // namespace tarvex
