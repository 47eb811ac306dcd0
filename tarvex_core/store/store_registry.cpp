#include "store_registry.h"

#include "../core_failure.h"
#include "../core_paths.h"
#include "identity/identity_service.h"

namespace tarvex::corelib {

namespace {

std::filesystem::path fileInDataDir(const char* name) {
    const auto dir = CorePaths::instance().dataDir();
    createPrivateFolder(dir);
    return dir / name;
}

}  // namespace

StoreRegistry& StoreRegistry::instance() {
    // Never destroyed: a worker thread may still be inside a store while the process exits, and
    // every acknowledged write is already on disk.
    static StoreRegistry* registry = new StoreRegistry();
    return *registry;
}

std::shared_ptr<SettingsStore> StoreRegistry::settings() {
    const auto file = fileInDataDir(SettingsStore::kFileName);
    std::lock_guard lock(_mutex);
    if (!_settings || _settings->file() != file) _settings = std::make_shared<SettingsStore>(file);
    return _settings;
}

std::shared_ptr<MessageStore> StoreRegistry::openMessages() {
    const auto file = fileInDataDir(MessageStore::kFileName);
    std::lock_guard lock(_mutex);
    if (_messages && _messages->file() == file) return _messages;
    // The store is sealed under a key only the unlocked identity gives.
    const auto key = IdentityService::instance().derivedKey(kMessageStoreKeyContext);
    _messages = std::make_shared<MessageStore>(file, key);
    return _messages;
}

void StoreRegistry::closeAll() {
    std::lock_guard lock(_mutex);
    _messages.reset();
    _settings.reset();
}

std::shared_ptr<MessageStore> StoreRegistry::messages() {
    const auto file = CorePaths::instance().dataDir() / MessageStore::kFileName;
    std::lock_guard lock(_mutex);
    if (!_messages || _messages->file() != file) throw CoreFailure("the message store is not open");
    return _messages;
}

}  // namespace tarvex::corelib
