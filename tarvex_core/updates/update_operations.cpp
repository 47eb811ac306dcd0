// The updater family: release documents, the download of a new version with its signature, and
// its installation (update_package.h). The running version and the relaunch waiter are process
// operations (services/process_operations.cpp).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core_failure.h"
#include "core_paths.h"
#include "debug_log.h"
#include "dispatcher.h"
#include "services/services.h"
#include "updates/update_package.h"
#include "web/http_fetch.h"

namespace tarvex::corelib {

namespace fs = std::filesystem;
namespace ops = wire::ops;

namespace {

constexpr std::size_t kMaxDocumentBytes = 1024 * 1024;
constexpr std::size_t kMaxPackageBytes = 1024ull * 1024 * 1024;
// Progress items go out at most this often in bytes, and at the end.
constexpr std::uint64_t kProgressStep = 256 * 1024;

void requireServiceAddress(const std::string& url) {
    if (!resolveWebAddress({}, url) || !secureServiceAddress(url)) throw CoreFailure("not an https address");
}

// Downloads land in "<data>/updates/" only, whatever the caller names.
fs::path downloadTarget(const std::string& destination) {
    const fs::path updates = (CorePaths::instance().dataDir() / "updates").lexically_normal();
    const fs::path target = fs::path(destination).lexically_normal();
    if (!target.is_absolute() || target.parent_path() != updates || target.extension() != ".zip")
        throw CoreFailure("an update is downloaded into the data folder's \"updates\" folder as a .zip file");
    createPrivateFolder(updates);
    return target;
}

// The signature's address: the package's with ".sig" added to the path.
std::string signatureUrl(const std::string& url) {
    const auto query = url.find_first_of("?#");
    if (query == std::string::npos) return url + ".sig";
    return url.substr(0, query) + ".sig" + url.substr(query);
}

void download(const std::string& url, const fs::path& target, StreamPort port) {
    fs::path partial = target;
    partial += ".part";
    fs::path signature = target;
    signature += ".sig";
    std::error_code ec;
    try {
        HttpLimits sigLimits;
        sigLimits.maxBytes = 1024;
        const auto sig = httpGet(signatureUrl(url), sigLimits, buildAddressPolicy(), "update's signature");

        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) throw CoreFailure("cannot write " + partial.string());
        HttpLimits limits;
        limits.maxBytes = kMaxPackageBytes;
        limits.timeoutMs = 60L * 60 * 1000;
        limits.connectTimeoutMs = 15'000;
        std::uint64_t reported = 0;
        bool listening = true;
        limits.sink = [&](const std::uint8_t* data, std::size_t size) {
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
            return static_cast<bool>(out) && listening;
        };
        limits.progress = [&](std::uint64_t received, std::uint64_t total) {
            if (received - reported < kProgressStep && received != total) return;
            reported = received;
            // Nobody listens any more: the download stops.
            listening = port.item(wire::DownloadProgress{received, total});
        };
        const auto response = httpGet(url, limits, buildAddressPolicy(), "update");
        out.close();
        if (!out) throw CoreFailure("cannot write " + partial.string());
        const auto size = fs::file_size(partial);
        if (reported != size) port.item(wire::DownloadProgress{size, size});
        (void)response;
        fs::rename(partial, target);
        std::ofstream sigOut(signature, std::ios::binary | std::ios::trunc);
        sigOut.write(reinterpret_cast<const char*>(sig.body.data()),
                     static_cast<std::streamsize>(sig.body.size()));
        // Written out before the end is told: whoever checks the package at its end reads it.
        sigOut.close();
        if (!sigOut) throw CoreFailure("cannot write " + signature.string());
        port.end();
    } catch (const std::exception& failure) {
        fs::remove(partial, ec);
        logs::update.write(std::string("download failed: ") + failure.what());
        port.error(failure.what());
    }
}

}  // namespace

void registerUpdateOperations(Dispatcher& dispatcher) {
    dispatcher.serve<ops::FetchVersionManifest>([](const ops::FetchVersionManifest::Args& a) {
        requireServiceAddress(a.url);
        HttpLimits limits;
        limits.maxBytes = kMaxDocumentBytes;
        limits.accept = "application/json";
        const auto response = httpGet(a.url, limits, buildAddressPolicy(), "release document");
        return std::string(response.body.begin(), response.body.end());
    });
    dispatcher.serveStream<ops::DownloadUpdate>([](const ops::DownloadUpdate::Args& a, StreamPort port) {
        fs::path target;
        try {
            requireServiceAddress(a.url);
            target = downloadTarget(a.destination);
        } catch (const CoreFailure& failure) {
            port.error(failure.what());
            return;
        }
        // A download takes long; it runs on its own thread rather than holding a worker.
        std::thread([url = a.url, target, port]() mutable { download(url, target, port); }).detach();
    });
    dispatcher.serve<ops::ApplyUpdate>([](const ops::ApplyUpdate::Args& a) {
        const auto script = prepareUpdate(a.archivePath, a.installFolder, a.version);
        logs::update.write("prepared version " + a.version);
        return script.string();
    });
}

}  // namespace tarvex::corelib
