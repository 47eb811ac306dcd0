/*
 * Loads the proxy settings field by field, checks their shape and hands them to the core.
 * `loadFromStore()` reads the plain fields itself and leaves the user id to `loadUserId()`, which
 * moves it from the settings into the vault when there is one. `proxyConfigProblems()` only names
 * malformed fields for the log; the configuration is sent and returned either way.
 */
#include "app/providers/network/proxy_config_provider.h"

#include <QRegularExpression>

#include "bridge/api/network.h"
#include "app/providers/base/setting_writes.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

bool matches(const char* pattern, const std::string& text) {
    // Anchored, so the whole text must match: 44 characters fail a pattern for 43 instead of
    // matching in part.
    const QRegularExpression expression(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)));
    return expression.match(QString::fromStdString(text)).hasMatch();
}

bool isIpv4WithPort(const std::string& text) {
    const QRegularExpression shape(
        QRegularExpression::anchoredPattern("(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3}):(\\d{1,5})"));
    const auto match = shape.match(QString::fromStdString(text));
    if (!match.hasMatch()) return false;
    for (int i = 1; i <= 4; ++i) {
        if (match.captured(i).toInt() > 255) return false;
    }
    const int port = match.captured(5).toInt();
    return port >= 1 && port <= 65535;
}

}  // namespace

std::vector<std::string> proxyConfigProblems(const ProxyConfig& config) {
    std::vector<std::string> problems;
    // While the proxy is off, empty or half-filled fields are no problem.
    if (!config.enabled) return problems;
    if (!isIpv4WithPort(prefs::trimmed(config.server))) problems.emplace_back("server");
    if (!matches("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}",
                 prefs::trimmed(config.userId))) {
        problems.emplace_back("uuid");
    }
    if (!matches("[A-Za-z0-9_-]{43}", prefs::trimmed(config.publicKey))) problems.emplace_back("public key");
    if (!matches("[0-9a-f]{16}", prefs::trimmed(config.shortId))) problems.emplace_back("short id");
    if (prefs::trimmed(config.serverName).empty()) problems.emplace_back("sni");
    return problems;
}

ProxyConfigNotifier::ProxyConfigNotifier(QObject* parent)
    : AsyncPreferenceNotifier<ProxyConfig>(
          "proxy_enabled", [](const prefs::StoredText&) { return ProxyConfig{}; }, parent) {}

QCoro::Task<std::string> ProxyConfigNotifier::loadUserId() {
    QPointer<ProxyConfigNotifier> self(this);
    const std::string key = kUserIdKey;
    const std::string inStore = (co_await api::loadSetting(key)).value_or(std::string());
    // Without a vault the credential stays in the settings and is used from there.
    if (!self || !self->_vault) co_return inStore;
    const CredentialVault vault = *self->_vault;
    if (!inStore.empty()) {
        // Move the credential out of the plain store; keep it in the store if the vault fails.
        try {
            // Sealed before the settings are blanked, so a failure between the two steps leaves
            // the credential in at least one place.
            vault.write(key, inStore);
        } catch (const std::exception& e) {
            logPreferenceFailure("proxy credential could not be sealed: ", e);
            co_return inStore;
        }
        try {
            co_await saveSettingInOrder(key, std::string());
        } catch (const std::exception& e) {
            // Sealed already; the next start finds it in the store again and blanks it then.
            logPreferenceFailure("proxy credential could not be blanked in the settings: ", e);
        }
        co_return inStore;
    }
    // An empty setting means the credential was moved earlier or never set; in the latter case the
    // vault has no value either and the result is empty.
    try {
        co_return vault.read(key).value_or(std::string());
    } catch (const std::exception& e) {
        logPreferenceFailure("proxy credential could not be read: ", e);
        co_return std::string();
    }
}

QCoro::Task<ProxyConfig> ProxyConfigNotifier::loadFromStore() {
    QPointer<ProxyConfigNotifier> self(this);
    auto text = [](const char* key) -> QCoro::Task<std::string> {
        co_return (co_await api::loadSetting(std::string(key))).value_or(std::string());
    };
    ProxyConfig config;
    config.enabled = prefs::readDefaultOffSwitch(co_await api::loadSetting(std::string("proxy_enabled")));
    config.server = co_await text("proxy_server");
    // Needed for the member call below; the remaining steps do not touch the notifier.
    if (!self) co_return config;
    config.userId = co_await self->loadUserId();
    config.publicKey = co_await text("proxy_public_key");
    config.shortId = co_await text("proxy_short_id");
    config.serverName = co_await text("proxy_sni");

    const auto problems = proxyConfigProblems(config);
    if (!problems.empty()) {
        QStringList names;
        // Only field names are logged, not their values, which keeps the user id out of the log.
        for (const auto& name : problems) names << QString::fromStdString(name);
        logs::app.warning() << "proxy configuration has malformed fields: " + names.join(", ");
    }
    try {
        // Sent even when the proxy is off, so the core learns that as well. The core gets trimmed
        // values, while the returned configuration keeps the text as stored, spaces included.
        co_await api::setProxyConfig(config.enabled, prefs::trimmed(config.server),
                                     prefs::trimmed(config.userId), prefs::trimmed(config.publicKey),
                                     prefs::trimmed(config.shortId), prefs::trimmed(config.serverName));
    } catch (const std::exception&) {
        // The core keeps running without the proxy configuration; nothing to retry until restart.
    }
    co_return config;
}

}  // namespace tarvex
