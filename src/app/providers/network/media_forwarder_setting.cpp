/*
 * Checks, loads and saves the peer id of the media forwarder. Typed text goes through
 * `mediaForwarderRefusal()`, which relies on `isPeerIdText()` to decode it and compare length and
 * prefix; only then does `name()` write the setting and, after that, publish it. `load()`
 * publishes the stored text without that check.
 */
#include "media_forwarder_setting.h"

#include <QPointer>
#include <array>
#include <stdexcept>
#include <vector>

#include "app/providers/app_state.h"
#include "app/providers/base/setting_writes.h"
#include "bridge/api/storage.h"
#include "app/services/report_sink.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

constexpr std::string_view kBase58Alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
// The identity multihash (code 0, 36 bytes) of a protobuf public key of type Ed25519 (field 1 =
// 1) whose data (field 2) is 32 bytes.
constexpr std::array<std::uint8_t, 6> kEd25519IdPrefix{0x00, 0x24, 0x08, 0x01, 0x12, 0x20};
constexpr std::size_t kEd25519IdBytes = kEd25519IdPrefix.size() + 32;
// An id of that length is 52 characters; longer text is not looked at.
constexpr qsizetype kLongestPeerIdText = 64;

// Multiplies the number so far by 58 and adds each character's index. For "5R" the first digit
// gives [4]; then 4 * 58 + 24 = 256 leaves the byte 0 and a carry of 1, which goes in front: 01
// 00.
std::optional<std::vector<std::uint8_t>> fromBase58(const QString& text) {
    std::vector<std::uint8_t> bytes;  // big-endian, without the leading zeros
    std::size_t zeros = 0;
    bool leading = true;
    for (const QChar c : text) {
        // Characters past ASCII are ruled out before the cast; narrowed to a char, U+0131 would
        // become 0x31 and pass as '1'.
        const auto at = c.unicode() < 128 ? kBase58Alphabet.find(char(c.unicode())) : std::string_view::npos;
        if (at == std::string_view::npos) return std::nullopt;
        // A leading '1' adds nothing to the number but stands for one zero byte, so it is counted
        // and put back at the end. The '1' of "12D3KooW" becomes the 0x00 that opens the prefix.
        if (leading && at == 0) {
            ++zeros;
            continue;
        }
        leading = false;
        unsigned carry = unsigned(at);
        for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
            carry += unsigned(*it) * 58;
            *it = std::uint8_t(carry & 0xff);
            carry >>= 8;
        }
        for (; carry > 0; carry >>= 8) bytes.insert(bytes.begin(), std::uint8_t(carry & 0xff));
    }
    bytes.insert(bytes.begin(), zeros, 0);
    return bytes;
}

}  // namespace

bool isPeerIdText(const QString& text) {
    const QString id = text.trimmed();
    if (id.size() > kLongestPeerIdText) return false;
    const auto bytes = fromBase58(id);
    // The length is compared first, so `std::equal` has its six bytes to read.
    return bytes && bytes->size() == kEd25519IdBytes &&
           std::equal(kEd25519IdPrefix.begin(), kEd25519IdPrefix.end(), bytes->begin());
}

std::optional<QString> mediaForwarderRefusal(const QString& text) {
    const QString id = text.trimmed();
    if (id.isEmpty() || isPeerIdText(id)) return std::nullopt;
    return QStringLiteral(
        "Not a peer ID. Paste the forwarder's whole peer ID (it starts with 12D3KooW), "
        "or leave the field empty for none.");
}

MediaForwarderSettingNotifier& mediaForwarderSettingProvider(AppState& app) {
    // The holder is a direct child of `app`, so later calls find it by type and Qt deletes it
    // together with `app`.
    auto* holder = app.findChild<MediaForwarderSettingNotifier*>(QString(), Qt::FindDirectChildrenOnly);
    if (!holder) holder = new MediaForwarderSettingNotifier(MediaForwarderSetting{}, &app);
    return *holder;
}

QCoro::Task<void> MediaForwarderSettingNotifier::load() {
    QPointer<MediaForwarderSettingNotifier> self(this);
    std::optional<std::string> stored;
    try {
        auto reading = api::loadSetting(kKey);
        stored = co_await reading;
    } catch (const std::exception& e) {
        sendToCoreLog(logs::fwd(u"Media forwarder setting could not be read: ") +
                      QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self) co_return;
    self->setState(
        MediaForwarderSetting{QString::fromStdString(stored.value_or(std::string())).trimmed(), true});
}

QCoro::Task<void> MediaForwarderSettingNotifier::name(QString text) {
    QPointer<MediaForwarderSettingNotifier> self(this);
    const QString id = text.trimmed();
    if (const auto refusal = mediaForwarderRefusal(id)) {
        logs::fwd.warning() << "Media forwarder refused: not a peer id";
        throw std::invalid_argument(refusal->toStdString());
    }
    // Published only after the save succeeds, so a thrown failure leaves the old id in the state.
    auto saving = saveSettingInOrder(kKey, id.toStdString());
    co_await saving;
    if (!self) co_return;
    self->setState(MediaForwarderSetting{id, true});
}

}  // namespace tarvex

#include "moc_media_forwarder_setting.cpp"
