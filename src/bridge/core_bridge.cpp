#include "core_bridge.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core_api.h"
#include "core_errors.h"
#include "core_wire.h"
#include "port_registry.h"
#include "tarvex/program_files.h"
#include "tarvex/wire/content_hash.h"

namespace tarvex {

namespace {

// The core and its libraries (the DHT with its TLS libraries, SQLite, the image codecs) look their
// symbols up in their own dependency tree before the program's: searching the program's libraries
// first, for each of their twenty thousand relocations, took most of the core's loading (36 ms
// against 13). The program defines none of their symbols. The sanitizers' runtime interposes the
// allocator from the program and refuses such a library, so sanitized builds search in the usual
// order.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kCoreOpenFlags = RTLD_LAZY | RTLD_LOCAL;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr int kCoreOpenFlags = RTLD_LAZY | RTLD_LOCAL;
#else
constexpr int kCoreOpenFlags = RTLD_LAZY | RTLD_LOCAL | RTLD_DEEPBIND;
#endif
#else
constexpr int kCoreOpenFlags = RTLD_LAZY | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

std::string gInstanceLibraryFileName = CoreBridge::kLibraryFileName;

TarvexShutdownFn gShutdownCallback = nullptr;

void runShutdownCallback() {
    if (TarvexShutdownFn callback = std::exchange(gShutdownCallback, nullptr)) callback(nullptr);
}

// The core's shutdown notice runs once, when the application's runtime ends.
void registerShutdownOnce(CoreWire& wire) {
    static std::once_flag once;
    std::call_once(once, [&wire] {
        gShutdownCallback = wire.shutdownCallback();
        if (QCoreApplication::instance()) {
            qAddPostRoutine(&runShutdownCallback);
        } else {
            std::atexit(&runShutdownCallback);
        }
    });
}

CoreArgumentError missingEntryPoint(const CoreLoadError& lookup, const CoreWire& wire) {
    return CoreArgumentError(std::string(lookup.what()) +
                             "\nThis usually means the core library was not loaded correctly (opened " +
                             wire.description() + ").\n" + currentStackTrace());
}

}  // namespace

struct CoreBridge::RuntimeState {
    std::unique_ptr<CoreWire> wire;
    std::unique_ptr<CoreApi> api;
};

CoreLibraryLocation locateCoreLibrary(const std::optional<std::string>& libraryDir,
                                      const std::string& workingDir, const std::string& fileName) {
    namespace fs = std::filesystem;
    const fs::path folder =
        libraryDir ? fs::path(*libraryDir) : fs::path(workingDir) / CoreBridge::kDevelopmentFolder;
    const fs::path candidate = folder / fileName;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec))
        return {candidate.string(), "by open(" + candidate.string() + ")"};
    return {fileName,
            "by open(" + fileName + ")(after trying " + candidate.string() + " but it does not exist)"};
}

CoreBridge& CoreBridge::instance() {
    static CoreBridge* bridge = new CoreBridge(gInstanceLibraryFileName);
    return *bridge;
}

void CoreBridge::setInstanceLibraryFileName(std::string fileName) {
    gInstanceLibraryFileName = std::move(fileName);
}

void CoreBridge::installApiForTesting(std::unique_ptr<CoreApi> api) {
    _state = std::make_unique<RuntimeState>();
    _state->api = std::move(api);
}

CoreBridge::CoreBridge(std::string libraryFileName) : _libraryFileName(std::move(libraryFileName)) {}

CoreBridge::~CoreBridge() = default;

CoreApi& CoreBridge::api() {
    if (!_state) {
        throw CoreStateError(
            "The core bridge has not been initialised yet: await CoreBridge::init() before calling the "
            "core.");
    }
    return *_state->api;
}

CoreWire& CoreBridge::wire() {
    api();
    if (!_state->wire) throw CoreStateError("no core library is loaded");
    return *_state->wire;
}

QCoro::Task<void> CoreBridge::init() {
    if (_state) {
        throw CoreStateError("Should not initialize the core bridge twice: it has already been initialised.");
    }
    PortRegistry::instance();  // created on this, the user-interface, thread

    std::optional<std::string> libraryDir;
    if (const char* dir = std::getenv(kLibraryDirVariable); dir && *dir) {
        libraryDir = dir;
    } else if (const QString own = program_files::locate(program_files::executableFolder(),
                                                         program_files::kInstalledLibraryFolder,
                                                         QString::fromStdString(_libraryFileName));
               QFileInfo(own).isFile()) {
        // The program's own core (beside it in a build folder, in lib/tarvex when installed) comes
        // before a build folder under whatever folder the program was started from.
        libraryDir = QFileInfo(own).absolutePath().toStdString();
    }
    std::error_code ec;
    const auto location =
        locateCoreLibrary(libraryDir, std::filesystem::current_path(ec).string(), _libraryFileName);

    // Bound lazily, as the program's own libraries are: the library is linked with every symbol
    // defined, and binding all of its and its libraries' functions up front lengthens the start.
    void* handle = dlopen(location.openName.c_str(), kCoreOpenFlags);
    if (!handle) throw CoreLoadError(dlerror());
    auto wire = std::make_unique<CoreWire>(handle, location.description);

    std::int32_t libraryHash = 0;
    try {
        libraryHash = wire->contentHash();
    } catch (const CoreLoadError& lookup) {
        throw missingEntryPoint(lookup, *wire);
    }
    if (libraryHash != wire::kContentHash) {
        throw CoreStateError(
            "Content hash mismatch: the application has " + std::to_string(wire::kContentHash) +
            " and the core library has " + std::to_string(libraryHash) +
            ". They were built from different interface definitions; rebuild both together.");
    }

    std::unique_ptr<CoreApi> api = std::make_unique<CoreApiImpl>(*wire);
    try {
        wire->storePostFunction(&PortRegistry::post);
    } catch (const CoreLoadError& lookup) {
        throw missingEntryPoint(lookup, *wire);
    }
    wire->initPortApi(PortRegistry::portApi());
    registerShutdownOnce(*wire);

    _state = std::make_unique<RuntimeState>(RuntimeState{std::move(wire), std::move(api)});
    auto initialising = _state->api->coreApiSimpleInitApp({});
    co_await initialising;
}

}  // namespace tarvex
