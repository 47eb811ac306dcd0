#pragma once
// A direct pane's call against the real call holder, its media a fake: the window the panes go
// in, the peer's call signals and the fake session's reports.

#include <gtest/gtest.h>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "fake_call_media.h"
#include "messaging_core_fake.h"
#include "theme/tarvex_theme.h"
#include "ui/chat/panes/chat_pane.h"

namespace tarvex::testing {

inline const QString kPeer = QStringLiteral("12D3KooWPeerOfThisPane");
inline const QString kCall = QStringLiteral("0123456789abcdef0123456789abcdef");

class CallPanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TarvexTheme::setApplicationTheme(TarvexTheme::dark());
        FakeCoreApi::install<MessagingCoreFake>();
        app.callProvider().makeMedia = [this] {
            auto m = std::make_unique<FakeMedia>();
            media = m.get();
            return std::unique_ptr<CallMedia>(std::move(m));
        };
        app.callProvider().coreLog = [](const QString&) {};
        window.resize(700, 500);
    }
    ChatPane* show(const QString& peer) {
        auto* pane = new ChatPane(app, peer, 0, &window);
        pane->resize(window.size());
        window.show();
        return pane;
    }
    void signal(const QString& from, const QString& type, const QString& payload) {
        awaitTask(app.callProvider().handleCallSignal(from, type, payload));
    }

    AppState app;
    QWidget window;
    FakeMedia* media = nullptr;
};

}  // namespace tarvex::testing
