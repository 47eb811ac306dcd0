// The screen share's resolution cap: applied to the sender's encodings, enforced again as the
// capture changes, and the encoded resolution logged.

#include "app/media/screen_share/screen_share_service.h"

#include <qcoro/qcorotimer.h>
#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>
#include <exception>

#include "binding/helper.h"
#include "binding/ice_route.h"
#include "binding/rtc_factory_native.h"
#include "binding/rtc_rtp_sender_native.h"
#include "binding/rtc_rtp_transceiver_native.h"
#include "binding/rtc_states.h"
#include "binding/video/rtc_video_renderer.h"
#include "binding/web_rtc.h"
#include "app/detached_task.h"
#include "app/media/screen_share/screen_audio_capturer.h"
#include "app/media/screen_share/screen_share_encoding.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"

namespace tarvex {

using media::MediaStreamPtr;
using media::MediaStreamTrackPtr;
using media::RTCPeerConnectionNative;
using media::RTCPeerConnectionState;
using media::RTCRtpEncoding;
using media::RTCSessionDescription;
using media::RTCVideoRenderer;

using screen_share_parts::baseEncoding;

namespace {

// Stats entries name their medium under "kind" or, where that key is absent, under "mediaType";
// both spellings are accepted so the filters below match either.
QString kindOf(const QVariantMap& values) {
    const QVariant kind = values.value(QStringLiteral("kind"));
    return kind.isValid() ? kind.toString() : values.value(QStringLiteral("mediaType")).toString();
}

QString orNull(const std::optional<int>& v) {
    return v ? QString::number(*v) : QStringLiteral("null");
}

}  // namespace

// ---- the cap ----

QCoro::Task<bool> ScreenShareService::applyResolutionCap(int width, int height, int frameRate,
                                                         std::optional<QSize> capture) {
    // The cap is stored before any check, so it is remembered even when there is no connection or
    // no video sender. The later re-apply and the verdict in the log both read these three values.
    _capWidth = width;
    _capHeight = height;
    _capFps = frameRate;
    if (!_pc) co_return false;
    QPointer<ScreenShareService> self(this);
    const auto senders = co_await _pc->getSenders();
    // The service can be destroyed, or its connection closed, while a coroutine is suspended. Both
    // are checked again after the wait, before any member is used.
    if (!self || !_pc) co_return false;
    media::RTCRtpSenderPtr sender;
    for (const auto& s : senders)
        if (s->track() && s->track()->kind() == QLatin1String("video")) {
            sender = s;
            break;
        }
    if (!sender) co_return false;
    media::RTCRtpParameters params = sender->parameters();
    // A sender that reports no encodings gets one base encoding with a single temporal layer, so
    // the loop below has something to carry the cap.
    if (params.encodings.isEmpty()) {
        RTCRtpEncoding e = baseEncoding(std::nullopt);
        e.numTemporalLayers = 1;
        params.encodings << e;
    }
    // When bandwidth or processor time runs short, text keeps its sharpness and gives up frames,
    // while motion keeps its frame rate and gives up resolution.
    params.degradationPreference = _profile == ScreenContentProfile::text
                                       ? QStringLiteral("maintain-resolution")
                                       : QStringLiteral("maintain-framerate");
    // A measured capture size from the stats wins. Without one, or with a side below 1, the
    // track's own settings are used, which end in an assumed 1920x1080 when they hold no size.
    const QSize cap = capture && capture->width() >= 1 && capture->height() >= 1
                          ? *capture
                          : captureSizeOf(sender->track());
    for (RTCRtpEncoding& e : params.encodings) {
        // Only the "q" layer of a simulcast share gets half the cap. With a cap of 1280x720 it
        // targets 640x360 while the other layer targets the full 1280x720.
        const bool low = _simulcast && e.rid == QStringLiteral("q");
        const QSize target = low ? QSize(halvedSide(width), halvedSide(height)) : QSize(width, height);
        e = shapedEncoding(e, cap, target, frameRate, log);
    }
    const bool accepted = co_await sender->setParameters(params);
    if (!self) co_return accepted;
    say(QStringLiteral("setParameters(cap %1x%2@%3fps) -> %4")
            .arg(width)
            .arg(height)
            .arg(frameRate)
            .arg(accepted ? QStringLiteral("accepted") : QStringLiteral("REJECTED by libwebrtc")));
    co_return accepted;
}

// Runs two seconds after the connection is up, so the cap can be shaped from the size actually
// captured, and logs the encoded result three seconds after that. The raw pointer serves to
// recognise the connection: if the leg was closed or rebuilt meanwhile, the addresses differ and
// the step is dropped.
void ScreenShareService::scheduleCapEnforcement(RTCPeerConnectionNative* pc) {
    QPointer<ScreenShareService> self(this);
    QTimer::singleShot(2000, this, [self, pc] {
        if (!self || self->_pc.get() != pc) return;
        // The service and connection are passed as parameters, not captured: parameters are kept
        // in the coroutine's own frame, while captures would end with this temporary lambda at its
        // first suspension.
        startDetached(
            [](QPointer<ScreenShareService> s, RTCPeerConnectionNative* p) -> QCoro::Task<void> {
                co_await s->reapplyResolutionCap(p);
                if (!s) co_return;
                QTimer::singleShot(3000, s.data(), [s, p] {
                    if (s && s->_pc.get() == p) startDetached(s->logEncodedResolution(p), kLog());
                });
            }(self, pc),
            kLog());
    });
}

// Measures the capture, applies the stored cap against it, then reads the sender's parameters back
// for the log. The result tells whether the sender accepted the parameters. Exceptions are logged
// and become false, so callers need no handler of their own.
QCoro::Task<bool> ScreenShareService::reapplyResolutionCap(RTCPeerConnectionNative* pc) {
    QPointer<ScreenShareService> self(this);
    try {
        const auto stats = co_await pc->getStats();
        if (!self || _pc.get() != pc) co_return false;
        std::optional<int> w, h;
        for (const auto& entry : stats) {
            if (entry.type != QLatin1String("media-source") || kindOf(entry.values) != QLatin1String("video"))
                continue;
            if (entry.values.contains(QStringLiteral("width")))
                w = int(entry.values.value(QStringLiteral("width")).toDouble());
            if (entry.values.contains(QStringLiteral("height")))
                h = int(entry.values.value(QStringLiteral("height")).toDouble());
            break;
        }
        say(QStringLiteral("Post-connect cap re-apply: capture=%1x%2 cap=%3x%4@%5fps")
                .arg(orNull(w), orNull(h), orNull(_capWidth), orNull(_capHeight), orNull(_capFps)));
        // With no complete cap stored, as after a close, there is nothing to apply.
        if (!_capWidth || !_capHeight || !_capFps) co_return false;
        std::optional<QSize> capture;
        // A size is passed on only when both sides are known; otherwise the cap falls back to the
        // track's settings.
        if (w && h) capture = QSize(*w, *h);
        const bool applied = co_await applyResolutionCap(*_capWidth, *_capHeight, *_capFps, capture);
        if (!self || !_pc) co_return applied;
        const auto senders = co_await _pc->getSenders();
        if (!self) co_return applied;
        QStringList parts;
        // Reads back from the first sender with a video track, the same choice the cap itself
        // makes, so the logged values belong to the sender that was changed.
        for (const auto& s : senders) {
            if (!s->track() || s->track()->kind() != QLatin1String("video")) continue;
            for (const auto& e : s->parameters().encodings)
                parts << QStringLiteral("scale=%1 maxBr=%2 minBr=%3 maxFps=%4")
                             .arg(e.scaleResolutionDownBy.value_or(1.0))
                             .arg(e.maxBitrate.value_or(0))
                             .arg(e.minBitrate.value_or(0))
                             .arg(e.maxFramerate.value_or(0));
            break;
        }
        say(QStringLiteral("Sender params readback: ") +
            (parts.isEmpty() ? QStringLiteral("NO ENCODINGS") : parts.join(QStringLiteral(" | "))));
        co_return applied;
    } catch (const std::exception& e) {
        if (self) say(QStringLiteral("Post-connect cap re-apply failed: ") + what(e));
        co_return false;
    }
}

// Compares what the encoder really produces with the stored cap, for the log only; nothing is
// corrected here. A simulcast share has one outbound entry per layer, so the layers are gathered
// and the largest one is judged.
QCoro::Task<void> ScreenShareService::logEncodedResolution(RTCPeerConnectionNative* pc) {
    QPointer<ScreenShareService> self(this);
    try {
        const auto stats = co_await pc->getStats();
        if (!self) co_return;
        QStringList layers;
        std::optional<QString> limit;
        int topW = -1, topH = -1, topLong = -1;
        bool anyFrames = false;
        for (const auto& entry : stats) {
            if (entry.type != QLatin1String("outbound-rtp") || kindOf(entry.values) != QLatin1String("video"))
                continue;
            const QVariantMap& v = entry.values;
            const bool hasW = v.contains(QStringLiteral("frameWidth"));
            const bool hasH = v.contains(QStringLiteral("frameHeight"));
            const int fw = v.value(QStringLiteral("frameWidth")).toInt();
            const int fh = v.value(QStringLiteral("frameHeight")).toInt();
            layers << QStringLiteral("%1:%2x%3@%4fps")
                          .arg(v.value(QStringLiteral("rid"), QStringLiteral("-")).toString(),
                               hasW ? QString::number(fw) : QStringLiteral("?"),
                               hasH ? QString::number(fh) : QStringLiteral("?"),
                               v.contains(QStringLiteral("framesPerSecond"))
                                   ? v.value(QStringLiteral("framesPerSecond")).toString()
                                   : QStringLiteral("?"));
            // The first layer that gives a limitation reason supplies the one in the log line.
            if (!limit && v.contains(QStringLiteral("qualityLimitationReason")))
                limit = v.value(QStringLiteral("qualityLimitationReason")).toString();
            if (hasW && hasH) {
                anyFrames = true;
                // Layers are ranked by their longer side, so portrait and landscape pictures are
                // measured alike. A layer without both sides is listed but cannot become the top.
                if (std::max(fw, fh) > topLong) {
                    topLong = std::max(fw, fh);
                    topW = fw;
                    topH = fh;
                }
            }
        }
        if (layers.isEmpty()) {
            say(QStringLiteral("Encoded output: no outbound-rtp video stats"));
            co_return;
        }
        QString verdict;
        // Long sides are compared with a margin of 5 percent plus 16 pixels, because scaling and
        // encoder alignment need not hit the cap exactly. A 1920x1080 cap allows up to 2032: 1920
        // counts as applied, 2560 does not. A missing cap also reads as not applied once frames
        // exist.
        if (!anyFrames)
            verdict = QStringLiteral("no frames encoded yet");
        else if (!_capWidth || !_capHeight || topLong > 1.05 * std::max(*_capWidth, *_capHeight) + 16)
            verdict = QStringLiteral("CAP NOT APPLIED");
        else
            verdict = QStringLiteral("CAP APPLIED");
        say(QStringLiteral("Encoded output: %1 layer(s) [%2] top=%3 limit=%4 cap=%5x%6 -> %7")
                .arg(layers.size())
                .arg(layers.join(QStringLiteral(", ")),
                     anyFrames ? QStringLiteral("%1x%2").arg(topW).arg(topH) : QStringLiteral("?"),
                     limit.value_or(QStringLiteral("null")), orNull(_capWidth), orNull(_capHeight), verdict));
    } catch (const std::exception& e) {
        if (self) say(QStringLiteral("Encoded resolution check failed: ") + what(e));
    }
}

QCoro::Task<bool> ScreenShareService::updateResolutionCap(int width, int height) {
    // The frame rate comes from the first applied cap. Without it this leg has not set up an
    // outgoing picture, or was closed, and there is no cap to change.
    if (!_capFps) co_return false;
    // Repeating the stored size succeeds at once and spares a round of stats and sender calls.
    if (_capWidth == width && _capHeight == height) co_return true;
    _capWidth = width;
    _capHeight = height;
    if (!_pc) co_return false;
    say(QStringLiteral("Viewer-driven cap update -> %1x%2").arg(width).arg(height));
    QPointer<ScreenShareService> self(this);
    // The new size is already stored, so the re-apply picks it up together with the unchanged
    // frame rate. A false result is returned to the caller, which has to decide on renegotiation.
    const bool ok = co_await reapplyResolutionCap(_pc.get());
    if (self && !ok) say(QStringLiteral("Live cap update rejected — renegotiation needed"));
    co_return ok;
}

}  // namespace tarvex
