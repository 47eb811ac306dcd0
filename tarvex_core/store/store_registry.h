#pragma once
// The stores of the current data folder, shared by the storage operations. The settings store
// opens on first use, since settings are read before any identity exists; the message store only
// once `openMessageStore` asked for it. A store opened for one data folder is never used for
// another: after the folder changes, settings reopen there and the message store must be opened
// again.

#include <filesystem>
#include <memory>
#include <mutex>

#include "message_store.h"
#include "settings_store.h"

namespace tarvex::corelib {

class StoreRegistry {
  public:
    static StoreRegistry& instance();

    std::shared_ptr<SettingsStore> settings();
    // Opens "messages.db" of the data folder, or keeps the one already open there.
    std::shared_ptr<MessageStore> openMessages();
    // The open message store of the current data folder; a CoreFailure when there is none.
    std::shared_ptr<MessageStore> messages();
    // Drops both stores (before their files are erased or replaced); callers still holding one
    // finish with it.
    void closeAll();

    // The purpose under which the message store's key is derived from the identity.
    static constexpr const char kMessageStoreKeyContext[9] = "tvxmsgdb";

  private:
    std::mutex _mutex;
    std::shared_ptr<SettingsStore> _settings;
    std::shared_ptr<MessageStore> _messages;
};

}  // namespace tarvex::corelib
