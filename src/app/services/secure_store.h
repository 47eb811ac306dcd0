#pragma once
// A small per-user key/value store for values that must not lie on disk in the clear: the entries
// are sealed with a key of their own (libsodium secretbox) in a file readable by the user only
// (0600) inside a folder only the user may enter (0700). It is shared by every data directory
// (profile) of the user account.
//
// The key is kept by the desktop's Secret Service when the session has one (the marker file
// `secure_store.keyring` says so), else in the key file `secure_store.key` beside the sealed file,
// as the log says once. A key file an earlier run left moves to the Secret Service once one is
// there (kept, read back and only then the file removed), so nothing sealed is lost. A store whose
// key is in the Secret Service while it cannot be reached reads and writes nothing, with the
// reason, and keeps its files.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "store_key_keeper.h"

namespace tarvex {

// Where secrets live outside the settings store (the sealed per-user store).
struct CredentialVault {
    std::function<std::optional<std::string>(const std::string& key)> read;
    std::function<void(const std::string& key, const std::string& value)> write;
};

class SecureStore {
  public:
    // `folder` defaults to $XDG_CONFIG_HOME/tarvex (or ~/.config/tarvex); `keeper` (none: the key
    // file only) defaults to the session's Secret Service.
    explicit SecureStore(QString folder = defaultFolder(),
                         std::shared_ptr<StoreKeyKeeper> keeper = secretServiceKeeper());

    static QString defaultFolder();
    QString keyPath() const { return _folder + "/secure_store.key"; }
    QString dataPath() const { return _folder + "/secure_store.bin"; }
    QString keeperMarkerPath() const { return _folder + "/secure_store.keyring"; }
    // Where the key is now, for the user: the Secret Service, the key file, or nowhere yet.
    QString keyLocation() const;

    // Each throws std::runtime_error with the reason on a failure.
    std::optional<QString> read(const QString& key) const;
    void write(const QString& key, const QString& value);
    void remove(const QString& key);

  private:
    // The store's key; none when there is none and `create` is false.
    QByteArray loadOrCreateKey(bool create) const;

    QString _folder;
    std::shared_ptr<StoreKeyKeeper> _keeper;
};

// A credential vault over the store in `folder`, for secrets that belong to one data directory.
CredentialVault credentialVaultIn(const QString& folder);

}  // namespace tarvex
