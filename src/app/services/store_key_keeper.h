#pragma once
// Where the secure store's own key is kept apart from its sealed data: the desktop's Secret
// Service (libsecret) when the session has one. The store falls back to a key file of its own
// beside the sealed data (user-only) when there is none.

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace tarvex {

class StoreKeyKeeper {
  public:
    virtual ~StoreKeyKeeper() = default;
    // Whether new keys can be kept now (the service is there and its collection open), asked
    // before a key is put there.
    virtual bool available() = 0;
    // The key kept for the store in `folder`; none when none is kept. Throws with the reason when
    // the keeper cannot be asked (gone, locked and not opened).
    virtual std::optional<QByteArray> read(const QString& folder) = 0;
    // Throws with the reason when the key could not be kept.
    virtual void write(const QString& folder, const QByteArray& key) = 0;
    // Never fails.
    virtual void remove(const QString& folder) = 0;
    // Where the keys are, for the user: "the desktop's Secret Service".
    virtual QString description() const = 0;
};

// The session's Secret Service (org.freedesktop.secrets) through libsecret. Available when the
// session bus has the service running or startable and its default collection is there and open.
std::shared_ptr<StoreKeyKeeper> secretServiceKeeper();

}  // namespace tarvex
