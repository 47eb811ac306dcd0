#include "binding/native_logs_listener.h"

#include "binding/media_engine_event_channel.h"

namespace tarvex::media {

NativeLogsListener& NativeLogsListener::instance() {
    static NativeLogsListener* listener = new NativeLogsListener();  // lives for the process
    return *listener;
}

NativeLogsListener::NativeLogsListener() {
    _subscription = MediaEngineEventChannel::instance().subscribe([](const QVariantMap& envelope) {
        QString name;
        QVariantMap event;
        if (!readEnvelope(envelope, name, event)) return;
        // "onLogData" is recognised and dropped: native log lines stay out of the application.
        if (name == QLatin1String("onLogData")) return;
    });
}

}  // namespace tarvex::media
