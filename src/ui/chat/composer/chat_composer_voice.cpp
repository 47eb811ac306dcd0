// The composer's voice-message path: the recorder bar in the row's place, and the finished
// recording staged and sent like any file, with the voice flag its name gives it.

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "app/detached_task.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/composer/staging_rules.h"
#include "ui/chat/composer/voice_recorder_bar.h"
#include "tarvex/log_area.h"

namespace tarvex {

void ChatComposer::openRecorderBar() {
    if (_recorderBar || !isPostingAllowed()) return;
    QPointer<ChatComposer> self(this);
    auto* bar = new VoiceRecorderBar(
        _state,
        [self](VoiceRecordingResult result) {
            if (self)
                startDetached(self->stageVoiceMessage(result.path),
                              logs::app(u"Sending a voice message failed: "));
        },
        [self] {
            if (self) self->setRecorderBar(nullptr);
        });
    setRecorderBar(bar);
}

QCoro::Task<void> ChatComposer::stageVoiceMessage(QString recordingPath) {
    const QFileInfo file(recordingPath);
    if (!file.isFile()) {
        setRecorderBar(nullptr);
        co_return;
    }
    QPointer<ChatComposer> self(this);
    if (needsLargeFileConfirmation(file.size())) {
        LargeFileConfirm confirm = _confirmLargeFile;
        auto asking = confirm(QString::fromLatin1(kVoiceMessageFileName), file.size());
        const bool accepted = co_await asking;
        if (!self || !accepted) {
            QFile::remove(recordingPath);
            if (self) setRecorderBar(nullptr);
            co_return;
        }
    }
    setRecorderBar(nullptr);
    stageFile({recordingPath, QString::fromLatin1(kVoiceMessageFileName), false});
    // The recording stays where it is after the send: the core keeps the path as the file's
    // stored copy, which plays it here and serves it to whoever asks for it later.
    auto sending = sendStagedFile();
    co_await sending;
}

}  // namespace tarvex
