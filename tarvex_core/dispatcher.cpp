/*
 * Turns a function number and argument bytes into a reply frame. The constructor enters a default
 * answer for each defined operation, and services then replace its run function through serve or
 * serveStream. A call finds the entry, lets an interceptor answer first, and turns exceptions into
 * error or panic frames. The entries have no lock, so services must be registered before other
 * threads make calls.
 */
#include "dispatcher.h"

#include <charconv>
#include <exception>

namespace tarvex::corelib {

template <wire::Operation Op>
void Dispatcher::know() {
    Entry entry;
    entry.name = Op::kName;
    entry.kind = Op::kKind;
    entry.hasError = Op::kHasError;
    const std::string unsupported = "not supported by this core: " + std::string(Op::kName);
    if constexpr (Op::kKind == wire::Kind::stream) {
        // Stays in place when serveStream replaces run, so scripted frames find their port on
        // served streams too. The arguments are decoded just to move the reader on to the sink
        // behind them.
        entry.readSink = [](wire::Reader& r) {
            (void)wire::decode<typename Op::Args>(r);
            return readSinkPort(r);
        };
        entry.run = [this, unsupported](wire::Reader& r) {
            (void)wire::decode<typename Op::Args>(r);
            // The application does not watch the opening call's reply, so the stream says it too.
            StreamPort(readSinkPort(r), _post).error(unsupported);
            return errorFrame(unsupported);
        };
    } else {
        entry.run = [unsupported](wire::Reader& r) {
            (void)wire::decode<typename Op::Args>(r);
            return errorFrame(unsupported);
        };
    }
    _entries.emplace(Op::kNumber, std::move(entry));
}

Dispatcher::Dispatcher(StreamPort::PostFn post) : _post(std::move(post)) {
#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) know<wire::ops::Name>();
#include "tarvex/wire/definition_macros.h"
#include "operations.def"
#include "tarvex/wire/definition_macros_end.h"
}

const Dispatcher::Entry* Dispatcher::find(std::int32_t function) const {
    const auto it = _entries.find(function);
    return it == _entries.end() ? nullptr : &it->second;
}

void Dispatcher::setInterceptor(Interceptor interceptor) {
    std::lock_guard lock(_interceptorMutex);
    _interceptor = std::move(interceptor);
}

std::int64_t Dispatcher::readSinkPort(wire::Reader& r) {
    const auto text = wire::decode<std::string>(r);
    std::int64_t port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars stops at the first character that does not fit: "12x" yields 12 but leaves the x,
    // so it is refused. A number too large for 64 bits sets ec.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        throw CoreFailure("invalid stream sink \"" + text + "\"");
    }
    return port;
}

Frame Dispatcher::call(std::int32_t function, const std::uint8_t* data, std::size_t length) noexcept {
    try {
        const Entry* entry = find(function);
        if (!entry) return panicFrame("unknown core function " + std::to_string(function));

        std::optional<std::vector<Frame>> scripted;
        {
            std::lock_guard lock(_interceptorMutex);
            // Runs under the lock, so an interceptor must not call setInterceptor itself.
            if (_interceptor) scripted = _interceptor(function);
        }
        wire::Reader reader(data, length);
        if (scripted) {
            if (entry->kind == wire::Kind::stream) {
                StreamPort port(entry->readSink(reader), _post);
                for (const auto& frame : *scripted) port.raw(frame);
                return successFrame(wire::Unit{});
            }
            // An ordinary call takes just the first scripted frame. An empty list means plain
            // success, while an absent one lets the handler run.
            return scripted->empty() ? successFrame(wire::Unit{}) : scripted->front();
        }
        return entry->run(reader);
    } catch (const CoreFailure& failure) {
        return errorFrame(failure.what());
    } catch (const wire::WireError& error) {
        return errorFrame(std::string("malformed arguments: ") + error.what());
    } catch (const std::exception& error) {
        return panicFrame(error.what());
    } catch (...) {
        return panicFrame("unknown failure");
    }
}

}  // namespace tarvex::corelib
