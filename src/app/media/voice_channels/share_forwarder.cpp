/*
 * Takes tracks from an ingest connection and adds them to outgoing connections, driven by signals
 * that come in through handle(). An accepted ingest offer becomes a Leg in its Stream. The first
 * video track of that leg makes it the source, and the viewers in waiting and the node's own feed
 * are then offered its tracks. Negotiation runs in detached coroutines, so a stream, a leg or the
 * forwarder itself may go at any co_await. For that reason legs carry serials, and the coroutines
 * look the state up again in the maps after waiting. A timer ends a stream that has no connected
 * ingest.
 */
#include "app/media/voice_channels/share_forwarder.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

#include "app/detached_task.h"
#include "app/media/screen_share/screen_share_service.h"
#include "app/models/qt_text.h"
#include "binding/media_stream_track_native.h"
#include "binding/rtc_factory_native.h"
#include "binding/rtc_peer_connection_native.h"
#include "binding/rtc_states.h"
#include "tarvex/log_area.h"

namespace tarvex {

using media::MediaStreamTrackPtr;
using media::RTCPeerConnectionNative;
using media::RTCSessionDescription;

namespace {

QString fwdLine(const QString& text) {
    return logs::fwd(text);
}

// "fwd_error": {origin, code}
struct FwdErrorOut {
    SignalOrigin origin;
    QString code;
    static constexpr auto fields() {
        return std::tuple{signal::field("origin", &FwdErrorOut::origin),
                          signal::field("code", &FwdErrorOut::code)};
    }
};

// "fwd_ingest_answer": {sdp}
struct FwdIngestAnswerOut {
    // Used both ways: acceptIngest writes it to answer an ingest, and handle reads it when a
    // feed's target answers.
    QString sdp;
    static constexpr auto fields() { return std::tuple{signal::field("sdp", &FwdIngestAnswerOut::sdp)}; }
};

}  // namespace

// One peer connection in any of three roles: an ingest, an egress to a viewer, or a feed to
// another forwarder. The owner is a map entry or a Feed until the leg is moved into closeLeg.
struct ShareForwarder::Leg {
    std::unique_ptr<RTCPeerConnectionNative> pc;
    // Identifies the leg across co_awaits and in callbacks, where the map entry may already hold a
    // successor under the same name.
    quint64 serial = 0;
    QList<MediaStreamTrackPtr> tracks;  // an ingest's remote tracks, as they arrived
    bool answered = false;              // an offered leg: its answer was set
    bool connected = false;             // an ingest: its connection is up
    // Counts from 1, which leaves 0 free to mean "no leg yet" in Stream::sourceLeg. The counter is
    // a plain integer, so legs must be made on one thread.
    static quint64 nextSerial() {
        static quint64 last = 0;
        return ++last;
    }
};

struct ShareForwarder::Stream {
    SignalOrigin origin;  // "peer" is the registering device
    QStringList allowed;
    // Empty when the sharer named no feeder.
    QString feeder;
    // Ingests by sender (the origin, the feeder): the one whose media came last is served.
    std::map<QString, std::unique_ptr<Leg>> ingests;
    QString source;  // the sender of the ingest served, empty before any media
    // Serial of the leg whose video came last, 0 before any. It outlives that leg, so the next leg
    // to bring video is still recognised as a switch.
    quint64 sourceLeg = 0;
    // By viewer. A leg without a pc is a slot reserved by serve while its offer is being made.
    std::map<QString, std::unique_ptr<Leg>> egress;
    QStringList waiting;  // attached before any ingest's media
    // Set once for the life of the stream, so a second video track or a new ingest leg does not
    // announce the feed again.
    bool feedUpSent = false;
    std::unique_ptr<QTimer> stale;  // running while no ingest is connected
    // Null when no source is set, when its ingest is gone, or when a replacement leg from the same
    // sender has no tracks yet.
    const Leg* served() const {
        const auto it = ingests.find(source);
        return it == ingests.end() || it->second->tracks.isEmpty() ? nullptr : it->second.get();
    }
};

// This node's sending of a stream into another forwarder. It may exist before the stream has
// media; the leg is then null and ingestMediaArrived starts it.
struct ShareForwarder::Feed {
    SignalOrigin origin;
    QString target;
    std::unique_ptr<Leg> leg;
    // True while startFeed awaits its offer. The leg is null during that time, so a null leg alone
    // does not mean that nothing is under way.
    bool starting = false;
};

ShareForwarder::ShareForwarder(QObject* parent) : QObject(parent) {
    // Not a coroutine itself: the configuration is read before the connection is asked for.
    makeConnection = [this]() -> QCoro::Task<std::unique_ptr<RTCPeerConnectionNative>> {
        QVariantMap configuration;
        // Read for each new connection, so a configuration set later applies to the legs made
        // after it.
        if (legIceConfiguration) configuration = legIceConfiguration();
        // An empty list is filled in when the key is absent; servers given by legIceConfiguration
        // stay as they are.
        if (!configuration.contains(QStringLiteral("iceServers")))
            configuration.insert(QStringLiteral("iceServers"), QVariantList());
        return media::createPeerConnection(std::move(configuration));
    };
}

ShareForwarder::~ShareForwarder() {
    // Legs still open are closed without waiting; nobody is told any more.
    send = nullptr;
    // The empty name matches all streams and feeds. With send cleared first, forget skips its
    // farewell messages and just closes the legs.
    forget(QString());
}

// Streams and feeds share this key, which lets dropStream and ingestMediaArrived find the feed of
// a stream directly. The peer must be filled in first, because an empty one gives a different key.
QString ShareForwarder::keyOf(const SignalOrigin& origin) {
    return origin.peer + QLatin1Char('/') + origin.kindOrScreen() + QLatin1Char('/') + origin.stream;
}

ShareForwarder::Stream* ShareForwarder::streamOf(const SignalOrigin& origin) {
    const auto it = _streams.find(keyOf(origin));
    return it == _streams.end() ? nullptr : it->second.get();
}

// Lists the map's keys, so it is sorted by viewer and includes slots whose offer is still being
// made.
QStringList ShareForwarder::servedViewers(const SignalOrigin& origin) const {
    const auto it = _streams.find(keyOf(origin));
    QStringList out;
    if (it != _streams.end())
        for (const auto& [viewer, leg] : it->second->egress) out << viewer;
    return out;
}

bool ShareForwarder::hasIngestMedia(const SignalOrigin& origin) const {
    const auto it = _streams.find(keyOf(origin));
    return it != _streams.end() && it->second->served();
}

void ShareForwarder::say(const QString& line) const {
    if (log)
        log(fwdLine(line));
    else
        logs::vc.info() << fwdLine(line);
}

// The log line is written even when send is unset; the reason text stays local and the other side
// gets just the code.
void ShareForwarder::refuse(const QString& to, const SignalOrigin& origin, const QString& code,
                            const QString& why) {
    say(QStringLiteral("Refused %1 (%2): %3").arg(to, code, why));
    if (send) send(to, QStringLiteral("fwd_error"), signal::write(FwdErrorOut{origin, code}));
}

// The sender's identity is `from`; an origin inside the payload is a claim that is checked against
// it. Branches that need to wait start a detached coroutine, so a true result means the signal was
// taken, not that the negotiation succeeded.
bool ShareForwarder::handle(const QString& from, const QString& type, const QString& payload) {
    if (from.isEmpty()) return false;
    try {
        if (type == QLatin1String("fwd_stream_register")) {
            registerStream(from, signal::read<FwdStreamRegisterSignal>(payload));
        } else if (type == QLatin1String("fwd_stream_unregister")) {
            auto o = signal::read<ForwarderAttachSignal>(payload);
            // A sharer may leave its own name out of the origin. It has to be filled in before
            // streamOf, since the peer is part of the key.
            if (o.origin.peer.isEmpty()) o.origin.peer = from;
            if (o.origin.peer != from || !streamOf(o.origin)) {
                say(QStringLiteral("Dropped %1 from %2: not its registered stream").arg(type, from));
            } else {
                say(QStringLiteral("Stream of %1 unregistered").arg(from));
                dropStream(keyOf(o.origin));
            }
        } else if (type == QLatin1String("fwd_stream_auth")) {
            auto o = signal::read<FwdStreamAuthSignal>(payload);
            if (o.origin.peer.isEmpty()) o.origin.peer = from;
            Stream* s = streamOf(o.origin);
            if (o.origin.peer != from || !s) {
                say(QStringLiteral("Dropped %1 from %2: not its registered stream").arg(type, from));
            } else {
                // Names beyond the limit of 16 are skipped without a reply. Removals run after
                // additions, so a name in both lists ends up removed.
                for (const QString& v : o.add)
                    if (!s->allowed.contains(v) && s->allowed.size() < kMaxViewers) s->allowed << v;
                for (const QString& v : o.remove) {
                    s->allowed.removeAll(v);
                    // Taking the name off the list would not stop a leg that is already up, so the
                    // leg is closed here too.
                    closeEgress(*s, v);
                }
            }
        } else if (type == QLatin1String("fwd_ingest_offer")) {
            auto o = signal::read<FwdIngestOfferSignal>(payload);
            if (o.origin.peer.isEmpty()) o.origin.peer = from;
            Stream* s = streamOf(o.origin);
            // The unknown stream is ruled out first because the next check reads s->feeder.
            if (!s)
                refuse(from, o.origin, QStringLiteral("unknown_stream"),
                       QStringLiteral("an ingest before its registration"));
            else if (from != o.origin.peer && from != s->feeder)
                refuse(from, o.origin, QStringLiteral("not_allowed"),
                       QStringLiteral("an ingest from neither the origin nor its feeder"));
            else if (o.sdp.isEmpty())
                refuse(from, o.origin, QStringLiteral("bad_offer"),
                       QStringLiteral("an ingest without a description"));
            else
                startDetached(acceptIngest(keyOf(o.origin), from, o.sdp),
                              fwdLine(QStringLiteral("ingest failed: ")));
        } else if (type == QLatin1String("fwd_ingest_answer")) {
            // The answer to a feed of this node, else to the share holder's own ingest.
            for (auto& [key, feed] : _feeds) {
                // The answer carries no origin, so it is matched by sender: the first feed to that
                // target with an unanswered offer takes it. With two such feeds, the first in key
                // order gets the first answer.
                if (feed->target != from || !feed->leg || feed->leg->answered) continue;
                const QString sdp = signal::read<FwdIngestAnswerOut>(payload).sdp;
                // Set before the description is applied, so a repeated answer arriving meanwhile
                // is not applied to the same leg.
                feed->leg->answered = true;
                startDetached(
                    feed->leg->pc->setRemoteDescription(RTCSessionDescription{sdp, QStringLiteral("answer")}),
                    fwdLine(QStringLiteral("feed answer failed: ")));
                return true;
            }
            // No feed waits for this answer, and the payload has not been parsed, so the share
            // holder gets it untouched.
            return false;
        } else if (type == QLatin1String("fwd_attach")) {
            const auto o = signal::read<ForwarderAttachSignal>(payload);
            Stream* s = streamOf(o.origin);
            if (!s)
                refuse(from, o.origin, QStringLiteral("unknown_stream"),
                       QStringLiteral("an attach to no registered stream"));
            else if (!s->allowed.contains(from))
                refuse(from, o.origin, QStringLiteral("not_allowed"),
                       QStringLiteral("a viewer the sharer did not allow"));
            else
                startDetached(serve(keyOf(o.origin), from), fwdLine(QStringLiteral("egress failed: ")));
        } else if (type == QLatin1String("fwd_detach")) {
            // A viewer can end just its own leg, as `from` is the name looked up. An unknown
            // stream is passed over without a refusal.
            if (Stream* s = streamOf(signal::read<ForwarderAttachSignal>(payload).origin))
                closeEgress(*s, from);
        } else if (type == QLatin1String("fwd_egress_answer")) {
            const auto o = signal::read<ForwarderEgressAnswerSignal>(payload);
            Stream* s = o.origin ? streamOf(*o.origin) : nullptr;
            Leg* leg = nullptr;
            if (s)
                if (const auto it = s->egress.find(from); it != s->egress.end() && it->second->pc)
                    leg = it->second.get();
            // The leg is null for an unknown stream, for a viewer without a leg, and for a slot
            // that has no connection yet. An answer counts once per offer; a later one is dropped.
            if (!leg || leg->answered || o.sdp.isEmpty()) {
                say(QStringLiteral("Dropped an egress answer from %1: no offer waits for it").arg(from));
                return true;
            }
            leg->answered = true;
            startDetached(
                leg->pc->setRemoteDescription(RTCSessionDescription{o.sdp, QStringLiteral("answer")}),
                fwdLine(QStringLiteral("egress answer failed: ")));
        } else if (type == QLatin1String("fwd_error")) {
            // A forwarder this node feeds refused the feed: the leg goes; the share holder reports it.
            const auto o = signal::read<ForwarderSignal>(payload);
            const auto it = o.origin ? _feeds.find(keyOf(*o.origin)) : _feeds.end();
            // The error counts against the feed when it comes from that feed's target. From
            // another sender it leaves the feed alone and is still passed on.
            if (it != _feeds.end() && it->second->target == from) {
                startDetached(closeLeg(std::move(it->second->leg)));
                _feeds.erase(it);
            }
            return false;
        } else {
            return false;
        }
    } catch (const signal::BadSignal& e) {
        // A payload that cannot be read still returns true, so it does not reach the share holder
        // either. Other exceptions are not caught here.
        say(QStringLiteral("Ignored %1 from %2: %3").arg(type, from, QString::fromUtf8(e.what())));
    }
    return true;
}

// Makes a stream or updates a known one. On a repeat the ingests and the legs of still allowed
// viewers stay up, while the allowed list and the feeder are replaced.
void ShareForwarder::registerStream(const QString& from, FwdStreamRegisterSignal o) {
    if (o.origin.peer.isEmpty()) o.origin.peer = from;
    if (o.origin.peer != from) {
        refuse(from, o.origin, QStringLiteral("not_allowed"),
               QStringLiteral("a registration of another member's stream"));
        return;
    }
    const QString key = keyOf(o.origin);
    auto it = _streams.find(key);
    if (it == _streams.end()) {
        // The limit applies to new keys alone: with 8 streams kept, a ninth is refused but one of
        // the 8 can still register again.
        if (int(_streams.size()) >= kMaxStreams) {
            refuse(from, o.origin, QStringLiteral("too_many_streams"),
                   QStringLiteral("no room for another stream"));
            return;
        }
        it = _streams.emplace(key, std::make_unique<Stream>()).first;
        it->second->origin = o.origin;
        say(QStringLiteral("Stream of %1 registered").arg(from));
        // The wait starts at registration, so a stream whose sharer never sends an offer ends as
        // well.
        armStale(key);
    }
    Stream& s = *it->second;
    s.allowed = o.allowedViewers.mid(0, kMaxViewers);
    s.feeder = o.feeder.value_or(QString());
    for (auto e = s.egress.begin(); e != s.egress.end();) {
        // The iterator moves on before closeEgress erases the entry. Erasing from a std::map
        // leaves the other iterators valid.
        const QString viewer = (e++)->first;
        if (!s.allowed.contains(viewer)) closeEgress(s, viewer);
    }
    s.waiting.erase(std::remove_if(s.waiting.begin(), s.waiting.end(),
                                   [&s](const QString& v) { return !s.allowed.contains(v); }),
                    s.waiting.end());
}

void ShareForwarder::dropStream(const QString& key) {
    const auto it = _streams.find(key);
    if (it == _streams.end()) return;
    // The stream leaves the map before its legs are closed. Coroutines and callbacks that look the
    // key up from then on find nothing and stop.
    std::unique_ptr<Stream> s = std::move(it->second);
    _streams.erase(it);
    for (auto& [viewer, leg] : s->egress) startDetached(closeLeg(std::move(leg)));
    for (auto& [sender, leg] : s->ingests) startDetached(closeLeg(std::move(leg)));
    // The feed of this stream has no source any more. It is erased along with it, so setFeed must
    // be called again if the stream comes back.
    if (const auto feed = _feeds.find(key); feed != _feeds.end()) {
        startDetached(closeLeg(std::move(feed->second->leg)));
        _feeds.erase(feed);
    }
}

// Takes the viewer out of both places it can be in, the waiting list and the egress map. Does
// nothing for an unknown viewer; serve relies on that to clear the way for a new leg.
void ShareForwarder::closeEgress(Stream& stream, const QString& viewer) {
    stream.waiting.removeAll(viewer);
    const auto it = stream.egress.find(viewer);
    if (it == stream.egress.end()) return;
    std::unique_ptr<Leg> leg = std::move(it->second);
    stream.egress.erase(it);
    say(QStringLiteral("Stopped serving %1").arg(viewer));
    startDetached(closeLeg(std::move(leg)));
}

// Owns the leg until the connection is down. It is static and touches no member, so it can finish
// after the forwarder is gone. A null leg or a bare slot is fine.
QCoro::Task<void> ShareForwarder::closeLeg(std::unique_ptr<Leg> leg) {
    if (!leg || !leg->pc) co_return;
    // The handlers are cleared first, so closing does not report a state change or a late track
    // for a leg that is no longer kept.
    leg->pc->onTrack = nullptr;
    leg->pc->onConnectionState = nullptr;
    try {
        co_await leg->pc->close();
        co_await leg->pc->dispose();
    } catch (const std::exception&) {
        // gone with the engine
    }
}

// The arguments are taken by value because the coroutine outlives the caller's strings. The leg
// enters the map before the offer is applied, as onTrack finds its leg there.
QCoro::Task<void> ShareForwarder::acceptIngest(QString key, QString from, QString offer) {
    QPointer<ShareForwarder> self(this);
    auto leg = std::make_unique<Leg>();
    leg->serial = Leg::nextSerial();
    const quint64 serial = leg->serial;
    leg->pc = co_await makeConnection();
    // self is tested first: when the forwarder is gone, _streams must not be touched.
    if (!self || !_streams.count(key)) co_return;
    RTCPeerConnectionNative* pc = leg->pc.get();
    pc->onConnectionState = [self, key, serial](media::RTCPeerConnectionState state) {
        using State = media::RTCPeerConnectionState;
        // New and Connecting change nothing. Of the other states Connected counts as up, and the
        // rest, Disconnected included, as down.
        if (!self || state == State::New || state == State::Connecting) return;
        self->ingestStateChanged(key, serial, state == State::Connected);
    };
    pc->onTrack = [self, key, serial](const media::RTCTrackEvent& event) {
        if (!self || !event.track) return;
        // Looks the leg up by serial instead of holding a pointer, so a track of a replaced leg
        // finds no match and is ignored.
        const auto it = self->_streams.find(key);
        if (it == self->_streams.end()) return;
        for (auto& [sender, ingest] : it->second->ingests) {
            if (ingest->serial != serial) continue;
            ingest->tracks << event.track;
            // Served once its picture comes (a share's sound alone is no share).
            if (event.track->kind() == QLatin1String("video")) self->ingestMediaArrived(key, serial);
        }
    };
    Stream& s = *_streams.at(key);
    // Replaces the leg of this sender alone; the origin's and the feeder's ingests may stand side
    // by side.
    if (auto old = s.ingests.find(from); old != s.ingests.end())
        startDetached(closeLeg(std::move(old->second)));
    s.ingests[from] = std::move(leg);
    // The replaced leg may have been the connected one, in which case no wait is running and one
    // has to start for the new leg.
    armStale(key);
    // A later offer from the same sender, or the stream's end, takes this leg's place meanwhile.
    const auto current = [self, key, from, serial] {
        if (!self || !self->_streams.count(key)) return false;
        const auto& ingests = self->_streams.at(key)->ingests;
        const auto it = ingests.find(from);
        return it != ingests.end() && it->second->serial == serial;
    };
    // Named, not a temporary in the co_await: GCC 12 may destroy those twice.
    const RTCSessionDescription remote{offer, QStringLiteral("offer")};
    // From here the map owns the connection and pc is a bare pointer. Each await may let it go,
    // hence the current() check before the next use.
    co_await pc->setRemoteDescription(remote);
    if (!current()) co_return;
    const RTCSessionDescription answer = co_await pc->createAnswer();
    if (!current()) co_return;
    co_await pc->setLocalDescription(answer);
    if (!current()) co_return;
    const std::function<bool()> stillCurrent = current;
    // Waits for the description with its candidates. When none comes back, the answer as created
    // is sent instead.
    const auto sdp = co_await gatheredLocalDescription(pc, stillCurrent);
    if (!current()) co_return;
    say(QStringLiteral("Ingest of %1 from %2 answered").arg(key.section(QLatin1Char('/'), 0, 0), from));
    if (send)
        send(from, QStringLiteral("fwd_ingest_answer"),
             signal::write(FwdIngestAnswerOut{sdp.value_or(answer.sdp)}));
}

// The state is stored on the leg with this serial, then all ingests count: one connected leg is
// enough to stop the wait.
void ShareForwarder::ingestStateChanged(const QString& key, quint64 serial, bool connected) {
    const auto it = _streams.find(key);
    if (it == _streams.end()) return;
    Stream& s = *it->second;
    bool any = false;
    for (auto& [sender, leg] : s.ingests) {
        if (leg->serial == serial) leg->connected = connected;
        any = any || leg->connected;
    }
    if (any)
        s.stale.reset();
    else
        armStale(key);
}

// The key must be in _streams, as at() throws otherwise.
void ShareForwarder::armStale(const QString& key) {
    Stream& s = *_streams.at(key);
    // A running wait is not extended. If the ingest drops at 0 s and a new offer comes at 50 s,
    // that one must be connected by 60 s with the default of 60000 ms.
    if (s.stale) return;
    for (const auto& [sender, leg] : s.ingests)
        if (leg->connected) return;
    s.stale = std::make_unique<QTimer>();
    s.stale->setSingleShot(true);
    connect(s.stale.get(), &QTimer::timeout, this, [this, key] {
        const auto it = _streams.find(key);
        if (it == _streams.end()) return;
        // The timer goes once this signal is done; the stream may go now.
        it->second->stale.release()->deleteLater();
        // The connections are checked again when the time is up, and the stream stays if one is
        // connected after all.
        const Stream& stream = *it->second;
        for (const auto& [sender, leg] : stream.ingests)
            if (leg->connected) return;
        say(QStringLiteral("Stream of %1 ended: no ingest for %2 s")
                .arg(stream.origin.peer)
                .arg(staleIngestMs / 1000));
        // Collected and told before dropStream, which destroys both lists.
        QStringList told = stream.waiting;
        for (const auto& [viewer, leg] : stream.egress) told << viewer;
        told.removeDuplicates();
        if (send)
            for (const QString& to : told)
                send(to, QStringLiteral("fwd_error"),
                     signal::write(FwdErrorOut{stream.origin, QStringLiteral("ingest_gone")}));
        dropStream(key);
    });
    s.stale->start(staleIngestMs);
}

// Called for each video track of an ingest. With sourceLeg 0, leg 7 is the first source and no
// switch. Leg 9 arriving later is a switch, so the viewers already served get new offers. A second
// video track on leg 9 is not.
void ShareForwarder::ingestMediaArrived(const QString& key, quint64 serial) {
    Stream& s = *_streams.at(key);
    QString sender;
    for (const auto& [from, leg] : s.ingests)
        if (leg->serial == serial) sender = from;
    // Another ingest, or a new leg of the same sender: the egress legs carried the old one's tracks.
    const bool switched = s.sourceLeg != 0 && s.sourceLeg != serial;
    s.source = sender;
    s.sourceLeg = serial;
    say(QStringLiteral("Ingest media of %1 arrived from %2").arg(s.origin.peer, sender));
    if (sender == s.feeder && !s.feeder.isEmpty() && !s.feedUpSent && send) {
        s.feedUpSent = true;
        send(sender, QStringLiteral("fwd_feed_up"), signal::write(ForwarderAttachSignal{s.origin}));
    }
    // The viewers that waited, and those served from another ingest, get the new copy.
    QStringList viewers = s.waiting;
    // Cleared before serve runs, which may put a viewer back on the list. The names are gathered
    // first because serve also changes the egress map.
    s.waiting.clear();
    if (switched)
        for (const auto& [viewer, leg] : s.egress)
            if (!viewers.contains(viewer)) viewers << viewer;
    for (const QString& viewer : viewers)
        startDetached(serve(key, viewer), fwdLine(QStringLiteral("egress failed: ")));
    // A feed that already has a leg is left alone unless the source changed, since its leg carries
    // the old tracks.
    if (const auto feed = _feeds.find(key); feed != _feeds.end() && (switched || !feed->second->leg))
        startDetached(startFeed(key), fwdLine(QStringLiteral("feed failed: ")));
}

// Builds a sending connection with the served tracks and writes its description to *sdp. The
// caller must have checked served() and must keep sdp alive until this finishes. Returns null when
// the forwarder went away meanwhile.
QCoro::Task<std::unique_ptr<ShareForwarder::Leg>> ShareForwarder::offerLeg(const Stream& stream,
                                                                           QString* sdp) {
    QPointer<ShareForwarder> self(this);
    // Copied, like the stream id below, before the first co_await; `stream` is not used after it
    // because it may be destroyed by then.
    const QList<MediaStreamTrackPtr> tracks = stream.served()->tracks;
    // For a peer ending in "12345678" and a stream "s1" this gives "fwd-12345678s1".
    const QString streamId = QStringLiteral("fwd-") + stream.origin.peer.right(8) + stream.origin.stream;
    auto leg = std::make_unique<Leg>();
    leg->serial = Leg::nextSerial();
    leg->pc = co_await makeConnection();
    if (!self) co_return std::unique_ptr<Leg>();
    const auto out = std::make_shared<media::MediaStreamNative>(streamId, QStringLiteral("local"));
    for (const MediaStreamTrackPtr& track : tracks) {
        co_await leg->pc->addTrack(track, out, track->kind() == QLatin1String("audio"));
        if (!self) co_return std::unique_ptr<Leg>();
    }
    const RTCSessionDescription offer = co_await leg->pc->createOffer();
    if (!self) co_return std::unique_ptr<Leg>();
    co_await leg->pc->setLocalDescription(offer);
    if (!self) co_return std::unique_ptr<Leg>();
    const std::function<bool()> alive = [self] { return bool(self); };
    const auto gathered = co_await gatheredLocalDescription(leg->pc.get(), alive);
    if (!self) co_return std::unique_ptr<Leg>();
    *sdp = gathered.value_or(offer.sdp);
    co_return leg;
}

// Puts the viewer on the waiting list or makes it a fresh leg. An existing leg is replaced, not
// renegotiated, which is how viewers move to a new source.
QCoro::Task<void> ShareForwarder::serve(QString key, QString viewer) {
    QPointer<ShareForwarder> self(this);
    Stream* s = _streams.count(key) ? _streams.at(key).get() : nullptr;
    // Checked again because ingestMediaArrived also calls this, for viewers taken from its lists.
    if (!s || !s->allowed.contains(viewer)) co_return;
    if (!s->served()) {
        if (!s->waiting.contains(viewer)) s->waiting << viewer;
        say(QStringLiteral("%1 waits for the ingest's media").arg(viewer));
        co_return;
    }
    closeEgress(*s, viewer);
    // The slot is taken at once, so a second attach while this one is made replaces it.
    const quint64 serial = Leg::nextSerial();
    s->egress[viewer] = std::make_unique<Leg>();
    s->egress[viewer]->serial = serial;
    QString sdp;
    std::unique_ptr<Leg> leg = co_await offerLeg(*s, &sdp);
    if (!self) co_return;
    // The stream may have been dropped during the wait, so the old pointer is not used again.
    s = _streams.count(key) ? _streams.at(key).get() : nullptr;
    const auto slot = s ? s->egress.find(viewer) : decltype(s->egress.end()){};
    // The null checks come before the comparison with end(), which would read through s. A missing
    // slot means the viewer left; another serial means a newer attach took it. Either way this leg
    // is closed and no offer is sent.
    if (!leg || !s || slot == s->egress.end() || slot->second->serial != serial) {
        startDetached(closeLeg(std::move(leg)));
        co_return;
    }
    // offerLeg gave the leg a number of its own; the slot's number is put back so the entry keeps
    // its identity.
    leg->serial = serial;
    slot->second = std::move(leg);
    say(QStringLiteral("Offering %1 the stream of %2").arg(viewer, s->origin.peer));
    // The egress offer has the same fields as an ingest offer, so it uses the same struct; the
    // signal type tells them apart.
    if (send)
        send(viewer, QStringLiteral("fwd_egress_offer"), signal::write(FwdIngestOfferSignal{s->origin, sdp}));
}

// An existing feed is always ended first, even for the same target, so a repeated call negotiates
// anew. An inactive feed or an empty target stops there.
void ShareForwarder::setFeed(const SignalOrigin& origin, const QString& target, bool active) {
    const QString key = keyOf(origin);
    if (const auto it = _feeds.find(key); it != _feeds.end()) {
        startDetached(closeLeg(std::move(it->second->leg)));
        _feeds.erase(it);
    }
    if (!active || target.isEmpty()) return;
    auto feed = std::make_unique<Feed>();
    feed->origin = origin;
    feed->target = target;
    _feeds[key] = std::move(feed);
    say(QStringLiteral("Feeding the stream of %1 into %2").arg(origin.peer, target));
    // Without media yet the entry just waits in _feeds, and ingestMediaArrived starts it.
    if (Stream* s = streamOf(origin); s && s->served())
        startDetached(startFeed(key), fwdLine(QStringLiteral("feed failed: ")));
}

QCoro::Task<void> ShareForwarder::startFeed(QString key) {
    QPointer<ShareForwarder> self(this);
    const auto it = _feeds.find(key);
    Stream* s = _streams.count(key) ? _streams.at(key).get() : nullptr;
    if (it == _feeds.end() || !s || !s->served() || it->second->starting) co_return;
    Feed* feed = it->second.get();
    feed->starting = true;
    // The old leg is closed before the new offer is made. closeLeg accepts null, which is the case
    // on the first start.
    startDetached(closeLeg(std::move(feed->leg)));
    QString sdp;
    std::unique_ptr<Leg> leg = co_await offerLeg(*s, &sdp);
    if (!self) co_return;
    const auto now = _feeds.find(key);
    // setFeed may have ended or replaced the feed during the wait, so the entry is looked up and
    // compared before `feed` is used again.
    if (!leg || now == _feeds.end() || now->second.get() != feed) {
        startDetached(closeLeg(std::move(leg)));
        co_return;
    }
    feed->starting = false;
    feed->leg = std::move(leg);
    if (send)
        send(feed->target, QStringLiteral("fwd_ingest_offer"),
             signal::write(FwdIngestOfferSignal{feed->origin, sdp}));
}

void ShareForwarder::forget(const QString& peer) {
    // This node stops forwarding (it leaves the channel): the sharers and the viewers hear it at
    // once instead of finding their legs dead, and go back to direct legs.
    if (peer.isEmpty() && send) {
        // The messages go out while the streams still exist, as the names come from them. A name
        // that is both sharer and viewer of a stream is told once for it.
        for (const auto& [key, s] : _streams) {
            QStringList told{s->origin.peer};
            for (const auto& [viewer, leg] : s->egress) told << viewer;
            told << s->waiting;
            told.removeDuplicates();
            for (const QString& to : told)
                send(to, QStringLiteral("fwd_error"),
                     signal::write(FwdErrorOut{s->origin, QStringLiteral("forwarder_gone")}));
        }
    }
    // Keys are collected and dropped after the loop, because dropStream erases from the map being
    // walked.
    QStringList gone;
    for (auto& [key, s] : _streams) {
        if (peer.isEmpty() || s->origin.peer == peer) {
            gone << key;
            continue;
        }
        closeEgress(*s, peer);
        if (const auto in = s->ingests.find(peer); in != s->ingests.end()) {
            startDetached(closeLeg(std::move(in->second)));
            s->ingests.erase(in);
            // sourceLeg is kept on purpose of the next arrival: video from another ingest then
            // counts as a switch, and the open egress legs are offered its tracks.
            if (s->source == peer) s->source.clear();
            // The member may have held the one connected ingest, so the wait for a new one starts
            // here unless it already runs.
            armStale(key);
        }
    }
    for (const QString& key : gone) dropStream(key);
    // Feeds may exist without a stream, so dropping the streams does not reach all of them. Those
    // into the member or of its shares end here.
    for (auto it = _feeds.begin(); it != _feeds.end();) {
        if (peer.isEmpty() || it->second->target == peer || it->second->origin.peer == peer) {
            startDetached(closeLeg(std::move(it->second->leg)));
            it = _feeds.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace tarvex
