// The phone's Files & Storage, Security, people, Devices and Backup pages in the running
// application against the real core, at 420 x 800: the cache limits and the image quality read
// and write the holders the settings window shows; the verified and blocked lists follow their
// holders; an application lock set on the Security page is asked for at the next start, and a
// wrong secret (a password, or a PIN where the lock is one) does not remove it; a backup exported
// from the Backup page restores in a fresh folder, and a cancelled save leaves nothing behind.

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "app/services/app_lock_service.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "on_screen.h"
#include "own_process_steps.h"
#include "phone_settings_steps.h"
#include "qstring_printer.h"
#include "ui/components/selector_pill.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/phone/settings/phone_backup_page.h"
#include "ui/phone/settings/phone_security_page.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/archive/message_proof.h"
#include "ui/user_settings/verify_proof_section.h"
#include "ui/user_settings/settings_controls.h"
#include "ui/user_settings/settings_io.h"
#include "ui/user_settings/user_settings_dialog.h"

namespace tarvex {
namespace phone_settings_data_test {

using testing::answerPassphrase;
using testing::dialogNamed;
using testing::RunningShell;
using testing::waitUntil;
using testing_support::shownOnScreen;
using namespace phone_settings_test;

constexpr char kOwnProcess[] = "TARVEX_PHONE_DATA_OWN_PROCESS";
constexpr char kUnlockHome[] = "TARVEX_PHONE_DATA_UNLOCK_HOME";
constexpr char kRestoreBackup[] = "TARVEX_PHONE_DATA_RESTORE_BACKUP";
constexpr char kPeer[] = "TARVEX_PHONE_DATA_PEER";
constexpr char kPassword[] = "harbour lantern";

bool toastSays(const QString& text) {
    return TarvexToast::current() && TarvexToast::current()->accessibleName().contains(text);
}

QString textOf(QWidget* box, const char* name) {
    auto* label = box ? box->findChild<QLabel*>(name) : nullptr;
    return label ? label->text() : QString();
}

// Types `first` (and `second` into the confirmation, when there is one) in the lock's secret
// dialog and presses OK; the dialog, or null when none is open.
TarvexDialogRoute* answerLockSecret(RunningShell& shell, const QString& first, const QString& second = {}) {
    if (!waitUntil([&] { return dialogNamed(shell, "lockSecretDialog") != nullptr; })) return nullptr;
    TarvexDialogRoute* route = dialogNamed(shell, "lockSecretDialog");
    const auto fields = route->findChildren<TarvexTextField*>();
    if (!fields.isEmpty()) fields[0]->setText(first);
    if (fields.size() > 1) fields[1]->setText(second);
    auto* ok = route->findChild<TarvexButton*>("lockSecret:confirm");
    if (ok) QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    return route;
}

TEST(PhoneStoragePage, TheLimitsAndTheQualityShowAndWriteTheHoldersTheWindowShows) {
    PhoneSettings s;
    ASSERT_TRUE(s.open());
    AppState& state = s.shell.state;
    SettingsSubPage* page = s.openPage("storage");
    ASSERT_TRUE(page);
    QStringList sections;
    for (auto* label : page->findChildren<PhoneSectionLabel*>()) sections << label->text();
    EXPECT_EQ(sections, QStringList({"Usage", "Cache Limits", "Media"}));

    // Each limit at its default, every part of it on screen once scrolled to.
    const struct {
        const char* label;
        const char* value;
    } kLimits[] = {{"Auto-download", "169 MB"},
                   {"Downloaded files limit", "5.0 GB"},
                   {"Vault cache limit", "1.0 GB"},
                   {"Emotes & GIFs limit", "512 MB"}};
    for (const auto& c : kLimits) {
        QWidget* limit = page->findChild<QWidget*>(QStringLiteral("limit:") + c.label);
        ASSERT_TRUE(limit) << c.label;
        scrollTo(limit);
        EXPECT_EQ(textOf(limit, "limitValue"), c.value) << c.label;
        for (QWidget* part : {static_cast<QWidget*>(limit->findChild<SettingsSlider*>()),
                              static_cast<QWidget*>(limit->findChild<QLabel*>("limitCaption"))})
            EXPECT_TRUE(shownOnScreen(part)) << c.label << ": " << shownOnScreen(part).message();
    }

    // The auto-download slider pressed at its start turns auto-download off.
    QWidget* autoDownload = page->findChild<QWidget*>("limit:Auto-download");
    auto* slider = autoDownload->findChild<SettingsSlider*>();
    scrollTo(slider);
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(1, slider->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return state.autoDownloadThresholdProvider().valueOr(-1) == 0; }));
    EXPECT_EQ(textOf(autoDownload, "limitValue"), "Off");
    EXPECT_EQ(textOf(autoDownload, "limitCaption"), "Off: files show a download button instead");
    // A limit changed elsewhere shows here at once.
    testing::awaitTask(state.vaultCacheCapProvider().setCap(1023));
    EXPECT_EQ(textOf(page->findChild<QWidget*>("limit:Vault cache limit"), "limitValue"), "1023 MB");

    // Balanced until chosen otherwise; the chip chosen, its line under the chips.
    auto* small = page->findChild<SelectorPill*>("quality:Small");
    ASSERT_TRUE(small);
    EXPECT_TRUE(page->findChild<SelectorPill*>("quality:Balanced")->isSelected());
    tap(small);
    ASSERT_TRUE(waitUntil([&] { return state.imageQualityProvider().valueOr({}) == ImageQuality::small; }));
    EXPECT_TRUE(small->isSelected());
    EXPECT_FALSE(page->findChild<SelectorPill*>("quality:Balanced")->isSelected());
    EXPECT_EQ(textOf(page, "qualityDescription"), "Aggressive compression for slow connections");
    EXPECT_TRUE(shownOnScreen(small)) << shownOnScreen(small).message();
    s.back();

    // Widened, the settings window's section shows the same values.
    resizeTo(s.shell, 1280);
    ASSERT_TRUE(waitUntil([&] { return !s.shell.app->shell()->showsPhoneShell(); }));
    showUserSettingsDialog(&s.shell.window, state, nullptr, {.category = SettingsCategory::storage});
    ASSERT_TRUE(waitUntil([&] { return openUserSettingsWindow() != nullptr; }));
    UserSettingsWindow* window = openUserSettingsWindow();
    SelectorPill* desktopSmall = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (desktopSmall = window->findChild<SelectorPill*>("quality:Small (30%)")); }));
    EXPECT_TRUE(desktopSmall->isSelected());
}

// The verified and blocked people as the holders hold them, in text order, each row's action
// taking its id off the page; the devices page with this device alone and both of its actions.
TEST(PhonePeoplePages, EachListFollowsItsHolderAndTheDevicesPageShowsItsActions) {
    PhoneSettings s;
    ASSERT_TRUE(s.open());
    AppState& state = s.shell.state;
    // Added in the other order than they are listed.
    const QString early = "12D3KooWGzKZj578w8u9naoGRsvqqUDCk3b9X4TfM7j2oqjRGjkG";
    const QString late = "12D3KooWQAzFprvST8ZJuGJ8tTPvW6VsRVTeuvYKUW836uDZE2yg";
    const struct {
        const char* key;
        const char* empty;
        const char* action;  // the row's button that takes the id off
        std::function<QCoro::Task<void>(const QString&, bool)> set;
    } kPages[] = {
        {"verified", "No verified contacts yet.", "Remove",
         [&](const QString& id, bool on) { return state.verifiedPeersProvider().setVerified(id, on); }},
        {"blocked", "No blocked users.", "Unblock",
         [&](const QString& id, bool on) {
             if (on) return state.blockedUsersProvider().block(id);
             return state.blockedUsersProvider().unblock(id);
         }},
    };
    const auto rowIds = [](QWidget* page) {
        QStringList ids;
        for (QWidget* row : page->findChildren<QWidget*>(QRegularExpression("^person:")))
            if (row->isVisibleTo(page)) ids << row->objectName().mid(7);
        return ids;
    };
    const auto says = [](QWidget* page, const char* text) {
        for (QLabel* label : page->findChildren<QLabel*>())
            if (label->isVisibleTo(page) && label->text().startsWith(QString::fromUtf8(text))) return true;
        return false;
    };
    for (const auto& c : kPages) {
        SettingsSubPage* page = s.openPage(c.key);
        ASSERT_TRUE(page) << c.key;
        EXPECT_TRUE(says(page, c.empty)) << c.key;
        testing::awaitTask(c.set(late, true));
        testing::awaitTask(c.set(early, true));
        ASSERT_TRUE(waitUntil([&] { return rowIds(page).size() == 2; })) << c.key;
        EXPECT_EQ(rowIds(page), QStringList({early, late})) << c.key;
        EXPECT_FALSE(says(page, c.empty));
        QWidget* row = page->findChild<QWidget*>("person:" + early);
        EXPECT_EQ(textOf(row, "personId"), early.left(8) + "..." + early.right(8));
        auto* action = row->findChild<TarvexButton*>(c.action);
        ASSERT_TRUE(action) << c.key;
        EXPECT_TRUE(shownOnScreen(action)) << c.key << ": " << shownOnScreen(action).message();
        tap(action);
        ASSERT_TRUE(waitUntil([&] { return rowIds(page) == QStringList({late}); })) << c.key;
        testing::awaitTask(c.set(late, false));
        EXPECT_TRUE(waitUntil([&] { return says(page, c.empty); })) << c.key;
        s.back();
    }

    SettingsSubPage* page = s.openPage("devices");
    ASSERT_TRUE(page);
    QStringList sections;
    for (auto* label : page->findChildren<PhoneSectionLabel*>()) sections << label->text();
    EXPECT_EQ(sections, QStringList({"Your Devices", "Link a Device"}));
    EXPECT_TRUE(says(page, "Only this device is linked"));
    for (const char* name : {"devices:link", "devices:reset"}) {
        QWidget* button = page->findChild<QWidget*>(name);
        ASSERT_TRUE(button) << name;
        scrollTo(button);
        EXPECT_TRUE(shownOnScreen(button)) << name << ": " << shownOnScreen(button).message();
    }
}

TEST(PhoneSecurityPage, AnApplicationLockSetOnThePageIsAskedForAtTheNextStart) {
    if (!testing::inOwnProcess(kOwnProcess)) return;
    PhoneSettings s;
    ASSERT_TRUE(s.open());
    SettingsSubPage* page = s.openPage("security");
    ASSERT_TRUE(page);
    auto* security = page->findChild<PhoneSecurityPage*>();
    ASSERT_TRUE(security);
    ASSERT_TRUE(waitUntil([&] { return !security->loading(); }, 30000));
    QStringList sections;
    for (auto* label : page->findChildren<PhoneSectionLabel*>()) sections << label->text();
    EXPECT_EQ(sections, QStringList({"Call Privacy", "App Lock", "Recovery", "Verify a Proof"}));
    EXPECT_EQ(textOf(page, "appLock:status"), "Not set");
    EXPECT_EQ(textOf(page, "deviceProtection:status"), "Not set");
    for (const char* name : {"recoveryPhrase", "deviceProtection:Enable", "appLock:Enable"}) {
        QWidget* control = page->findChild<QWidget*>(name);
        ASSERT_TRUE(control) << name;
        scrollTo(control);
        EXPECT_TRUE(shownOnScreen(control)) << name << ": " << shownOnScreen(control).message();
    }

    // Set: asked twice; a confirmation that differs keeps the dialog open.
    tap(page->findChild<TarvexButton*>("appLock:Enable"));
    TarvexDialogRoute* dialog = answerLockSecret(s.shell, kPassword, "harbour lanterns");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(shownOnScreen(dialog->dialog())) << shownOnScreen(dialog->dialog()).message();
    EXPECT_TRUE(waitUntil([&] { return toastSays("Passwords do not match"); }));
    EXPECT_EQ(dialogNamed(s.shell, "lockSecretDialog"), dialog);
    answerLockSecret(s.shell, kPassword, kPassword);
    ASSERT_TRUE(
        waitUntil([&] { return page->findChild<TarvexButton*>("appLock:Remove") != nullptr; }, 30000));
    EXPECT_EQ(textOf(page, "appLock:status"), "Password enabled");
    EXPECT_TRUE(waitUntil([&] { return toastSays("Password set"); }));
    EXPECT_TRUE(testing::awaitTask(api::getIdentityProtectionStatus()).hasPassword);

    // Remove with a wrong password: refused, and the lock stays.
    tap(page->findChild<TarvexButton*>("appLock:Remove"));
    ASSERT_TRUE(answerLockSecret(s.shell, "harbour"));
    EXPECT_TRUE(waitUntil([&] { return toastSays("Wrong password"); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return page->findChild<TarvexButton*>("appLock:Remove") != nullptr; }));
    EXPECT_TRUE(testing::awaitTask(api::getIdentityProtectionStatus()).hasPassword);

    // A lock stored as a PIN is asked for as one: digits only, at most 8, "Wrong PIN" when refused.
    testing::awaitTask(AppLockService::instance().setLockType(QStringLiteral("pin")));
    s.back();
    page = s.openPage("security");
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return textOf(page, "appLock:status") == "PIN enabled"; }, 30000));
    tap(page->findChild<TarvexButton*>("appLock:Remove"));
    ASSERT_TRUE(waitUntil([&] { return dialogNamed(s.shell, "lockSecretDialog") != nullptr; }));
    TarvexDialogRoute* pinDialog = dialogNamed(s.shell, "lockSecretDialog");
    EXPECT_EQ(pinDialog->dialog()->title(), "Enter PIN");
    auto* pinField = pinDialog->findChild<TarvexTextField*>();
    ASSERT_TRUE(pinField);
    QTest::keyClicks(pinField->editor(), "12ab345678901");
    EXPECT_EQ(pinField->text(), "12345678");
    answerLockSecret(s.shell, "1234");
    EXPECT_TRUE(waitUntil([&] { return toastSays("Wrong PIN"); }, 30000));
    // The next start asks for a password, as the lock was set.
    testing::awaitTask(AppLockService::instance().setLockType(QStringLiteral("password")));
    testing::runChildCase(kUnlockHome, s.home, "PhoneSecurityPage.TheNextStartAsksForThePhonesPassword",
                          {kPeer, s.ownId});
}

// Run by the case above: the sealed identity opens only with the password set on the phone.
// A proof of one of the user's own messages, whose sender is the user's whole peer id, verified
// on the page: the result and the id show inside the page, which does not slide sideways.
TEST(PhoneSecurityPage, AVerifiedProofWithItsLongPeerIdFitsThePage) {
    PhoneSettings s;
    ASSERT_TRUE(s.open());
    const QString me = s.ownId;
    const QString peer = QStringLiteral("12D3KooWHarbourMasterOfTheLantern");
    testing::awaitTask(api::sendMessage(peer.toStdString(), "the tide turns at six", "proof-message-1",
                                        std::nullopt, std::nullopt));
    const wire::MessageProofV2 proof = testing::awaitTask(
        api::verifyMessageProofV2("dm", peer.toStdString(), me.toStdString(), "proof-message-1"));
    ASSERT_TRUE(proof.signed_);
    MessageProofData data;
    data.peerId = me;
    data.messageId = QStringLiteral("proof-message-1");
    data.contextId = peer;
    data.contextType = QStringLiteral("dm");

    SettingsSubPage* page = s.openPage("security");
    ASSERT_TRUE(page);
    auto* section = page->findChild<VerifyProofSection*>();
    ASSERT_TRUE(section);
    scrollTo(section->verifyButton());
    section->pasteBox()->setPlainText(proofJsonString(data, proof));
    tap(section->verifyButton());
    QLabel* verdict = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (verdict = section->findChild<QLabel*>("proofVerdict")) != nullptr; }, 20000));
    EXPECT_EQ(verdict->text(), "VERIFIED");
    auto* sender = section->findChild<QLabel*>("proofSender");
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->text().remove(QChar(0x200B)), me);
    const auto senderShown = [&] {
        scrollTo(sender);
        return shownOnScreen(sender);
    };
    waitUntil([&] { return bool(senderShown()); }, 5000);
    EXPECT_TRUE(senderShown()) << senderShown().message();
    QScrollArea* scroll = scrollAreaAbove(section);
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->horizontalScrollBar()->value(), 0);
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    EXPECT_EQ(page->mapTo(&s.shell.window, QPoint(0, 0)).x(), 0);
}

TEST(PhoneSecurityPage, TheNextStartAsksForThePhonesPassword) {
    const QString home = qEnvironmentVariable(kUnlockHome);
    if (home.isEmpty()) GTEST_SKIP() << "run by AnApplicationLockSetOnThePageIsAskedForAtTheNextStart";
    testing::useDataDir(home);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(testing::unlockTheStart(shell, kPassword));
    EXPECT_EQ(shell.state.identityProvider().state().ownId(), qEnvironmentVariable(kPeer));
}

TEST(PhoneBackupPage, ABackupExportedOnThePageRestoresInAFreshFolder) {
    if (!testing::inOwnProcess(kOwnProcess)) return;
    PhoneSettings s;
    ASSERT_TRUE(s.open());
    testing::awaitTask(api::sendMessage(s.ownId.toStdString(), "kept by the phone's backup", "phone-backup-1",
                                        std::nullopt, std::nullopt));
    SettingsSubPage* page = s.openPage("backup");
    ASSERT_TRUE(page);
    auto* backup = page->findChild<PhoneBackupPage*>();
    ASSERT_TRUE(backup);
    TarvexButton* exportButton = page->findChild<TarvexButton*>("Export backup");
    for (QWidget* control : {static_cast<QWidget*>(page->findChild<TarvexToggle*>("backup:files")),
                             static_cast<QWidget*>(page->findChild<TarvexToggle*>("backup:shards")),
                             static_cast<QWidget*>(exportButton)})
        EXPECT_TRUE(shownOnScreen(control)) << shownOnScreen(control).message();
    auto* files = page->findChild<TarvexToggle*>("backup:files");
    tap(files);
    EXPECT_TRUE(files->value());

    // A cancelled save: nothing said, nothing left in the data folder.
    setNextChosenFile(QString());
    tap(exportButton);
    answerPassphrase(s.shell, kPassword);
    ASSERT_TRUE(waitUntil([&] { return backup->exporting(); }));
    ASSERT_TRUE(waitUntil([&] { return !backup->exporting(); }, 60000));
    EXPECT_FALSE(QFile::exists(PhoneBackupPage::exportFile()));
    EXPECT_FALSE(toastSays("Backup exported"));

    QTemporaryDir out;
    const QString file = out.filePath("phone.tarvex");
    setNextChosenFile(file);
    tap(exportButton);
    answerPassphrase(s.shell, kPassword);
    ASSERT_TRUE(waitUntil([&] { return toastSays("Backup exported ("); }, 60000));
    EXPECT_TRUE(TarvexToast::current()->accessibleName().contains(" MB)"));
    EXPECT_FALSE(backup->exporting());
    EXPECT_FALSE(QFile::exists(PhoneBackupPage::exportFile()));
    ASSERT_TRUE(QFile::exists(file));
    testing::runChildCase(kRestoreBackup, file, "PhoneBackupPage.ThePhonesBackupRestoresInAFreshFolder",
                          {kPeer, s.ownId});
}

// Run by the case above: a new data folder takes the backup in with the identity and the message.
TEST(PhoneBackupPage, ThePhonesBackupRestoresInAFreshFolder) {
    const QString file = qEnvironmentVariable(kRestoreBackup);
    if (file.isEmpty()) GTEST_SKIP() << "run by ABackupExportedOnThePageRestoresInAFreshFolder";
    QTemporaryDir fresh;
    testing::useDataDir(fresh.path());
    testing::awaitTask(api::importBackup(file.toStdString(), kPassword), 60000);
    const std::string peerId = qEnvironmentVariable(kPeer).toStdString();
    EXPECT_EQ(testing::awaitTask(api::loadOrCreateIdentity()).peerId, peerId);
    testing::awaitTask(api::openMessageStore());
    const auto messages = testing::awaitTask(api::loadMessages(peerId, 10u));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "kept by the phone's backup");
}

}  // namespace phone_settings_data_test
}  // namespace tarvex
