// The media forwarder's field of Settings > Network in the running application against the real
// core: on the phone's Network page at 420 x 800 and in the desktop's settings window, shown in
// full; "Use this installation" names this device and a saved id reaches the core's setting and
// is advertised without a restart; text that is no peer id is refused under the field, nothing
// saved; the empty text names none.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "app/providers/network/media_forwarder_setting.h"
#include "forwarder_card_steps.h"
#include "free_udp_port.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/shell_router.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/phone/mobile_route.h"
#include "ui/user_settings/media_forwarder_card.h"
#include "ui/user_settings/user_settings_dialog.h"

namespace tarvex {
namespace media_forwarder_setting_test {

using testing::pressShown;
using testing::RunningShell;
using testing::shownForwarderCard;
using testing::waitUntil;

constexpr char kKey[] = "node_media_forwarder";

QString storedForwarder() {
    return QString::fromStdString(testing::awaitTask(api::loadSetting(kKey)).value_or("<none>"));
}

void save(MediaForwarderCard* card, const QString& text) {
    card->field()->setText(text);
    card->field()->setErrorText(std::nullopt);
    pressShown(card->findChild<TarvexButton*>("forwarder:save"));
}

TEST(MediaForwarderSetting, TheFieldNamesAForwarderTheCoreKeepsAndRefusesWhatIsNoPeerId) {
    QTemporaryDir root;
    // Another installation's id, made in a folder of its own before this one's is prepared.
    const QString other =
        testing::prepareLoopbackInstallation(root.filePath("f"), testing::freeUdpPort(), {});
    testing::prepareLoopbackInstallation(root.filePath("a"), testing::freeUdpPort(), {});
    RunningShell shell{testing::loopbackHost()};
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    const QString device =
        QString::fromStdString(testing::awaitTask(api::getLocalDevicePeerId()).value_or(""));
    ASSERT_FALSE(device.isEmpty());
    const ForwarderInfoNotifier& advertised = shell.state.forwarderInfoProvider();
    const auto openNetwork = [&] {
        shell.app->router()->open(ScreenRoute::of(RouteKind::settings, {}, QStringLiteral("network")));
    };

    // The phone's page: this installation names itself, and the running core serves as the
    // forwarder at once.
    shell.window.setMinimumSize(360, 500);
    shell.window.resize(420, 800);
    ASSERT_TRUE(waitUntil([&] { return shell.app->shell()->showsPhoneShell(); }));
    openNetwork();
    MediaForwarderCard* card = shownForwarderCard(shell.app->shell()->phoneShell());
    ASSERT_TRUE(card);
    auto* status = card->findChild<QLabel*>("forwarder:status");
    EXPECT_TRUE(waitUntil([&] { return status->text() == "No media forwarder named"; }))
        << status->text().toStdString();
    pressShown(card->findChild<TarvexButton*>("forwarder:useThis"));
    ASSERT_TRUE(waitUntil([&] { return card->field()->text() == device; }))
        << card->field()->text().toStdString();
    pressShown(card->findChild<TarvexButton*>("forwarder:save"));
    ASSERT_TRUE(waitUntil([&] {
        return advertised.state() == ForwarderInfo{device, true};
    })) << advertised.state().peerId.toStdString();
    EXPECT_EQ(storedForwarder(), device);
    EXPECT_EQ(status->text(), "This installation is the media forwarder");

    // Not a peer id: refused with its reason under the field, the saved forwarder kept. The
    // application refuses what is not shaped as a peer id; the core what names no valid key.
    const QString refusal = *mediaForwarderRefusal(QStringLiteral("x"));
    struct Bad {
        QString text;
        QString error;
    };
    const QString zeroKey = QStringLiteral("12D3KooW9pNAk8aiBuGVQtWRdbkLmo5qVL3e2h5UxbN2Nz9ttwiw");
    for (const Bad& bad :
         std::vector<Bad>{{QStringLiteral("relay.example.org"), refusal},
                          {device.left(30), refusal},
                          {device + QStringLiteral("z"), refusal},
                          {device.left(51) + QStringLiteral("0"), refusal},
                          {QStringLiteral("12D3KooW") + QString(44, QLatin1Char('1')), refusal},
                          {zeroKey, QStringLiteral("Not saved: not the peer id of an installation")}}) {
        save(card, bad.text);
        EXPECT_TRUE(waitUntil([&] { return card->field()->errorText().has_value(); }))
            << bad.text.toStdString();
        EXPECT_EQ(card->field()->errorText().value_or(QString()), bad.error) << bad.text.toStdString();
        EXPECT_EQ(card->field()->text(), bad.text);
        EXPECT_EQ(storedForwarder(), device) << bad.text.toStdString();
        EXPECT_EQ(mediaForwarderSettingProvider(shell.state).state().peerId, device)
            << bad.text.toStdString();
    }

    // The desktop's window: another installation, with spaces around it, saved and advertised
    // offline until it is seen; then the empty text names none.
    shell.window.resize(1280, 800);
    ASSERT_TRUE(waitUntil([&] { return !shell.app->shell()->showsPhoneShell(); }));
    openNetwork();
    ASSERT_TRUE(waitUntil([] { return openUserSettingsWindow() != nullptr; }));
    card = shownForwarderCard(openUserSettingsWindow());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->field()->text(), device) << "the field shows what the core keeps";
    save(card, QStringLiteral("  ") + other + QStringLiteral(" "));
    ASSERT_TRUE(waitUntil([&] {
        return advertised.state() == ForwarderInfo{other, false};
    })) << advertised.state().peerId.toStdString();
    EXPECT_EQ(storedForwarder(), other);
    EXPECT_EQ(card->field()->text(), other);
    EXPECT_EQ(card->field()->errorText(), std::nullopt);
    status = card->findChild<QLabel*>("forwarder:status");
    EXPECT_EQ(status->text(), "In use: " + other.left(12) + "... · not seen online yet");
    save(card, QString());
    ASSERT_TRUE(waitUntil([&] { return advertised.state() == ForwarderInfo{}; }))
        << advertised.state().peerId.toStdString();
    EXPECT_EQ(storedForwarder(), "");
    EXPECT_EQ(status->text(), "No media forwarder named");
    shell.closeDialogs();
    testing::stopNodeQuietly();
}

}  // namespace media_forwarder_setting_test
}  // namespace tarvex
