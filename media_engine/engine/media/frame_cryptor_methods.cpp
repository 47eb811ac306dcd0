// Frame encryption: key providers ("frameCryptorFactoryCreateKeyProvider", "keyProviderSetSharedKey",
// "keyProviderDispose"), cryptors bound to one sender or receiver ("frameCryptorFactoryCreateFrameCryptor",
// "frameCryptorSetEnabled", "frameCryptorSetKeyIndex", "frameCryptorDispose"), their state events on
// "MediaEngine/frameCryptorEvent" + id, and the hooks that put a cryptor element (passing frames
// through until a cryptor is bound) into every sender's and receiver's chain.

#include "frame_cryptor_element.h"
#include "media_host_state.h"
#include "tarvex/media/engine/engine_objects.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "tarvex/media/engine/peer_connection.h"

#include <QDebug>

#include <gst/gst.h>

namespace tarvex::media {
namespace {

const QString kCryptorChannel = QStringLiteral("MediaEngine/frameCryptorEvent");

// Names one endpoint of one connection: "pc1" and "s1" give "pc1/s1". Live elements and waiting
// cryptors are stored under the same key, which is how createFrameCryptor() and makeTransform()
// find each other's work in whichever order they run.
QString transformKey(const QString& pcId, const QString& endpointId) {
    return pcId + QLatin1Char('/') + endpointId;
}

// Callers use the result without a null check, so an unknown id has to end in the fail call. The
// returned shared_ptr keeps the provider alive after the lock is released, even if it is disposed
// at that moment.
std::shared_ptr<FrameKeyProvider> keyProvider(EngineCall& call, const MediaState& state) {
    const QString id = call.requireString(QStringLiteral("keyProviderId"));
    std::lock_guard lock(state->mutex);
    auto provider = state->keyProviders.value(id);
    if (!provider) failUnknownObject(QStringLiteral("key provider"), id);
    return provider;
}

std::shared_ptr<FrameCryptor> cryptor(EngineCall& call, const MediaState& state) {
    const QString id = call.requireString(QStringLiteral("frameCryptorId"));
    std::lock_guard lock(state->mutex);
    // An unknown id yields a default entry, whose null cryptor marks it as not found.
    auto entry = state->cryptors.value(id);
    if (!entry.cryptor) failUnknownObject(QStringLiteral("frame cryptor"), id);
    return entry.cryptor;
}

int integerArg(EngineCall& call, const QString& key) {
    const QVariant v = call.args().value(key);
    bool ok = false;
    const double d = v.toDouble(&ok);
    // Whole numbers pass in either form: 3 and 3.0 both give 3, while 3.5 fails because its
    // integer part is 3. Strings and booleans are refused by type, since QVariant would otherwise
    // turn "3" into 3 and true into 1.
    if (!ok || v.typeId() == QMetaType::QString || v.typeId() == QMetaType::Bool || d != double(qint64(d)))
        failBadArguments(call.method(), key);
    return int(d);
}

// Checks all arguments before it records anything, so a refused call leaves no entry behind. The
// new cryptor is then bound to the endpoint's live element or left waiting for makeTransform(). It
// starts disabled, so frames are not sealed or opened until frameCryptorSetEnabled turns it on.
QVariant createFrameCryptor(EngineCall& call, const MediaState& state) {
    const QString pcId = call.requireString(QStringLiteral("peerConnectionId"));
    const QString participantId = call.requireString(QStringLiteral("participantId"));
    const QString type = call.requireString(QStringLiteral("type"));
    const QString providerId = call.requireString(QStringLiteral("keyProviderId"));
    // A call without "algorithm" counts as 0, the one value accepted.
    if (call.args().value(QStringLiteral("algorithm"), 0).toInt() != 0)
        failNotSupported(QStringLiteral("frame encryption algorithm other than AES-GCM"));
    auto provider = keyProvider(call, state);
    auto pc = call.objects().peerConnection(pcId);
    if (!pc) failUnknownObject(QStringLiteral("peer connection"), pcId);

    FrameCryptorDirection direction;
    QString endpointId, kind;
    if (type == QLatin1String("sender")) {
        direction = FrameCryptorDirection::Sender;
        endpointId = call.requireString(QStringLiteral("rtpSenderId"));
        auto t = pc->transceiverBySender(endpointId);
        if (!t) failUnknownObject(QStringLiteral("sender"), endpointId);
        kind = t->kind();
    } else if (type == QLatin1String("receiver")) {
        direction = FrameCryptorDirection::Receiver;
        endpointId = call.requireString(QStringLiteral("rtpReceiverId"));
        for (const auto& t : pc->transceivers()) {
            if (t->receiverId == endpointId) kind = t->kind();
        }
        // The kind doubles as the mark of a match: it is still empty when no transceiver has this
        // receiver id, or when the matching one has no kind yet.
        if (kind.isEmpty()) failUnknownObject(QStringLiteral("receiver"), endpointId);
    } else {
        failBadArguments(call.method(), QStringLiteral("type"));
    }
    // Provisional: an element whose chain has a known codec sets that codec on the cryptor when it
    // is bound.
    const FrameCodec codec = kind == QLatin1String("video") ? FrameCodec::Vp8 : FrameCodec::Other;
    auto cryptor = std::make_shared<FrameCryptor>(direction, codec, provider);
    const QString id = newEngineId();
    MediaEngineHost& host = state->host;
    const QString channel = kCryptorChannel + id;
    // Runs on the streaming thread. It copies the channel and participant id but holds the host by
    // reference, so the host must outlive the listener. It does not capture the cryptor, which
    // would then keep itself alive through its own listener.
    cryptor->setStateListener([&host, channel, participantId](const QString& s) {
        host.postEvent(channel, {{QStringLiteral("event"), QStringLiteral("frameCryptionStateChanged")},
                                 {QStringLiteral("participantId"), participantId},
                                 {QStringLiteral("state"), s}});
    });
    GstElement* live = nullptr;
    {
        // Recording the cryptor and choosing between live and waiting happen under one lock, so
        // another thread sees both changes or neither.
        std::lock_guard lock(state->mutex);
        state->cryptors.insert(id, CryptorEntry{cryptor, providerId, participantId});
        const QString key = transformKey(pcId, endpointId);
        // get() returns a strong reference, given back below once the cryptor is bound, or null
        // when the chain has ended. A leftover entry of an ended chain thus counts as no element,
        // and the cryptor waits for the next chain with this key.
        if (auto element = state->transforms.value(key)) live = element->get();
        // Without its element yet, the cryptor waits for the chain to be built.
        if (!live) state->pendingCryptors.insert(key, cryptor);
    }
    // Binding waits until the state's mutex is released, so that mutex and the element's object
    // lock are not nested here.
    if (live) {
        setElementFrameCryptor(live, cryptor);
        gst_object_unref(live);
    }
    return QVariantMap{{QStringLiteral("frameCryptorId"), id}};
}

// The element a chain holds for its whole life; it passes frames through until a cryptor is bound,
// or drops them when the connection requires frame encryption.
GstElement* makeTransform(const MediaState& state, const QString& pcId, const QString& endpointId,
                          bool encryptionRequired, const QString& kind) {
    const QString key = transformKey(pcId, endpointId);
    std::shared_ptr<FrameCryptor> pending;
    {
        std::lock_guard lock(state->mutex);
        // take() also removes the entry, so a waiting cryptor goes to one element and is not bound
        // again by a later chain with the same key.
        pending = state->pendingCryptors.take(key);
    }
    const FrameCodec codec = kind == QLatin1String("video") ? FrameCodec::Vp8 : FrameCodec::Other;
    GstElement* element = makeFrameCryptorElement(pending, encryptionRequired, codec);
    if (!element) return nullptr;
    std::lock_guard lock(state->mutex);
    // Chains that ended took their elements with them.
    state->transforms.removeIf([](const auto& entry) {
        GstElement* e = entry.value()->get();
        if (e) gst_object_unref(e);
        return e == nullptr;
    });
    // The map holds the element weakly, so it does not keep an ended chain's element alive. A
    // chain rebuilt for the same endpoint is found under the same key, and later cryptors go to
    // its new element.
    state->transforms.insert(key, std::make_shared<ElementRef>(element));
    return element;
}

}  // namespace

// Adds the method handlers, which hold the state strongly, and the two chain hooks, which hold it
// weakly. Handlers look objects up under the state's mutex and then work on their own shared_ptr,
// so a dispose on another thread cannot destroy an object in mid-call.
void registerFrameCryptorMethods(MediaEngineHost& host, const MediaState& state) {
    host.methods().add(QStringLiteral("frameCryptorFactoryCreateKeyProvider"),
                       [state](EngineCall& call) -> QVariant {
                           const QVariantMap options = call.requireMap(QStringLiteral("keyProviderOptions"));
                           // Missing options take the supported choice: "sharedKey" counts as true
                           // and "keyDerivationAlgorithm" as 0, which is PBKDF2.
                           if (!options.value(QStringLiteral("sharedKey"), true).toBool())
                               failNotSupported(QStringLiteral("per-participant keys"));
                           if (options.value(QStringLiteral("keyDerivationAlgorithm"), 0).toInt() != 0)
                               failNotSupported(QStringLiteral("key derivation other than PBKDF2"));
                           auto provider = std::make_shared<FrameKeyProvider>(options);
                           const QString id = newEngineId();
                           std::lock_guard lock(state->mutex);
                           state->keyProviders.insert(id, provider);
                           return QVariantMap{{QStringLiteral("keyProviderId"), id}};
                       });
    host.methods().add(QStringLiteral("keyProviderSetSharedKey"), [state](EngineCall& call) -> QVariant {
        auto provider = keyProvider(call, state);
        const int index = integerArg(call, QStringLiteral("keyIndex"));
        const QVariant key = call.args().value(QStringLiteral("key"));
        // The key must arrive as bytes; text is refused by type, since QVariant would silently
        // convert it.
        if (key.typeId() != QMetaType::QByteArray || key.toByteArray().isEmpty())
            failBadArguments(call.method(), QStringLiteral("key"));
        // The range is checked by the provider, which knows its ring size: with the default of 16
        // slots, index 15 is accepted and 16 is answered as a bad "keyIndex".
        if (!provider->setSharedKey(index, key.toByteArray()))
            failBadArguments(call.method(), QStringLiteral("keyIndex"));
        return QVariantMap{{QStringLiteral("result"), true}};
    });
    host.methods().add(QStringLiteral("keyProviderDispose"), [state](EngineCall& call) -> QVariant {
        const QString id = call.requireString(QStringLiteral("keyProviderId"));
        std::lock_guard lock(state->mutex);
        // Cryptors made with it keep their hold on the keys until they are disposed.
        if (!state->keyProviders.remove(id)) failUnknownObject(QStringLiteral("key provider"), id);
        return QVariantMap{{QStringLiteral("result"), true}};
    });
    host.methods().add(QStringLiteral("frameCryptorFactoryCreateFrameCryptor"),
                       [state](EngineCall& call) { return createFrameCryptor(call, state); });
    host.methods().add(QStringLiteral("frameCryptorSetEnabled"), [state](EngineCall& call) -> QVariant {
        auto c = cryptor(call, state);
        const QVariant enabled = call.args().value(QStringLiteral("enabled"));
        if (enabled.typeId() != QMetaType::Bool) failBadArguments(call.method(), QStringLiteral("enabled"));
        c->setEnabled(enabled.toBool());
        // The result echoes the new setting, so a successful call that disables the cryptor
        // answers false.
        return QVariantMap{{QStringLiteral("result"), enabled.toBool()}};
    });
    host.methods().add(QStringLiteral("frameCryptorSetKeyIndex"), [state](EngineCall& call) -> QVariant {
        auto c = cryptor(call, state);
        // An index that setKeyIndex() refuses is not raised as an error; its false goes back to
        // the application as the result.
        return QVariantMap{
            {QStringLiteral("result"), c->setKeyIndex(integerArg(call, QStringLiteral("keyIndex")))}};
    });
    // Takes the cryptor out of the maps first, so no new chain can pick it up, then silences and
    // disables it, and finally detaches it from its element. The streaming thread may hold its own
    // reference for a frame in progress, so the object can outlive this call briefly.
    host.methods().add(QStringLiteral("frameCryptorDispose"), [state](EngineCall& call) -> QVariant {
        const QString id = call.requireString(QStringLiteral("frameCryptorId"));
        CryptorEntry entry;
        std::vector<std::shared_ptr<ElementRef>> elements;
        {
            std::lock_guard lock(state->mutex);
            entry = state->cryptors.take(id);
            if (!entry.cryptor) failUnknownObject(QStringLiteral("frame cryptor"), id);
            // The state does not record which element holds the cryptor, so all of them are asked.
            // Copying the references out lets that happen without the mutex.
            elements.assign(state->transforms.begin(), state->transforms.end());
            // Waiting cryptors are keyed by endpoint, and only the cryptor's id is known here, so
            // the entry is found by comparing pointers.
            state->pendingCryptors.removeIf([&](const auto& p) { return p.value() == entry.cryptor; });
        }
        // The listener goes before the cryptor is disabled, so it is already gone when frames meet
        // the disabled cryptor.
        entry.cryptor->setStateListener(nullptr);
        entry.cryptor->setEnabled(false);
        // Unbind it from the chain it sat in, which passes frames through again.
        for (const auto& ref : elements) {
            if (GstElement* e = ref->get()) {
                // Elements holding another cryptor, or none, stay as they are.
                unbindElementFrameCryptor(e, entry.cryptor);
                gst_object_unref(e);
            }
        }
        return QVariantMap{{QStringLiteral("result"), true}};
    });
    // The hooks must not extend the state's life: once it is gone they return null instead of an
    // element.
    std::weak_ptr<MediaHostState> weak = state;
    host.hooks().senderTransform = [weak](const SenderInfo& info) -> GstElement* {
        auto state = weak.lock();
        return state ? makeTransform(state, info.peerConnectionId, info.senderId, info.encryptionRequired,
                                     info.kind)
                     : nullptr;
    };
    host.hooks().receiverTransform = [weak](const ReceiverInfo& info) -> GstElement* {
        auto state = weak.lock();
        return state ? makeTransform(state, info.peerConnectionId, info.receiverId, info.encryptionRequired,
                                     info.kind)
                     : nullptr;
    };
}

}  // namespace tarvex::media
