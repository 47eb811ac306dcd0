/*
 * Declares a process-wide entry point without state of its own, whose asynchronous calls give the
 * caller sole ownership of what they create.
 */
#pragma once
// Creates the engine's key providers and the frame cryptors of senders and receivers.

#include "binding/frame_cryptor_impl.h"
#include "binding/key_provider_impl.h"
#include "binding/rtc_rtp_receiver_native.h"
#include "binding/rtc_rtp_sender_native.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <memory>

namespace tarvex::media {

// The enumerator's number is sent to the engine as an integer, so renumbering changes the request.
enum class FrameCryptorAlgorithm { AesGcm = 0 };

class FrameCryptorFactoryImpl {
  public:
    static FrameCryptorFactoryImpl& instance();

    QCoro::Task<std::unique_ptr<KeyProviderImpl>> createDefaultKeyProvider(KeyProviderOptions options);
    // The cryptor keeps no link to `keyProvider` on this side; only the provider's id goes into
    // the request.
    QCoro::Task<std::unique_ptr<FrameCryptorImpl>> createFrameCryptorForRtpSender(
        QString participantId, RTCRtpSenderPtr sender, FrameCryptorAlgorithm algorithm,
        const KeyProviderImpl& keyProvider);
    QCoro::Task<std::unique_ptr<FrameCryptorImpl>> createFrameCryptorForRtpReceiver(
        QString participantId, RTCRtpReceiverNative receiver, FrameCryptorAlgorithm algorithm,
        const KeyProviderImpl& keyProvider);

  private:
    FrameCryptorFactoryImpl() = default;
};

}  // namespace tarvex::media
