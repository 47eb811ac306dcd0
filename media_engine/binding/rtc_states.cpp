#include "binding/rtc_states.h"

#include <array>
#include <utility>

namespace tarvex::media {

namespace {

template <typename E, std::size_t N>
using Vocabulary = std::array<std::pair<const char*, E>, N>;

template <typename E, std::size_t N>
E fromText(const Vocabulary<E, N>& words, const QString& text, E fallback) {
    for (const auto& [word, value] : words) {
        if (text == QLatin1String(word)) return value;
    }
    return fallback;
}

template <typename E, std::size_t N>
QString toTextOf(const Vocabulary<E, N>& words, E state) {
    for (const auto& [word, value] : words) {
        if (value == state) return QString::fromLatin1(word);
    }
    return {};
}

using S = RTCSignalingState;
constexpr Vocabulary<S, 6> kSignaling{{{"stable", S::Stable},
                                       {"have-local-offer", S::HaveLocalOffer},
                                       {"have-local-pranswer", S::HaveLocalPrAnswer},
                                       {"have-remote-offer", S::HaveRemoteOffer},
                                       {"have-remote-pranswer", S::HaveRemotePrAnswer},
                                       {"closed", S::Closed}}};
using P = RTCPeerConnectionState;
constexpr Vocabulary<P, 6> kConnection{{{"new", P::New},
                                        {"connecting", P::Connecting},
                                        {"connected", P::Connected},
                                        {"closed", P::Closed},
                                        {"disconnected", P::Disconnected},
                                        {"failed", P::Failed}}};
using G = RTCIceGatheringState;
constexpr Vocabulary<G, 3> kGathering{
    {{"new", G::New}, {"gathering", G::Gathering}, {"complete", G::Complete}}};
using I = RTCIceConnectionState;
constexpr Vocabulary<I, 8> kIce{{{"new", I::New},
                                 {"checking", I::Checking},
                                 {"connected", I::Connected},
                                 {"completed", I::Completed},
                                 {"failed", I::Failed},
                                 {"disconnected", I::Disconnected},
                                 {"closed", I::Closed},
                                 {"count", I::Count}}};
using D = RTCDataChannelState;
constexpr Vocabulary<D, 4> kDataChannel{
    {{"connecting", D::Connecting}, {"open", D::Open}, {"closing", D::Closing}, {"closed", D::Closed}}};

}  // namespace

RTCSignalingState signalingStateFromText(const QString& t) {
    return fromText(kSignaling, t, S::Closed);
}
RTCPeerConnectionState peerConnectionStateFromText(const QString& t) {
    return fromText(kConnection, t, P::Closed);
}
RTCIceGatheringState iceGatheringStateFromText(const QString& t) {
    return fromText(kGathering, t, G::New);
}
RTCIceConnectionState iceConnectionStateFromText(const QString& t) {
    return fromText(kIce, t, I::Closed);
}
RTCDataChannelState dataChannelStateFromText(const QString& t) {
    return fromText(kDataChannel, t, D::Closed);
}

QString toText(RTCSignalingState s) {
    return toTextOf(kSignaling, s);
}
QString toText(RTCPeerConnectionState s) {
    return toTextOf(kConnection, s);
}
QString toText(RTCIceGatheringState s) {
    return toTextOf(kGathering, s);
}
QString toText(RTCIceConnectionState s) {
    return toTextOf(kIce, s);
}
QString toText(RTCDataChannelState s) {
    return toTextOf(kDataChannel, s);
}

}  // namespace tarvex::media
