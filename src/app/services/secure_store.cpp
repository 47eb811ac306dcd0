#include "secure_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "tarvex/log_area.h"

namespace tarvex {

namespace {

constexpr char kMagic[] = "TVSS1";
constexpr qsizetype kMagicSize = 5;

void ensureSodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

void ensurePrivateFolder(const QString& folder) {
    if (!QDir().mkpath(folder)) throw std::runtime_error("cannot create " + folder.toStdString());
    ::chmod(QFile::encodeName(folder).constData(), 0700);
}

// Writes through a 0600 temporary file and renames it, so a crash never leaves half a file and
// the bytes are never readable by others, not even for a moment.
void writePrivateFile(const QString& path, const QByteArray& bytes) {
    const QByteArray tmp = QFile::encodeName(path + ".tmp");
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + path.toStdString());
    ::fchmod(fd, 0600);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const auto n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmp.constData());
            throw std::runtime_error("cannot write " + path.toStdString());
        }
        written += n;
    }
    ::fsync(fd);
    ::close(fd);
    if (::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(tmp.constData());
        throw std::runtime_error("cannot replace " + path.toStdString());
    }
}

// A file whose content cannot be what the store wrote. Unlike a failure to read, it does not go
// away by trying again, so the file is set aside and the store starts afresh without it.
struct DamagedFile : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Keeps the newest damaged copy beside the store for inspection; it is never read again.
void setAside(const QString& path) {
    const QString aside = path + ".damaged";
    QFile::remove(aside);
    if (!QFile::rename(path, aside)) QFile::remove(path);
    logs::app.warning() << "secure store: set aside the damaged " + QFileInfo(path).fileName();
}

QJsonObject openEntries(const QString& dataPath, const QByteArray& key) {
    QFile file(dataPath);
    if (!file.exists() || key.isEmpty()) return {};
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the store");
    const QByteArray sealed = file.readAll();
    const qsizetype header = kMagicSize + crypto_secretbox_NONCEBYTES;
    if (sealed.size() < header + qsizetype(crypto_secretbox_MACBYTES) || !sealed.startsWith(kMagic)) {
        throw DamagedFile("the store is damaged");
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData() + kMagicSize);
    const auto* cipher = reinterpret_cast<const unsigned char*>(sealed.constData() + header);
    const auto cipherSize = size_t(sealed.size() - header);
    QByteArray plain(qsizetype(cipherSize - crypto_secretbox_MACBYTES), Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), cipher, cipherSize, nonce,
                                   reinterpret_cast<const unsigned char*>(key.constData())) != 0) {
        throw DamagedFile("the store does not open with its key");
    }
    const QJsonDocument doc = QJsonDocument::fromJson(plain);
    sodium_memzero(plain.data(), size_t(plain.size()));
    if (!doc.isObject()) throw DamagedFile("the store is damaged");
    return doc.object();
}

// The entries, or none after setting a damaged file aside.
QJsonObject openOrSetAside(const QString& dataPath, const QByteArray& key) {
    try {
        return openEntries(dataPath, key);
    } catch (const DamagedFile&) {
        setAside(dataPath);
        return {};
    }
}

void sealEntries(const QString& dataPath, const QByteArray& key, const QJsonObject& entries) {
    QByteArray plain = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    QByteArray sealed(kMagicSize + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                      Qt::Uninitialized);
    std::memcpy(sealed.data(), kMagic, kMagicSize);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data() + kMagicSize);
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()), size_t(plain.size()),
                          nonce, reinterpret_cast<const unsigned char*>(key.constData()));
    sodium_memzero(plain.data(), size_t(plain.size()));
    writePrivateFile(dataPath, sealed);
}

constexpr char kKeeperMarker[] = "secret-service\n";

bool validKey(const std::optional<QByteArray>& key) {
    return key && key->size() == qsizetype(crypto_secretbox_KEYBYTES);
}

// Said once per process: where a store's key lies when no Secret Service keeps it.
void sayKeyFileOnce(const QString& path) {
    static bool said = false;
    if (std::exchange(said, true)) return;
    logs::app.info() << "secure store: no Secret Service in this session; the store's key is kept in " +
                            path + " (readable by this user only), beside the sealed entries";
}

}  // namespace

SecureStore::SecureStore(QString folder, std::shared_ptr<StoreKeyKeeper> keeper)
    : _folder(std::move(folder)), _keeper(std::move(keeper)) {}

QString SecureStore::keyLocation() const {
    if (QFile::exists(keyPath())) return keyPath();
    if (QFile::exists(keeperMarkerPath()) && _keeper) return _keeper->description();
    return {};
}

QByteArray SecureStore::loadOrCreateKey(bool create) const {
    QFile file(keyPath());
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the store key");
        const QByteArray key = file.readAll();
        file.close();
        if (validKey(key)) {
            // Kept by the Secret Service from now on: put there, read back, and only then the
            // file goes (a failure on the way keeps the file, which is tried again next time).
            if (_keeper && _keeper->available()) {
                try {
                    _keeper->write(_folder, key);
                    if (_keeper->read(_folder) == key) {
                        writePrivateFile(keeperMarkerPath(), kKeeperMarker);
                        QFile::remove(keyPath());
                        logs::app.info() << "secure store: the store's key moved from its file to " +
                                                _keeper->description();
                    }
                } catch (const std::exception& e) {
                    logs::app.warning()
                        << "secure store: the key stays in its file: " + QString::fromUtf8(e.what());
                }
            }
            if (QFile::exists(keyPath())) sayKeyFileOnce(keyPath());
            return key;
        }
        // Without its key the sealed entries cannot be opened either: both go.
        setAside(keyPath());
        if (QFile::exists(dataPath())) setAside(dataPath());
    }
    if (QFile::exists(keeperMarkerPath())) {
        if (!_keeper)
            throw std::runtime_error("the store's key is kept by a Secret Service this build cannot reach");
        const std::optional<QByteArray> key = _keeper->read(_folder);  // throws when it cannot be asked
        if (validKey(key)) return *key;
        // The Secret Service lost the key (the user cleared it): the sealed entries cannot be
        // opened again; they are set aside and the store starts afresh.
        logs::app.warning() << "secure store: " + _keeper->description() + " no longer has the store's key";
        if (QFile::exists(dataPath())) setAside(dataPath());
        QFile::remove(keeperMarkerPath());
    }
    if (!create) return {};
    ensurePrivateFolder(_folder);
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));
    if (_keeper && _keeper->available()) {
        try {
            _keeper->write(_folder, key);
            writePrivateFile(keeperMarkerPath(), kKeeperMarker);
            return key;
        } catch (const std::exception& e) {
            _keeper->remove(_folder);
            logs::app.warning() << "secure store: " + QString::fromUtf8(e.what());
        }
    }
    writePrivateFile(keyPath(), key);
    sayKeyFileOnce(keyPath());
    return key;
}

QString SecureStore::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/tarvex";
}

std::optional<QString> SecureStore::read(const QString& key) const {
    ensureSodium();
    const QJsonObject entries = openOrSetAside(dataPath(), loadOrCreateKey(false));
    const QJsonValue value = entries.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

void SecureStore::write(const QString& key, const QString& value) {
    ensureSodium();
    const QByteArray storeKey = loadOrCreateKey(true);
    QJsonObject entries = openOrSetAside(dataPath(), storeKey);
    entries[key] = value;
    sealEntries(dataPath(), storeKey, entries);
}

void SecureStore::remove(const QString& key) {
    ensureSodium();
    const QByteArray storeKey = loadOrCreateKey(false);
    if (storeKey.isEmpty() || !QFile::exists(dataPath())) return;
    QJsonObject entries = openOrSetAside(dataPath(), storeKey);
    if (!entries.contains(key)) return;
    entries.remove(key);
    sealEntries(dataPath(), storeKey, entries);
}

CredentialVault credentialVaultIn(const QString& folder) {
    auto store = std::make_shared<SecureStore>(folder);
    return {[store](const std::string& key) -> std::optional<std::string> {
                const auto value = store->read(QString::fromStdString(key));
                return value ? std::optional<std::string>(value->toStdString()) : std::nullopt;
            },
            [store](const std::string& key, const std::string& value) {
                store->write(QString::fromStdString(key), QString::fromStdString(value));
            }};
}

}  // namespace tarvex
