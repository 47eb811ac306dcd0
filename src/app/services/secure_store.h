#pragma once
// A small per-user key/value store for values that must not lie on disk in the clear: the entries
// are sealed with a key of their own (libsodium secretbox), and both the key file and the sealed
// file are readable by the user only (0600) inside a folder only the user may enter (0700). It is
// shared by every data directory (profile) of the user account.

#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace tarvex {

// Where secrets live outside the settings store (the sealed per-user store).
struct CredentialVault {
    std::function<std::optional<std::string>(const std::string& key)> read;
    std::function<void(const std::string& key, const std::string& value)> write;
};

class SecureStore {
  public:
    // `folder` defaults to $XDG_CONFIG_HOME/tarvex (or ~/.config/tarvex).
    explicit SecureStore(QString folder = defaultFolder());

    static QString defaultFolder();
    QString keyPath() const { return _folder + "/secure_store.key"; }
    QString dataPath() const { return _folder + "/secure_store.bin"; }

    // Each throws std::runtime_error with the reason on a failure.
    std::optional<QString> read(const QString& key) const;
    void write(const QString& key, const QString& value);
    void remove(const QString& key);

  private:
    QString _folder;
};

// A credential vault over the store in `folder`, for secrets that belong to one data directory.
CredentialVault credentialVaultIn(const QString& folder);

}  // namespace tarvex
