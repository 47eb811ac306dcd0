#include "tarvex/media/engine/media_engine_host.h"

#include "tarvex/media/engine/engine_extensions.h"
#include "tarvex/media/engine/engine_objects.h"
#include "tarvex/log_area.h"

#include <QDebug>
#include <QMetaObject>
#include <QSet>

#include <gst/gst.h>

#include <coroutine>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tarvex::media {

std::vector<EngineExtension>& engineExtensions();
std::mutex& engineExtensionsMutex();

namespace {

std::mutex gHostsMutex;
QSet<const EngineChannels*> gAttachedChannels;

void initGStreamerOnce() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// The state of one call between the engine thread and the channels' thread; touched only on the
// channels' thread once the engine has posted its outcome there.
struct PendingAnswer {
    bool done = false;
    QVariant value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
};

// Holds a plain pointer: the coroutine frame owns the answer for as long as it waits.
struct AnswerAwaiter {
    PendingAnswer* pending;
    bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { pending->waiter = h; }
    QVariant await_resume() const {
        if (pending->error) std::rethrow_exception(pending->error);
        return pending->value;
    }
};

}  // namespace

// A thread running a GLib main context of its own; work items run one at a time, in order.
class EngineWorker {
  public:
    EngineWorker() {
        _context = g_main_context_new();
        _loop = g_main_loop_new(_context, FALSE);
        _thread = std::thread([this] {
            g_main_context_push_thread_default(_context);
            g_main_loop_run(_loop);
            // Run what was queued before the stop, so that no caller waits for ever.
            while (g_main_context_iteration(_context, FALSE)) {
            }
            g_main_context_pop_thread_default(_context);
        });
    }

    ~EngineWorker() {
        stop();
        g_main_loop_unref(_loop);
        g_main_context_unref(_context);
    }

    // Runs what is queued, then ends the thread; work posted from then on (a pipeline thread
    // still reporting while the engine shuts down) is dropped.
    void stop() {
        {
            std::lock_guard lock(_mutex);
            if (_stopped) return;
            _stopped = true;
            _queue.push_back([this] { g_main_loop_quit(_loop); });
        }
        g_main_context_invoke_full(_context, G_PRIORITY_DEFAULT, &EngineWorker::runOne, this, nullptr);
        _thread.join();
    }

    void post(std::function<void()> work) {
        {
            std::lock_guard lock(_mutex);
            if (_stopped) return;
            _queue.push_back(std::move(work));
        }
        g_main_context_invoke_full(_context, G_PRIORITY_DEFAULT, &EngineWorker::runOne, this, nullptr);
    }

  private:
    static gboolean runOne(gpointer self) {
        auto* worker = static_cast<EngineWorker*>(self);
        std::function<void()> work;
        {
            std::lock_guard lock(worker->_mutex);
            if (worker->_queue.empty()) return G_SOURCE_REMOVE;
            work = std::move(worker->_queue.front());
            worker->_queue.pop_front();
        }
        work();
        return G_SOURCE_REMOVE;
    }

    GMainContext* _context = nullptr;
    GMainLoop* _loop = nullptr;
    std::thread _thread;
    std::mutex _mutex;
    std::deque<std::function<void()>> _queue;
    bool _stopped = false;
};

MediaEngineHost::MediaEngineHost(EngineChannels& channels)
    : _channels(channels), _objects(std::make_unique<EngineObjects>()) {
    {
        std::lock_guard lock(gHostsMutex);
        if (gAttachedChannels.contains(&channels)) {
            throw std::logic_error("a media engine is already attached to these channels");
        }
        gAttachedChannels.insert(&channels);
    }
    initGStreamerOnce();
    registerEngineCoreMethods(_methods);
    registerPeerConnectionMethods(_methods);
    registerDataChannelMethods(_methods);
    registerRtpMethods(_methods);
    registerUserMediaMethods(_methods);
    {
        std::lock_guard lock(engineExtensionsMutex());
        for (const auto& extension : engineExtensions()) extension(*this);
    }
    _worker = std::make_unique<EngineWorker>();
    _channels.setMethodHandler([this](QString method, QVariant arguments) {
        return handle(std::move(method), std::move(arguments));
    });
}

MediaEngineHost::~MediaEngineHost() {
    _channels.setMethodHandler({});
    // End every object on the engine thread, after the calls still queued.
    _worker->post([this] { _objects->clear(); });
    // Stopped, not reset: a pipeline thread may still post to it until the host itself is gone.
    _worker->stop();
    std::lock_guard lock(gHostsMutex);
    gAttachedChannels.remove(&_channels);
}

void MediaEngineHost::postEvent(const QString& channelName, QVariantMap event) {
    _channels.postEvent(channelName, std::move(event));
}

bool MediaEngineHost::hasListeners(const QString& channelName) const {
    return _channels.listenerCount(channelName) > 0;
}

void MediaEngineHost::runOnEngineThread(std::function<void()> work) {
    _worker->post(std::move(work));
}

QCoro::Task<QVariant> MediaEngineHost::handle(QString method, QVariant arguments) {
    auto pending = std::make_shared<PendingAnswer>();
    EngineChannels* channels = &_channels;
    _worker->post([this, channels, pending, method, arguments] {
        EngineCall call(*this, method, arguments);
        QVariant value;
        std::exception_ptr error;
        try {
            auto handler = _methods.find(method);
            if (!handler) failNotSupported(QStringLiteral("not supported by this engine: ") + method);
            value = (*handler)(call);
        } catch (const EngineFailure&) {
            error = std::current_exception();
        } catch (const std::exception& e) {
            logs::media.warning() << method << "failed:" << e.what();
            error = std::make_exception_ptr(EngineFailure(kEngineErrorCode, QString::fromUtf8(e.what())));
        }
        // The answer goes through the same queue as the events, so it reaches the caller before
        // any event posted after it.
        QMetaObject::invokeMethod(
            channels,
            [pending, value = std::move(value), error] {
                pending->done = true;
                pending->value = value;
                pending->error = error;
                if (auto waiter = std::exchange(pending->waiter, {})) waiter.resume();
            },
            Qt::QueuedConnection);
        for (auto& work : call.takeAfterAnswer()) work();
    });
    // A named awaiter: GCC 12 may destroy a temporary in a co_await expression twice.
    AnswerAwaiter awaiter{pending.get()};
    QVariant answer = co_await awaiter;
    co_return answer;
}

// "initialize": the engine's options; answers null.
void registerEngineCoreMethods(MethodTable& table) {
    table.add(QStringLiteral("initialize"), [](EngineCall& call) -> QVariant {
        const QVariantMap options = call.optionalMap(QStringLiteral("options"));
        call.host().setOptions(call.host().options().merged(options));
        return {};
    });
}

}  // namespace tarvex::media
