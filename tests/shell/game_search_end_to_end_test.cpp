// The showcase's game search against the real core: with no game catalogue named, the picker says
// so and where to name one, instead of blaming the connection; once one is named, a catalogue that
// cannot be reached is a failed search again.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>

#include "await_task.h"
#include "bridge/api/identity.h"
#include "bridge/api/storage.h"
#include "on_screen.h"
#include "running_shell.h"
#include "shell/people/game_picker.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/user_settings/game_catalogue_card.h"

namespace tarvex {
namespace game_search_end_to_end_test {

using testing::awaitTask;
using testing::RunningShell;
using testing::useDataDir;
using testing::waitUntil;
using testing_support::shownOnScreen;

TEST(GameSearchEndToEnd, WithoutACatalogueThePickerSaysNoneIsNamedAndWhereToNameOne) {
    QTemporaryDir home;
    useDataDir(home.path());
    awaitTask(api::loadOrCreateIdentity());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    TarvexDialogRoute* route = showGamePickerDialog(&shell.window, [](std::optional<PickedGame>) {});
    ASSERT_NE(route, nullptr);
    auto* field = route->findChild<TarvexTextField*>("gameSearch");
    ASSERT_NE(field, nullptr);
    const auto errorLine = [&]() -> QLabel* {
        for (auto* label : route->findChildren<QLabel*>("gameSearchErrorText"))
            if (label->isVisible()) return label;
        return nullptr;
    };

    field->setText("harbour");
    ASSERT_TRUE(waitUntil([&] { return errorLine() != nullptr; }, 10000));
    waitUntil([&] { return bool(shownOnScreen(errorLine())); }, 2000);
    EXPECT_TRUE(shownOnScreen(errorLine()));
    EXPECT_EQ(errorLine()->text(), kNoGameCatalogueText);
    EXPECT_FALSE(errorLine()->text().contains("connection"));

    // A catalogue named that does not answer: the search failed, and says so.
    awaitTask(api::saveSetting(kGameCatalogueSettingKey, "https://127.0.0.1:1/api"));
    field->setText("harbours");
    ASSERT_TRUE(waitUntil([&] { return errorLine() && errorLine()->text() == kGameSearchFailedText; }, 20000))
        << (errorLine() ? errorLine()->text().toStdString() : "no error line");
    route->close(QVariant());
}

}  // namespace game_search_end_to_end_test
}  // namespace tarvex
