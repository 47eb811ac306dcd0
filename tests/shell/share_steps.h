#pragma once
// Steps the shell's screen-share suites take in a server's voice channel: sharing a source from the
// picker, finding the stage and its buttons, and the share view's video on screen.

#include <QTest>

#include "binding/video/rtc_video_view.h"
#include "running_shell.h"
#include "shell/frame/main_pane.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/screen_share/screen_share_picker.h"
#include "ui/voice/voice_channel_pane.h"
#include "wait_for.h"

namespace tarvex::testing {

// Picks `sourceId` in the picker the share button opened, with its sound or without, and presses
// "Share"; false (with what was missing in `why`) when a step cannot be taken.
inline bool shareFromThePicker(RunningShell& shell, const QString& sourceId, bool withSound, QString* why) {
    ScreenSharePicker* picker = nullptr;
    if (!waitUntil([&] {
            picker = shell.app->window()->findChild<ScreenSharePicker*>(QStringLiteral("screenSharePicker"));
            return picker && !picker->loading();
        })) {
        *why = QStringLiteral("the picker did not open");
        return false;
    }
    picker->showWindowsTab(true);
    if (!waitUntil([&] { return picker->visibleSourceIds().contains(sourceId); }, 20000)) {
        *why = QStringLiteral("the picker lists %1 only").arg(picker->visibleSourceIds().join(' '));
        return false;
    }
    QWidget* tile = picker->findChild<QWidget*>(sourceId);
    TarvexToggle* sound = picker->findChild<TarvexToggle*>();
    if (!tile || !sound) {
        *why = QStringLiteral("the picker has no tile for %1 or no sound toggle").arg(sourceId);
        return false;
    }
    QTest::mouseClick(tile, Qt::LeftButton);
    if (withSound) QTest::mouseClick(sound, Qt::LeftButton);
    if (!waitUntil([&] { return picker->shareAudio() == withSound && picker->canShare(); })) {
        *why = QStringLiteral("the picker cannot share the source");
        return false;
    }
    QTest::mouseClick(picker->shareButton(), Qt::LeftButton);
    return true;
}

inline VoiceChannelPane* stageOf(RunningShell& shell) {
    MainPane* main = shell.app->shell()->mainPane();
    if (!main->content()) return nullptr;
    if (auto* stage = qobject_cast<VoiceChannelPane*>(main->content())) return stage;
    return main->content()->findChild<VoiceChannelPane*>();
}

// The visible button labelled `label` under `root`.
inline TarvexButton* visibleButton(QWidget* root, const QString& label) {
    for (auto* b : root ? root->findChildren<TarvexButton*>() : QList<TarvexButton*>{})
        if (b->label() == label && b->isVisible()) return b;
    return nullptr;
}

// The video of the share view on the stage that is on screen (the view's content is rebuilt on
// every change).
inline media::RTCVideoView* shownShareVideo(VoiceChannelPane* stage) {
    QWidget* view = stage ? stage->shareView() : nullptr;
    for (auto* v : view ? view->findChildren<media::RTCVideoView*>(QStringLiteral("peerShareVideo"))
                        : QList<media::RTCVideoView*>{})
        if (v->isVisible()) return v;
    return nullptr;
}

}  // namespace tarvex::testing
