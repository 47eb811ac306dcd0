#pragma once
// The optional outbound proxy, read once at start-up and handed to the core. No screen writes it.
//
// The user UUID is the proxy's credential, so it does not stay in the settings store in the
// clear: with a credential vault attached, a UUID found in the settings store is moved into the
// vault and blanked in the store, and later starts read it from the vault.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/providers/base/preference_notifier.h"
#include "app/services/secure_store.h"

namespace tarvex {

struct ProxyConfig {
    bool enabled = false;
    std::string server;      // an IPv4 address, ":" and a port
    std::string userId;      // a UUID, 36 characters of lower-case hex in groups 8-4-4-4-12
    std::string publicKey;   // the server's 32-byte key as 43 characters of unpadded base64url
    std::string shortId;     // 16 lower-case hex digits
    std::string serverName;  // the host name presented as the TLS server name

    bool operator==(const ProxyConfig&) const = default;
};

// The names of the fields that do not have their expected shape (never their values, which
// include the credential). Empty for a disabled configuration.
std::vector<std::string> proxyConfigProblems(const ProxyConfig& config);

class ProxyConfigNotifier : public AsyncPreferenceNotifier<ProxyConfig> {
  public:
    static constexpr const char* kUserIdKey = "proxy_uuid";

    explicit ProxyConfigNotifier(QObject* parent = nullptr);
    void setCredentialVault(CredentialVault vault) { _vault = std::move(vault); }

  protected:
    QCoro::Task<ProxyConfig> loadFromStore() override;

  private:
    QCoro::Task<std::string> loadUserId();
    std::optional<CredentialVault> _vault;
};

}  // namespace tarvex
