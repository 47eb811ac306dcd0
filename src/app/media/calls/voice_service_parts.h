#pragma once
// What the parts of the call media service have in common and nothing else includes: the engine
// types they name, the camera lock, and the small texts and track checks. The parts:
// voice_service.cpp (the common state, the SDP and constraint helpers and the tear-down),
// voice_service_connection.cpp (the connection, offers, answers, candidates and renegotiation),
// voice_service_encryption.cpp (the key and the cryptors), voice_service_audio.cpp (the sound's
// controls and speaking) and voice_service_video.cpp (the camera and the other side's video).

#include <QString>
#include <QTimer>

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <optional>

#include "app/media/calls/voice_service.h"
#include "binding/media_stream_native.h"
#include "binding/rtc_peer_connection_native.h"
#include "binding/rtc_states.h"
#include "binding/video/rtc_video_renderer.h"

namespace tarvex {

namespace voice_service_parts {

using media::MediaStreamPtr;
using media::MediaStreamTrackPtr;
using media::RTCIceCandidate;
using media::RTCPeerConnectionNative;
using media::RTCPeerConnectionState;
using media::RTCRtpReceiverNative;
using media::RTCSessionDescription;
using media::RTCSignalingState;
using media::RTCTrackEvent;
using media::RTCVideoRenderer;

// "null" for no value.
QString text(const std::optional<QString>& value);

// The text of a caught failure.
QString whatOf(const std::exception_ptr& error);

bool isAudio(const MediaStreamTrackPtr& track);
bool isVideo(const MediaStreamTrackPtr& track);

}  // namespace voice_service_parts

// The camera lock: operations queue in call order and each runs when the one before has ended,
// failed or not. The state is shared so that a queued operation never touches a dead service.
struct VoiceService::CameraLock {
    bool busy = false;
    std::deque<std::coroutine_handle<>> waiting;

    struct Acquire {
        CameraLock& lock;
        bool await_ready() {
            if (lock.busy) return false;
            lock.busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { lock.waiting.push_back(handle); }
        void await_resume() {}
    };

    // Hands the lock to the next waiter from the event loop, so chains never nest.
    static void release(const std::shared_ptr<CameraLock>& lock) {
        if (lock->waiting.empty()) {
            lock->busy = false;
            return;
        }
        const auto next = lock->waiting.front();
        lock->waiting.pop_front();
        QTimer::singleShot(0, [next] { next.resume(); });
    }

    struct Held {
        std::shared_ptr<CameraLock> lock;
        ~Held() { release(lock); }
    };
};

}  // namespace tarvex
