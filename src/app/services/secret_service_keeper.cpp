// libsecret's headers come before any of the toolkit's: glib names a structure member "signals",
// which the toolkit defines as a keyword. Compiled alone for the same reason.
#include <libsecret/secret.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <stdexcept>

#include "store_key_keeper.h"

namespace tarvex {

namespace {

constexpr const char* kSecretsService = "org.freedesktop.secrets";

const SecretSchema* storeKeySchema() {
    static const SecretSchema schema = {
        "chat.tarvex.Tarvex.SecureStoreKey",
        SECRET_SCHEMA_NONE,
        {{"folder", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

// A session bus to ask at all: named in the environment, or the user's bus in the runtime folder.
// Without one nothing is started to find one.
bool sessionBusNamed() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + "/bus").exists();
}

std::runtime_error failure(const char* what, GError* error) {
    std::string text = what;
    if (error) {
        text += std::string(": ") + error->message;
        g_error_free(error);
    }
    return std::runtime_error(text);
}

class SecretServiceKeeper : public StoreKeyKeeper {
  public:
    bool available() override {
        if (!sessionBusNamed()) return false;
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        if (!bus) return false;
        const bool running = bus->isServiceRegistered(kSecretsService);
        const QStringList startable = bus->activatableServiceNames();
        if (!running && !startable.contains(kSecretsService)) return false;
        // A new key goes only into a default collection that is there and open: making or opening
        // one would ask the user at a moment they did not expect it.
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (!service) {
            if (error) g_error_free(error);
            return false;
        }
        SecretCollection* collection = secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        if (error) g_error_free(error);
        const bool open = collection && !secret_collection_get_locked(collection);
        if (collection) g_object_unref(collection);
        g_object_unref(service);
        return open;
    }

    std::optional<QByteArray> read(const QString& folder) override {
        if (!sessionBusNamed()) throw std::runtime_error("no session bus, so no Secret Service");
        GError* error = nullptr;
        gchar* text = secret_password_lookup_sync(storeKeySchema(), nullptr, &error, "folder",
                                                  attribute(folder).constData(), nullptr);
        if (error) throw failure("the Secret Service did not answer", error);
        if (!text) return std::nullopt;
        const QByteArray key = QByteArray::fromBase64(QByteArray(text));
        secret_password_free(text);
        return key;
    }

    void write(const QString& folder, const QByteArray& key) override {
        GError* error = nullptr;
        const QByteArray label =
            ("Tarvex secure store key (" + QDir::toNativeSeparators(folder) + ")").toUtf8();
        QByteArray text = key.toBase64();
        const gboolean stored = secret_password_store_sync(
            storeKeySchema(), SECRET_COLLECTION_DEFAULT, label.constData(), text.constData(), nullptr, &error,
            "folder", attribute(folder).constData(), nullptr);
        text.fill('\0');
        if (!stored || error) throw failure("the Secret Service did not keep the key", error);
    }

    void remove(const QString& folder) override {
        GError* error = nullptr;
        secret_password_clear_sync(storeKeySchema(), nullptr, &error, "folder", attribute(folder).constData(),
                                   nullptr);
        if (error) g_error_free(error);
    }

    QString description() const override { return QStringLiteral("the desktop's Secret Service"); }

  private:
    static QByteArray attribute(const QString& folder) { return QDir(folder).absolutePath().toUtf8(); }
};

}  // namespace

std::shared_ptr<StoreKeyKeeper> secretServiceKeeper() {
    static const auto keeper = std::make_shared<SecretServiceKeeper>();
    return keeper;
}

}  // namespace tarvex
