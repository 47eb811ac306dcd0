/*
 * Keeps one table of capture sources in step with the engine. A full listing clears the table and
 * refills it from the engine's answer, while events from the shared channel add, remove or alter
 * entries in between. Both paths insert through enter(), which holds the table to one entry per
 * id; they differ in which object wins when the id is already there.
 */
#include "binding/desktop_capturer_native.h"

#include "binding/engine_error.h"
#include "binding/media_engine_event_channel.h"
#include "binding/web_rtc.h"

#include <QDebug>

#include <stdexcept>

namespace tarvex::media {

namespace ev = engine_value;

namespace {
QVariantMap bothTypes() {
    return QVariantMap{
        {QStringLiteral("types"), QVariantList{QStringLiteral("screen"), QStringLiteral("window")}}};
}
}  // namespace

DesktopCapturerNative& DesktopCapturerNative::instance() {
    static DesktopCapturerNative* capturer = new DesktopCapturerNative();  // lives for the process
    return *capturer;
}

DesktopCapturerNative::DesktopCapturerNative() {
    // The handler captures `this`, which stays valid because instance() never deletes the object.
    _globalEvents =
        MediaEngineEventChannel::instance().subscribe([this](const QVariantMap& e) { handleEnvelope(e); });
}

QList<DesktopCapturerSourcePtr> DesktopCapturerNative::sources() const {
    return QList<DesktopCapturerSourcePtr>(_table.begin(), _table.end());
}

DesktopCapturerSourcePtr DesktopCapturerNative::find(const QString& id) const {
    for (const auto& s : _table) {
        if (s->id() == id) return s;
    }
    return nullptr;
}

// With `replace` the new object takes the old one's slot, so the order stays: [A, B] and a new A'
// give [A', B]. Without it the known object stays, and so do the pointers callers hold to it.
void DesktopCapturerNative::enter(DesktopCapturerSourcePtr source, bool replace) {
    for (auto& s : _table) {
        if (s->id() == source->id()) {
            if (replace) s = std::move(source);
            return;
        }
    }
    _table.push_back(std::move(source));
}

QCoro::Task<QList<DesktopCapturerSourcePtr>> DesktopCapturerNative::getSources() {
    // Cleared before the wait, so sources() is empty until events or the answer fill it. A source
    // added by an event during the wait is replaced by the listed one with the same id, not
    // doubled.
    _table.clear();
    const QVariantMap args = bothTypes();
    const QVariant answer = co_await WebRTC::invokeMethod(QStringLiteral("getDesktopSources"), args);
    // A null answer gets its own error; an answer of the wrong shape throws MalformedEngineValue
    // from the readers below, and sources entered before a malformed one stay in the table.
    if (ev::isNull(answer)) throw std::runtime_error("getDesktopSources return null, something wrong");
    // The capturer lives for the process, so `this` is still there after the wait.
    for (const QVariant& s :
         ev::list(ev::asMap(answer, QStringLiteral("getDesktopSources")), QStringLiteral("sources")))
        enter(DesktopCapturerSourceNative::fromMap(ev::asMap(s, QStringLiteral("sources"))), true);
    co_return sources();
}

// Returns just the engine's result flag and leaves the table to handleEnvelope().
QCoro::Task<bool> DesktopCapturerNative::updateSources() {
    const QVariantMap args = bothTypes();
    const QVariant answer = co_await WebRTC::invokeMethod(QStringLiteral("updateDesktopSources"), args);
    if (ev::isNull(answer)) throw std::runtime_error("updateSources return null, something wrong");
    co_return ev::boolean(ev::asMap(answer, QStringLiteral("updateDesktopSources")),
                          QStringLiteral("result"));
}

void DesktopCapturerNative::handleEnvelope(const QVariantMap& envelope) {
    QString name;
    QVariantMap e;
    if (!readEnvelope(envelope, name, e)) return;
    // Malformed events end here with a warning, so their exception does not travel back into the
    // channel that called the handler.
    try {
        if (name == QLatin1String("desktopSourceAdded")) {
            enter(DesktopCapturerSourceNative::fromMap(e), false);
        } else if (name == QLatin1String("desktopSourceRemoved")) {
            const QString id = ev::text(e, QStringLiteral("id"));
            std::erase_if(_table, [&](const DesktopCapturerSourcePtr& s) { return s->id() == id; });
        } else if (name == QLatin1String("desktopSourceThumbnailChanged")) {
            const auto source = find(ev::text(e, QStringLiteral("id")));
            if (!source) return;
            // The inner try covers the thumbnail alone: missing or non-byte data clears the old
            // picture, while a malformed id falls to the outer handler and changes nothing.
            try {
                source->setThumbnail(ev::bytes(e, QStringLiteral("thumbnail")));
            } catch (const MalformedEngineValue& error) {
                source->setThumbnail(std::nullopt);
                qDebug().noquote() << QStringLiteral("desktopSourceThumbnailChanged: ") +
                                          QString::fromUtf8(error.what());
            }
        } else if (name == QLatin1String("desktopSourceNameChanged")) {
            const auto source = find(ev::text(e, QStringLiteral("id")));
            if (source) source->setName(ev::text(e, QStringLiteral("name")));
        }
    } catch (const MalformedEngineValue& error) {
        qWarning().noquote() << QStringLiteral("desktop source event %1 dropped: %2")
                                    .arg(name, QString::fromUtf8(error.what()));
    }
}

}  // namespace tarvex::media
