/*
 * Keeps one cryptor per participant and kind, in one map for senders and one for receivers, all
 * drawing on a shared key provider. `init` must have made the provider before keys are set or
 * cryptors enabled; until then those calls return without effect. Nearly all work is a coroutine
 * that waits for the engine, and meanwhile the service may be destroyed or the maps changed. Hence
 * members are touched after a wait only once `self` is checked, and map entries are looked up
 * again by key.
 */
#include "app/media/transport/frame_cryptor_service.h"

#include <QPointer>

#include <array>
#include <exception>
#include <utility>

#include "binding/frame_cryptor_factory_impl.h"
#include "binding/key_provider_impl.h"
#include "app/services/report_sink.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"

namespace tarvex {

using media::CryptorState;
using media::FrameCryptorAlgorithm;
using media::FrameCryptorFactoryImpl;
using media::FrameCryptorImpl;

namespace {

// The keys of one participant's cryptors, of every kind; a snapshot, as cryptors may go while
// the caller waits.
template <typename Map>
std::vector<QString> keysOf(const Map& cryptors, const QString& participantId) {
    // The colon ends the id, so participant "ab" does not also match the keys of "abc".
    const QString prefix = participantId + QLatin1Char(':');
    std::vector<QString> keys;
    for (const auto& [k, c] : cryptors)
        if (k.startsWith(prefix)) keys.push_back(k);
    return keys;
}

}  // namespace

FrameCryptorService::FrameCryptorService(QObject* parent) : QObject(parent) {}

FrameCryptorService::~FrameCryptorService() {
    // The cryptors' events stop with their proxies; nothing is reported from a destructor.
    for (auto* map : {&_senders, &_receivers})
        for (auto& [key, cryptor] : *map) cryptor->onStateChanged = nullptr;
}

void FrameCryptorService::writeLog(const QString& line) const {
    const QString full = kLog(line);
    if (log)
        log(full);
    else
        sendToCoreLog(full);
}

bool FrameCryptorService::hasSenderCryptor(const QString& participantId, const QString& kind) const {
    return _senders.count(cryptorKey(participantId, kind)) > 0;
}

bool FrameCryptorService::hasReceiverCryptor(const QString& participantId, const QString& kind) const {
    return _receivers.count(cryptorKey(participantId, kind)) > 0;
}

QCoro::Task<void> FrameCryptorService::init() {
    // Turns null when the service is destroyed. The coroutine can outlive the object, so this
    // local copy, not `this`, tells whether the members may still be used.
    QPointer<FrameCryptorService> self(this);
    media::KeyProviderOptions options;
    options.ratchetSalt = kRatchetSalt;
    options.failureTolerance = -1;
    // Kept in a local first: the member may be gone by the time the engine answers.
    auto provider = co_await FrameCryptorFactoryImpl::instance().createDefaultKeyProvider(options);
    if (!self) co_return;
    _keyProvider = std::move(provider);
    writeLog(QStringLiteral("KeyProvider initialized (sharedKey=true)"));
}

QCoro::Task<void> FrameCryptorService::rotateKey(int keyIndex, QByteArray key) {
    if (!_keyProvider) co_return;
    QPointer<FrameCryptorService> self(this);
    // Set ahead of the wait, so work that runs meanwhile already goes by the new index.
    _currentKeyIndex = keyIndex;
    // The provider gets the key before a cryptor is moved to its index; the other way round,
    // cryptors would point at an index that has no key yet.
    co_await _keyProvider->setSharedKey(keyIndex, std::move(key));
    if (!self) co_return;
    _keyActive = true;
    const std::array<Cryptors*, 2> maps{&_senders, &_receivers};
    for (Cryptors* map : maps) {
        if (!self) co_return;
        // Walk a snapshot of the keys: a cryptor may be dropped while another one waits.
        std::vector<QString> keys;
        for (const auto& [k, c] : *map) keys.push_back(k);
        for (const QString& k : keys) {
            if (!self) co_return;
            // Looked up anew for each key, as an iterator kept across the wait could belong to an
            // entry dropped meanwhile.
            auto it = map->find(k);
            if (it == map->end()) continue;
            co_await it->second->setKeyIndex(keyIndex);
        }
    }
    if (!self) co_return;
    writeLog(QStringLiteral("Key rotated to index %1").arg(keyIndex));
}

QCoro::Task<void> FrameCryptorService::enableForSender(QString participantId, media::RTCRtpSenderPtr sender,
                                                       QString kind) {
    const QString key = cryptorKey(participantId, kind);
    // A second enable for the same key does nothing. The entry is made only at the end, in
    // `adopt`, so two calls that overlap both pass this test and are sorted out there.
    if (!_keyProvider || _senders.count(key)) co_return;
    QPointer<FrameCryptorService> self(this);
    try {
        auto cryptor = co_await FrameCryptorFactoryImpl::instance().createFrameCryptorForRtpSender(
            participantId, sender, FrameCryptorAlgorithm::AesGcm, *_keyProvider);
        if (!self) co_return;
        // Set before the cryptor is enabled, so that state changes caused by enabling are heard
        // too. It holds the guarded pointer, because an event may come after the service is gone.
        cryptor->onStateChanged = [self, participantId, kind](const QString& reported, CryptorState state) {
            if (!self) return;
            self->writeLog(
                QStringLiteral("Sender %1 (%2) state: %3").arg(reported, kind, media::toText(state)));
            // The third argument tells the direction: false for a sender, true for a receiver.
            if (self->onCryptorState) self->onCryptorState(participantId, kind, false, state);
        };
        co_await cryptor->setEnabled(true);
        if (!self) co_return;
        adopt(_senders, key, std::move(cryptor));
        _keyActive = true;
        writeLog(QStringLiteral("Sender encryption enabled for %1").arg(key));
    } catch (const std::exception& e) {
        // The failure ends in the log and does not reach the caller, which has to ask
        // `hasSenderCryptor`, as `sealConnection` does.
        if (self) writeLog(QStringLiteral("Failed to enable sender encryption for %1: %2").arg(key, what(e)));
    }
}

QCoro::Task<void> FrameCryptorService::enableForReceiver(QString participantId,
                                                         media::RTCRtpReceiverNative receiver, QString kind) {
    // The same kind may stand in both maps at once, so a participant's sender and receiver
    // cryptors never displace each other.
    const QString key = cryptorKey(participantId, kind);
    if (!_keyProvider || _receivers.count(key)) co_return;
    QPointer<FrameCryptorService> self(this);
    try {
        auto cryptor = co_await FrameCryptorFactoryImpl::instance().createFrameCryptorForRtpReceiver(
            participantId, receiver, FrameCryptorAlgorithm::AesGcm, *_keyProvider);
        if (!self) co_return;
        cryptor->onStateChanged = [self, participantId, kind](const QString& reported, CryptorState state) {
            if (!self) return;
            self->writeLog(
                QStringLiteral("Receiver %1 (%2) state: %3").arg(reported, kind, media::toText(state)));
            if (self->onCryptorState) self->onCryptorState(participantId, kind, true, state);
        };
        co_await cryptor->setEnabled(true);
        if (!self) co_return;
        // Stored only once enabled, so `hasReceiverCryptor` stays false while the engine is still
        // at work and after a failure.
        adopt(_receivers, key, std::move(cryptor));
        writeLog(QStringLiteral("Receiver decryption enabled for %1").arg(key));
    } catch (const std::exception& e) {
        if (self)
            writeLog(QStringLiteral("Failed to enable receiver decryption for %1: %2").arg(key, what(e)));
    }
}

// Moves one participant's cryptors of both directions to an index, without touching
// `_currentKeyIndex` or the provider's keys. Engine failures reach the caller.
QCoro::Task<void> FrameCryptorService::setKeyIndexForPeer(QString participantId, int keyIndex) {
    QPointer<FrameCryptorService> self(this);
    // Named, not temporaries of the loops: what a loop's range makes is not kept across a
    // suspension by every compiler, and the maps change while the engine answers.
    const std::array<Cryptors*, 2> maps{&_senders, &_receivers};
    for (Cryptors* map : maps) {
        if (!self) co_return;
        const std::vector<QString> keys = keysOf(*map, participantId);
        for (const QString& k : keys) {
            if (!self) co_return;
            auto it = map->find(k);
            if (it == map->end()) continue;
            // The task is named for the same reason as the lists: it has to live through the
            // suspension.
            auto setting = it->second->setKeyIndex(keyIndex);
            co_await setting;
        }
    }
}

void FrameCryptorService::adopt(Cryptors& cryptors, const QString& key,
                                std::unique_ptr<FrameCryptorImpl> cryptor) {
    // Two enables of one sender or receiver that overlapped (the key reported twice at once) both
    // made a cryptor, and the engine put the one made last into the media path in place of the
    // other. That one is kept, as only the kept one follows later key indexes: a sender left on
    // the index it was made with would drop every frame for want of its key.
    auto& slot = cryptors[key];
    // For a new key the slot was just made and holds null, so the usual case ends at the next
    // line.
    std::unique_ptr<FrameCryptorImpl> replaced = std::exchange(slot, std::move(cryptor));
    if (!replaced) return;
    writeLog(QStringLiteral("Cryptor for %1 made twice at once: keeping the one in the media path").arg(key));
    // Runs on by itself after `adopt` returns. The old cryptor is a parameter, so the coroutine's
    // frame owns it, and no member of the service is used, so the service may go first.
    [](std::unique_ptr<FrameCryptorImpl> old) -> QCoro::Task<void> {
        try {
            co_await drop(std::move(old));
        } catch (const std::exception&) {
        }
    }(std::move(replaced));
}

QCoro::Task<void> FrameCryptorService::drop(std::unique_ptr<FrameCryptorImpl> cryptor) {
    // Cleared first, so that switching off and disposing report no state for a cryptor already out
    // of the maps.
    cryptor->onStateChanged = nullptr;
    co_await cryptor->setEnabled(false);
    co_await cryptor->dispose();
}

QCoro::Task<void> FrameCryptorService::disableSender(QString participantId, QString kind) {
    const QString key = cryptorKey(participantId, kind);
    // Taken out of the map before the wait: `hasSenderCryptor` turns false at once, and a new
    // enable for the same key can start while the old cryptor is still being dropped. The node
    // keeps the cryptor alive in this coroutine.
    auto node = _senders.extract(key);
    if (node.empty()) co_return;
    QPointer<FrameCryptorService> self(this);
    try {
        co_await drop(std::move(node.mapped()));
        if (self) writeLog(QStringLiteral("Sender cryptor dropped for %1 (device switch)").arg(key));
    } catch (const std::exception& e) {
        if (self) writeLog(QStringLiteral("Failed to drop sender cryptor for %1: %2").arg(key, what(e)));
    }
}

QCoro::Task<void> FrameCryptorService::disableReceiver(QString participantId, QString kind) {
    const QString key = cryptorKey(participantId, kind);
    // As with senders, a key without a cryptor is no error and leaves no log line.
    auto node = _receivers.extract(key);
    if (node.empty()) co_return;
    QPointer<FrameCryptorService> self(this);
    try {
        co_await drop(std::move(node.mapped()));
        if (self) writeLog(QStringLiteral("Receiver cryptor dropped for %1 (rebind)").arg(key));
    } catch (const std::exception& e) {
        if (self) writeLog(QStringLiteral("Failed to drop receiver cryptor for %1: %2").arg(key, what(e)));
    }
}

QCoro::Task<void> FrameCryptorService::disableForPeer(QString participantId) {
    QPointer<FrameCryptorService> self(this);
    // Every kind of the participant, also those an owner named itself (forwarded audio).
    const std::array<Cryptors*, 2> maps{&_senders, &_receivers};
    for (Cryptors* map : maps) {
        if (!self) co_return;
        const std::vector<QString> keys = keysOf(*map, participantId);
        for (const QString& k : keys) {
            if (!self) co_return;
            // Gives an empty node when another call dropped this cryptor during an earlier wait;
            // it is then skipped.
            auto node = map->extract(k);
            if (!node.empty()) co_await drop(std::move(node.mapped()));
        }
    }
}

QCoro::Task<void> FrameCryptorService::dispose() {
    QPointer<FrameCryptorService> self(this);
    const std::array<Cryptors*, 2> maps{&_senders, &_receivers};
    for (Cryptors* map : maps) {
        if (!self) co_return;
        Cryptors taken;
        // The map is emptied in one step and the walk goes over the local one, so calls made
        // during the waits cannot disturb it, and the cryptors are still released if the service
        // goes.
        taken.swap(*map);
        for (auto& [key, cryptor] : taken) {
            cryptor->onStateChanged = nullptr;
            // Each step has its own try, so a cryptor that cannot be switched off is still
            // disposed and the rest still get their turn.
            try {
                co_await cryptor->setEnabled(false);
            } catch (const std::exception&) {
            }
            try {
                co_await cryptor->dispose();
            } catch (const std::exception&) {
            }
        }
        if (!self) co_return;
    }
    // Goes after the cryptors that were made with it. Moving it out leaves the member null, so
    // `rotateKey` and the enable calls return early while it is being disposed.
    if (auto provider = std::move(_keyProvider)) {
        try {
            co_await provider->dispose();
        } catch (const std::exception&) {
        }
    }
    if (!self) co_return;
    _keyActive = false;
    writeLog(QStringLiteral("Disposed"));
}

}  // namespace tarvex

#include "moc_frame_cryptor_service.cpp"
