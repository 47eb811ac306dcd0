// The start-up sequence against a fake host that records every call: the order, the early stops,
// the tolerated failures and the retry or go-on choice after one that is not.

#include <gtest/gtest.h>

#include <QHash>
#include <QStringList>
#include <stdexcept>

#include "await_task.h"
#include "qstring_printer.h"
#include "ui/common/startup/shell_bootstrap.h"

namespace tarvex {
namespace shell_bootstrap_test {

// Stands in for the shell during the start-up sequence: each method appends a name to `calls`,
// then answers from the public fields, which a test sets before the run. Asynchronous steps go
// through `step()`, which can throw a set number of times, while plain void methods append
// directly and so cannot be made to fail. `stepFailed()` writes to `failedSteps` and not to
// `calls`, so a question to the user never shifts the recorded order. Tests compare `calls` entry
// by entry, which makes any new, dropped or moved host call visible.
class FakeHost : public ShellBootstrapHost {
  public:
    QStringList calls;
    QHash<QString, int> failures;  // call name -> how many times it throws first
    // Answers to failure questions, taken from the front, one per question. Once the list is empty
    // each further question is answered with goOn, so a test that expects a stop or a skip can
    // leave it unset.
    QList<BootstrapFailureChoice> choices;
    QStringList failedSteps;
    bool identityExists = true;
    bool unlockAnswer = true;
    bool unlockSetsOverlay = true;
    std::optional<WelcomeResult> welcome;
    LoadedIdentity identity{"12D3KooWself", std::nullopt, std::nullopt};
    // How many `loadIdentity()` calls report an error in their result. This is apart from
    // `failures`, which would make the same call throw instead.
    int identityErrors = 0;
    bool overlay = false;
    bool shown = true;
    bool linkAnswer = false;
    bool pendingLink = false;

    QCoro::Task<void> step(const QString& name) {
        // Recorded before the possible throw, so failed attempts count too: with {"servers", 2}
        // and two retries, "servers" stands in `calls` three times.
        calls << name;
        // `value()` answers 0 for an unlisted name without inserting it; the decrement below
        // therefore touches only names a test has listed.
        if (failures.value(name) > 0) {
            --failures[name];
            throw std::runtime_error((name + " broke").toStdString());
        }
        // Makes the function a coroutine that finishes without ever suspending. `name` is a
        // reference, often to a temporary such as "relay:" + domain, so an await added before its
        // last use could leave it dangling.
        co_return;
    }

    bool mounted() const override { return shown; }
    bool unlocking() const override { return overlay; }
    void setUnlocking(bool on) override {
        overlay = on;
        // Recorded even when the state does not change, so a needless second "overlay off" would
        // break the exact comparisons.
        calls << (on ? "overlay on" : "overlay off");
    }
    void log(const QString&) override {}
    QCoro::Task<BootstrapFailureChoice> stepFailed(QString name, QString, bool) override {
        failedSteps << name;
        // The choice is ready at once; no test waits on a dialog.
        co_return choices.isEmpty() ? BootstrapFailureChoice::goOn : choices.takeFirst();
    }
    QCoro::Task<bool> hasPendingWipe() override {
        co_await step("hasPendingWipe");
        // A wipe is pending in every run, which is why the expected lists open with both wipe
        // calls.
        co_return true;
    }
    QCoro::Task<void> performPendingWipe() override { return step("performPendingWipe"); }
    QCoro::Task<bool> hasPendingLink() override {
        co_await step("hasPendingLink");
        co_return pendingLink;
    }
    QCoro::Task<void> importPendingLink() override { return step("importPendingLink"); }
    QCoro::Task<bool> hasIdentity() override {
        co_await step("hasIdentity");
        co_return identityExists;
    }
    QCoro::Task<std::optional<WelcomeResult>> showWelcome() override {
        co_await step("welcome");
        co_return welcome;
    }
    QCoro::Task<bool> unlockExistingIdentity() override {
        co_await step("unlockFlow");
        // The overlay goes up only after an accepted unlock, so "overlay on" follows "unlockFlow"
        // directly and a refused unlock leaves no overlay behind.
        if (unlockSetsOverlay && unlockAnswer) setUnlocking(true);
        co_return unlockAnswer;
    }
    QCoro::Task<void> unlockWithoutPassword() override { return step("unlockWithoutPassword"); }
    QCoro::Task<LoadedIdentity> loadIdentity() override {
        co_await step("loadIdentity");
        // The error is put on a copy, so `identity` stays as the test set it and a retry gets a
        // clean result once the counter reaches 0.
        LoadedIdentity loaded = identity;
        if (identityErrors > 0) {
            --identityErrors;
            loaded.error = "store is locked";
        }
        co_return loaded;
    }
    QCoro::Task<void> applyMotionAndAudioPreferences() override { return step("preferences"); }
    void showConnectingDialog() override { calls << "connecting"; }
    void dismissConnectingDialog() override { calls << "dismissConnecting"; }
    QCoro::Task<void> saveMnemonic(QString) override { return step("saveMnemonic"); }
    void showMnemonic(const QString&) override { calls << "showMnemonic"; }
    QCoro::Task<void> applyRelay(std::optional<QString> domain) override {
        // The domain becomes part of the recorded name, with "-" for none: "relay:-" means the
        // relay was applied without a domain from the welcome screen.
        return step("relay:" + domain.value_or("-"));
    }
    QCoro::Task<void> pushAutoDownloadConfig() override { return step("autoDownload"); }
    QCoro::Task<void> loadCachedMediaSettings() override { return step("media"); }
    void scheduleTrendingPrefetch() override { calls << "prefetch"; }
    QCoro::Task<void> loadProxySettings() override { return step("proxy"); }
    QCoro::Task<void> loadServers() override { return step("servers"); }
    QCoro::Task<void> loadUnreadState() override { return step("unread"); }
    QCoro::Task<void> loadPerUserState() override { return step("perUser"); }
    QCoro::Task<void> loadRingtoneVolume() override { return step("ringtone"); }
    QCoro::Task<void> loadNicknames() override { return step("nicknames"); }
    QCoro::Task<void> loadStripAndCallPreferences() override { return step("strip"); }
    void startConversationPreviews() override { calls << "previews"; }
    QCoro::Task<void> startNode() override { return step("node"); }
    QCoro::Task<void> saveDisplayName(QString name) override { return step("name:" + name); }
    void startBackgroundLoads() override { calls << "background"; }
    QCoro::Task<void> loadRemainingLists() override { return step("lists"); }
    void registerNotificationHandlers() override { calls << "notifications"; }
    QCoro::Task<bool> runDeviceLink() override {
        co_await step("deviceLink");
        co_return linkAnswer;
    }
    QCoro::Task<void> restartAfterLink() override { return step("restart"); }
};

// The loads made before the node starts, in order. "relay:-" must stay first: the first-start case
// drops it with `mid(1)` and puts the relay chosen on the welcome screen in its place.
const QStringList kLocalLoads{"relay:-", "autoDownload", "media",    "prefetch",  "proxy", "servers",
                              "unread",  "perUser",      "ringtone", "nicknames", "strip"};

// What follows an accepted unlock when nothing fails and no link is pending. The overlay stays up
// through the local loads and comes down before the node starts.
QStringList afterUnlock() {
    return QStringList{"loadIdentity", "preferences"} + kLocalLoads +
           QStringList{"overlay off", "previews", "node", "background", "lists", "notifications"};
}

// Both runs share one ShellBootstrap and one host, so anything the second run did would be added
// to the same `calls`.
void run(FakeHost& host) {
    ShellBootstrap bootstrap(host);
    testing::awaitTask(bootstrap.run());
    testing::awaitTask(bootstrap.run());  // a second run returns at once
}

TEST(ShellBootstrap, RunsAnExistingIdentityInOrderOnce) {
    FakeHost host;
    run(host);
    EXPECT_EQ(host.calls, QStringList({"hasPendingWipe", "performPendingWipe", "hasPendingLink",
                                       "hasIdentity", "unlockFlow", "overlay on"}) +
                              afterUnlock());
    EXPECT_FALSE(host.overlay);
}

// Neither "overlay on" nor "overlay off" is expected: the password-less unlock raises no overlay,
// and the sequence must not take down one that is not up.
TEST(ShellBootstrap, FirstStartCreatesShowsThePhraseAndKeepsTheWelcomeRelay) {
    FakeHost host;
    host.identityExists = false;
    host.welcome = WelcomeResult{"create_new", "relay.example.org", "Mira"};
    host.identity.mnemonic = "one two three";
    run(host);
    // The name is published once the node runs, before anything else reaches the network.
    const QStringList expected =
        QStringList{"hasPendingWipe", "performPendingWipe",    "hasPendingLink",         "hasIdentity",
                    "welcome",        "unlockWithoutPassword", "loadIdentity",           "preferences",
                    "saveMnemonic",   "showMnemonic",          "relay:relay.example.org"} +
        kLocalLoads.mid(1) +
        QStringList{"previews", "node", "name:Mira", "background", "lists", "notifications"};
    EXPECT_EQ(host.calls, expected);
}

TEST(ShellBootstrap, LinkingHidesThePhraseAndEndsWithTheLinkDialog) {
    FakeHost host;
    host.identityExists = false;
    host.welcome = WelcomeResult{"link_device", "relay.tarvex.net"};
    host.identity.mnemonic = "temporary words";
    host.linkAnswer = true;
    run(host);
    EXPECT_TRUE(host.calls.contains("connecting"));
    EXPECT_FALSE(host.calls.contains("saveMnemonic"));
    EXPECT_FALSE(host.calls.contains("showMnemonic"));
    EXPECT_EQ(host.calls.mid(host.calls.size() - 3),
              QStringList({"dismissConnecting", "deviceLink", "restart"}));
}

// The start after a link installs the linked identity; its node's first start puts the linked
// data in the store, so what was read from the store before is read again right after it.
TEST(ShellBootstrap, TheStartAfterALinkReadsTheLinkedDataOnceTheNodeInstalledIt) {
    // Only "servers", "unread", "perUser", "nicknames" and "previews" come a second time, after
    // "node"; the relay, media, proxy, ringtone and strip loads are not repeated.
    FakeHost host;
    host.pendingLink = true;
    run(host);
    const QStringList expected =
        QStringList{"hasPendingWipe",    "performPendingWipe", "hasPendingLink",
                    "importPendingLink", "hasIdentity",        "unlockFlow",
                    "overlay on",        "loadIdentity",       "preferences"} +
        kLocalLoads +
        QStringList{"overlay off", "previews", "node",       "servers", "unread",       "perUser",
                    "nicknames",   "previews", "background", "lists",   "notifications"};
    EXPECT_EQ(host.calls, expected);
    // A link that could not be installed reads nothing twice.
    FakeHost failed;
    failed.pendingLink = true;
    failed.failures = {{"importPendingLink", 1}};
    run(failed);
    EXPECT_EQ(failed.calls.count("servers"), 1);
}

TEST(ShellBootstrap, ARestoredBackupIsUnlockedAsAStoredIdentity) {
    // The backup may carry a password: the unlock flow asks for it where the password-less
    // unlock of a new identity would fail.
    FakeHost host;
    host.identityExists = false;
    host.welcome = WelcomeResult{"restored_backup", "relay.tarvex.net"};
    host.unlockAnswer = false;
    run(host);
    // `mid(4)` skips the two wipe calls, "hasPendingLink" and "hasIdentity". The rest is compared
    // to its end, so the refused unlock must also be the last call.
    EXPECT_EQ(host.calls.mid(4), QStringList({"welcome", "unlockFlow"}));
}

TEST(ShellBootstrap, AFailedNameSaveCanBeRetried) {
    FakeHost host;
    host.identityExists = false;
    host.welcome = WelcomeResult{"create_new", "relay.tarvex.net", "Mira"};
    host.failures = {{"name:Mira", 1}};
    host.choices = {BootstrapFailureChoice::retry};
    run(host);
    // The step's title as shown to the user, not the name in `calls`; rewording it in the sequence
    // breaks this check.
    EXPECT_EQ(host.failedSteps, QStringList({"Saving your display name"}));
    EXPECT_EQ(host.calls.count("name:Mira"), 2);
    EXPECT_EQ(host.calls.last(), "notifications");
}

TEST(ShellBootstrap, AGivenUpUnlockLoadsNothing) {
    FakeHost host;
    host.unlockAnswer = false;
    run(host);
    EXPECT_EQ(host.calls.last(), "unlockFlow");
}

TEST(ShellBootstrap, ToleratedFailuresAreLoggedAndPassed) {
    FakeHost host;
    host.failures = {{"performPendingWipe", 1}, {"hasPendingLink", 1}, {"unread", 1}, {"ringtone", 1}};
    run(host);
    // This is the check that proves tolerance: a question would be answered with goOn by default,
    // and the run would still reach "notifications".
    EXPECT_TRUE(host.failedSteps.isEmpty());
    EXPECT_EQ(host.calls.last(), "notifications");
}

TEST(ShellBootstrap, AFailedStepTakesTheOverlayDownAndCanBeRetried) {
    FakeHost host;
    host.failures = {{"servers", 2}};
    host.choices = {BootstrapFailureChoice::retry, BootstrapFailureChoice::retry};
    run(host);
    EXPECT_EQ(host.failedSteps, QStringList({"Loading servers", "Loading servers"}));
    EXPECT_EQ(host.calls.count("servers"), 3);
    // The overlay came down before the first question, never stayed up.
    EXPECT_EQ(host.calls.indexOf("overlay off"), host.calls.indexOf("servers") + 1);
    EXPECT_FALSE(host.overlay);
    EXPECT_EQ(host.calls.last(), "notifications");
}

TEST(ShellBootstrap, GoingOnSkipsOnlyTheFailedStep) {
    FakeHost host;
    host.failures = {{"node", 1}};
    host.choices = {BootstrapFailureChoice::goOn};
    run(host);
    EXPECT_EQ(host.failedSteps, QStringList({"Starting the node"}));
    EXPECT_EQ(host.calls.count("node"), 1);
    EXPECT_EQ(host.calls.last(), "notifications");
}

TEST(ShellBootstrap, AFailedIdentityCheckGoesTheUnlockWay) {
    FakeHost host;
    // The check throws before it can answer, so the sequence knows nothing of an identity and must
    // not offer the welcome screen as if there were none.
    host.failures = {{"hasIdentity", 1}};
    run(host);
    EXPECT_FALSE(host.calls.contains("welcome"));
    EXPECT_TRUE(host.calls.contains("unlockFlow"));
}

TEST(ShellBootstrap, AnIdentityLoadErrorIsShownClearsTheOverlayAndStopsUnlessRetried) {
    FakeHost stops;
    stops.identityErrors = 1;
    // With no choices set the answer is goOn, yet the run ends here: unlike a failed node start, a
    // missing identity cannot be skipped. The second run inside `run()` counts too, since the
    // error is used up by then and a fresh start would get as far as "relay:-".
    run(stops);
    EXPECT_EQ(stops.failedSteps, QStringList({"Loading the identity"}));
    EXPECT_FALSE(stops.overlay);
    EXPECT_FALSE(stops.calls.contains("relay:-"));

    FakeHost retries;
    retries.identityErrors = 1;
    retries.choices = {BootstrapFailureChoice::retry};
    run(retries);
    EXPECT_EQ(retries.calls.count("loadIdentity"), 2);
    EXPECT_EQ(retries.calls.last(), "notifications");
}

}  // namespace shell_bootstrap_test
}  // namespace tarvex
