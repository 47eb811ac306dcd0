/*
 * Runs the network preference holders against a settings store kept in memory and a core that
 * records its calls. Texts are planted in the store and loaded through a holder, or a setter is
 * awaited; the checks then read the holder's state, the saved text and the arguments pushed to the
 * core. Loading and setting follow different limits, so both paths are tested. Some tests build a
 * second holder or AppState over the same store to act as the next start of the program.
 */
#include <optional>
#include <string>
#include <vector>

#include "app/providers/app_state.h"
#include "prefs_fixture.h"

namespace tarvex {
namespace network_preferences_test {

using testing::awaitTask;
using Text = std::optional<std::string>;

// Records what the network family is told.
class NetworkStoreFake : public testing::SettingsStoreFake {
  public:
    // The threshold in megabytes and the overrides as JSON text, in push order.
    std::vector<std::pair<std::uint32_t, std::string>> autoDownloadPushes;
    std::vector<std::pair<bool, std::int64_t>> inboxPushes;
    std::vector<wire::ops::SetProxyConfig::Args> proxyPushes;
    std::vector<std::optional<std::string>> embedProxies;

    QCoro::Task<wire::Unit> coreApiNetworkSetAutoDownloadConfig(
        wire::ops::SetAutoDownloadConfig::Args a) override {
        autoDownloadPushes.emplace_back(a.thresholdMb, a.overrides);
        co_return wire::Unit{};
    }
    // The core is told seconds, while the settings store keeps days.
    QCoro::Task<wire::Unit> coreApiNetworkSetOfflineInbox(wire::ops::SetOfflineInbox::Args a) override {
        inboxPushes.emplace_back(a.enabled, a.retentionSeconds);
        co_return wire::Unit{};
    }
    QCoro::Task<wire::Unit> coreApiNetworkSetProxyConfig(wire::ops::SetProxyConfig::Args a) override {
        proxyPushes.push_back(a);
        co_return wire::Unit{};
    }
    QCoro::Task<wire::Unit> coreApiNetworkSetEmbedProxyUrl(wire::ops::SetEmbedProxyUrl::Args a) override {
        // The prefix test runs before the recording, so a refused address leaves no entry in
        // embedProxies. Null skips the test and is recorded, which is how a proxy is cleared.
        if (a.proxyUrl && a.proxyUrl->rfind("https://", 0) != 0) throw CoreError("proxy must use https");
        embedProxies.push_back(a.proxyUrl);
        co_return wire::Unit{};
    }
};

class NetworkPreferences : public ::testing::Test {
  protected:
    void SetUp() override { store = &testing::FakeCoreApi::install<NetworkStoreFake>(); }
    NetworkStoreFake* store = nullptr;
};

TEST_F(NetworkPreferences, ThresholdAndCapsLoadWithTheirLowerLimits) {
    struct Case {
        Text stored;
        long long expected;
    };
    // Zero is a valid stored value, but a negative number, a word, an absent key and 20 load as
    // 169. No upper limit applies on load: 100000 stays 100000.
    const Case thresholds[] = {{"0", 0},    {"20", 169},   {"100000", 100000},
                               {"-5", 169}, {"lots", 169}, {std::nullopt, 169}};
    for (const auto& c : thresholds) {
        // The store is shared by the cases, so the absent case has to erase the "lots" left by the
        // one before it.
        if (c.stored)
            store->stored["auto_download_threshold_mb"] = *c.stored;
        else
            store->stored.erase("auto_download_threshold_mb");
        // A fresh holder per case, so that first() cannot answer with a value loaded earlier.
        AutoDownloadThresholdNotifier holder;
        EXPECT_EQ(awaitTask(holder.first()), c.expected) << c.stored.value_or("<absent>");
    }
    // 256 is accepted as it stands, while 100 and the fraction 3.5 fall back to 1024 rather than
    // being raised or rounded.
    const Case vault[] = {{"100", 1024}, {"99999", 99999}, {"256", 256}, {"3.5", 1024}};
    for (const auto& c : vault) {
        store->stored["vault_cache_cap_mb"] = *c.stored;
        VaultCacheCapNotifier holder;
        EXPECT_EQ(awaitTask(holder.first()), c.expected) << *c.stored;
    }
    AppState state;
    // The setter does apply an upper limit: the same 99999 that loads unchanged above is saved as
    // 10240. The asset cap shows the lower end, where 1 is saved as 64.
    awaitTask(state.vaultCacheCapProvider().setCap(99999));
    EXPECT_EQ(store->lastSave("vault_cache_cap_mb"), Text("10240"));
    awaitTask(state.assetCacheCapProvider().setCap(1));
    EXPECT_EQ(store->lastSave("asset_cache_cap_mb"), Text("64"));
}

TEST_F(NetworkPreferences, ThresholdSetterNormalisesAndPushesWithTheOverrides) {
    // Stored before the state exists, so the overrides that travel with each threshold push come
    // from this text.
    store->stored["auto_download_overrides"] = R"({"dm:a":true,"server:s":"yes"})";
    AppState state;
    auto& threshold = state.autoDownloadThresholdProvider();
    struct Case {
        long long given;
        const char* stored;
    };
    // Unlike a load, the setter moves a value to a limit: 20 is saved as 34, -3 as 0 and 5000 as
    // 2048.
    for (const Case c : {Case{20, "34"}, Case{-3, "0"}, Case{5000, "2048"}}) {
        awaitTask(threshold.setThreshold(c.given));
        EXPECT_EQ(store->lastSave("auto_download_threshold_mb"), Text(c.stored));
    }
    // Three sets give exactly three pushes; loading the overrides adds none of its own.
    ASSERT_EQ(store->autoDownloadPushes.size(), 3u);
    EXPECT_EQ(store->autoDownloadPushes.back().first, 2048u);
    // A non-boolean entry loads as off.
    EXPECT_EQ(store->autoDownloadPushes.back().second, R"({"dm:a":true,"server:s":false})");
}

TEST_F(NetworkPreferences, OverridesDecideTheEffectiveLimit) {
    const AutoDownloadOverrides overrides{{"dm:p", true}, {"dm:q", false}};
    // An override of true lifts a threshold of 0 to 169, and one of false turns 500 into 0.
    // Without an entry for the conversation the threshold decides, and with neither value loaded
    // the result is 169.
    EXPECT_EQ(effectiveAutoDownloadMb(0, overrides, "dm:p"), 169);
    EXPECT_EQ(effectiveAutoDownloadMb(500, overrides, "dm:q"), 0);
    EXPECT_EQ(effectiveAutoDownloadMb(500, overrides, "dm:r"), 500);
    EXPECT_EQ(effectiveAutoDownloadMb(std::nullopt, std::nullopt, "dm:r"), 169);

    // Valid JSON that is not an object and text that is not JSON both give an empty map instead of
    // an exception.
    EXPECT_TRUE(AutoDownloadOverridesNotifier::parse("[true]").empty());
    EXPECT_TRUE(AutoDownloadOverridesNotifier::parse("{not json").empty());

    // Removing an absent key saves the unchanged map and still pushes; a failed threshold load
    // pushes 169.
    store->failingLoads.insert("auto_download_threshold_mb");
    // Built after the failure is switched on, so that the threshold load meets it.
    AppState state;
    awaitTask(state.autoDownloadOverridesProvider().setOverride("dm:x", std::nullopt));
    EXPECT_EQ(store->lastSave("auto_download_overrides"), Text("{}"));
    ASSERT_EQ(store->autoDownloadPushes.size(), 1u);
    EXPECT_EQ(store->autoDownloadPushes[0].first, 169u);
}

TEST_F(NetworkPreferences, OfflineInboxTellsTheCoreOnlyWhatIsOn) {
    {
        AppState state;
        // With nothing stored the inbox is on and kept for 3 days: 3 * 86400 = 259200 seconds. Two
        // loads give a single push, already carrying both values.
        awaitTask(state.offlineInboxRetentionProvider().load());
        awaitTask(state.offlineInboxProvider().load());
        ASSERT_EQ(store->inboxPushes.size(), 1u);
        EXPECT_EQ(store->inboxPushes[0], std::make_pair(true, std::int64_t(259200)));

        const auto savesBefore = store->saves.size();
        // 5 days is not an accepted choice: nothing is saved and the state stays at 3. 7 is
        // accepted and pushed at once as 7 * 86400 = 604800 seconds.
        awaitTask(state.offlineInboxRetentionProvider().setDays(5));
        EXPECT_EQ(store->saves.size(), savesBefore);
        EXPECT_EQ(state.offlineInboxRetentionProvider().state(), 3);
        awaitTask(state.offlineInboxRetentionProvider().setDays(7));
        EXPECT_EQ(store->inboxPushes.back(), std::make_pair(true, std::int64_t(604800)));
    }
    // The fake outlives the first AppState, so its record is cleared and its texts are replaced
    // whole, which also removes what setDays(7) saved.
    store->inboxPushes.clear();
    store->stored = {{"offline_inbox_enabled", "false"}, {"offline_inbox_retention_days", "5"}};
    AppState state;
    awaitTask(state.offlineInboxRetentionProvider().load());
    awaitTask(state.offlineInboxProvider().load());
    // A stored 5 is refused on load too and gives 3. With the inbox off, neither load tells the
    // core anything.
    EXPECT_EQ(state.offlineInboxRetentionProvider().state(), 3);
    EXPECT_FALSE(state.offlineInboxProvider().state());
    EXPECT_TRUE(store->inboxPushes.empty());
}

TEST_F(NetworkPreferences, LinkPreviewsAndLookupProxy) {
    AppState state;
    awaitTask(state.linkPreviewsEnabledProvider().loadCached());
    EXPECT_TRUE(state.linkPreviewsEnabledProvider().state());
    store->stored["link_previews_enabled"] = "true";
    awaitTask(state.linkPreviewsEnabledProvider().loadCached());
    EXPECT_FALSE(state.linkPreviewsEnabledProvider().state());

    auto& proxy = state.embedProxyUrlProvider();
    // Surrounding spaces are cut before the address is published, saved or pushed.
    awaitTask(proxy.setUrl("  https://embed.example/  "));
    EXPECT_EQ(proxy.state(), "https://embed.example/");
    EXPECT_EQ(store->lastSave("embed_proxy_url"), Text("https://embed.example/"));
    // A refused address publishes and saves nothing.
    EXPECT_THROW(awaitTask(proxy.setUrl("http://plain.example")), CoreError);
    EXPECT_EQ(proxy.state(), "https://embed.example/");
    // Blank input has to reach the core as null: a text without the https prefix, even an empty
    // one, would make the fake throw.
    awaitTask(proxy.setUrl("   "));
    EXPECT_EQ(store->embedProxies.back(), std::nullopt);
    EXPECT_EQ(store->lastSave("embed_proxy_url"), Text(""));
}

TEST_F(NetworkPreferences, ProxyCredentialMovesOutOfThePlainStore) {
    const std::string uuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    store->stored = {{"proxy_enabled", "true"},
                     {"proxy_server", " 10.0.0.2:443 "},
                     {"proxy_uuid", uuid},
                     {"proxy_public_key", std::string(43, 'A')},
                     {"proxy_short_id", "0123456789abcdef"},
                     {"proxy_sni", "cdn.example"}};
    // Both holders reach this map by reference through their callbacks, so it is declared before
    // them and outlives them. It stands in for the secure store across the two starts.
    std::map<std::string, std::string> vault;
    auto attach = [&](ProxyConfigNotifier& holder) {
        holder.setCredentialVault({[&](const std::string& k) -> std::optional<std::string> {
                                       auto it = vault.find(k);
                                       return it == vault.end() ? std::nullopt
                                                                : std::optional<std::string>(it->second);
                                   },
                                   [&](const std::string& k, const std::string& v) { vault[k] = v; }});
    };
    {
        ProxyConfigNotifier holder;
        // The vault has to be attached before first(), because the load itself moves the
        // credential.
        attach(holder);
        const ProxyConfig config = awaitTask(holder.first());
        EXPECT_TRUE(proxyConfigProblems(config).empty());
        // Loading pushes the configuration once, with the spaces around the server removed and the
        // credential still filled in although it is being moved.
        ASSERT_EQ(store->proxyPushes.size(), 1u);
        EXPECT_EQ(store->proxyPushes[0].server, "10.0.0.2:443");
        EXPECT_EQ(store->proxyPushes[0].userId, uuid);
    }
    EXPECT_EQ(store->stored["proxy_uuid"], "");
    EXPECT_EQ(vault["proxy_uuid"], uuid);

    // The next start reads it from the vault.
    ProxyConfigNotifier holder;
    // The plain store no longer holds the credential, so the right userId here can come only from
    // the vault.
    attach(holder);
    EXPECT_EQ(awaitTask(holder.first()).userId, uuid);

    // Each of the five texts breaks its own rule. The comparison is of whole vectors, so the order
    // in which problems are reported is fixed as well.
    ProxyConfig malformed{true, "host:1", "nope", "short", "XYZ", ""};
    EXPECT_EQ(proxyConfigProblems(malformed),
              (std::vector<std::string>{"server", "uuid", "public key", "short id", "sni"}));
}

}  // namespace network_preferences_test
}  // namespace tarvex
