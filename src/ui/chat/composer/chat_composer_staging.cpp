// The composer's staging: the reply it answers, the file staged from a pick, a drop or the
// clipboard (media-only channels take pictures, GIFs and videos alone), and the voice recorder's bar.

#include "ui/chat/composer/chat_composer.h"

#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "bridge/api/network.h"
#include "app/models/moderation_text.h"
#include "app/models/channel_chat_message.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/chat_input_keys.h"
#include "ui/chat/composer/composer_bars.h"
#include "ui/chat/composer/composer_drafts.h"
#include "ui/chat/composer/composer_glyph.h"
#include "ui/chat/composer/composer_notices.h"
#include "ui/chat/composer/link_staging.h"
#include "ui/chat/composer/staged_link_area.h"
#include "ui/chat/composer/staging_rules.h"
#include "ui/chat/composer_controller.h"
#include "ui/chat/emote_composer_controller.h"
#include "ui/chat/text/send_rules.h"
#include "ui/components/confirm_large_file_share.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"
#include "ui/components/tarvex_ui_scale.h"
#include "ui/components/file_dialogs.h"

namespace tarvex {

using composer_notices::kMediaOnlyFile;
using composer_notices::kMediaOnlyVoice;

void ChatComposer::setReply(ComposerReply reply) {
    _reply = std::move(reply);
    rebuildBars();
    focusComposer();
}

void ChatComposer::cancelReply() {
    // With no reply set there is nothing to take down, so the bars are not rebuilt.
    if (!_reply) return;
    _reply.reset();
    rebuildBars();
}

void ChatComposer::stageFile(StagedFile file) {
    // The composer holds one staged file at most: a second one replaces the first without a
    // question.
    _staged = std::move(file);
    rebuildBars();
}

void ChatComposer::removeStagedFile() {
    if (!_staged) return;
    _staged.reset();
    rebuildBars();
}

void ChatComposer::stageClipboardImage(const QString& path, const QString& fileName) {
    // A pasted picture is media: no size question, no media-only refusal.
    stageFile({path, fileName, true});
    focusComposer();
}

QCoro::Task<void> ChatComposer::handleDroppedFile(QString path, QString name, qint64 size) {
    QPointer<ChatComposer> self(this);
    if (needsLargeFileConfirmation(size)) {
        // The call goes through a local copy, which lives in the coroutine's frame. If the
        // composer is deleted or given another confirm function during the wait, the one that is
        // running still has its captures.
        LargeFileConfirm confirm = _confirmLargeFile;
        auto asking = confirm(name, size);
        const bool accepted = co_await asking;
        // The composer can be deleted while the question is open, so `self` is tested before any
        // member is used again.
        if (!self || !accepted) co_return;
    }
    const QString extension = stagedFileExtension(name);
    // Runs after the wait, so the channel's rule at the moment of staging decides. The type comes
    // from the name's extension, not from the file's contents.
    if (isMediaOnly() && !isMediaExtension(extension)) {
        showToast(kMediaOnlyFile, false);
        co_return;
    }
    stageFile({path, name, isImageExtension(extension)});
    focusComposer();
}

FileDroppedAction ChatComposer::dropAction() {
    QPointer<ChatComposer> self(this);
    // The action holds a guarded pointer because the drop zone may keep it longer than the
    // composer lives; a drop after that does nothing.
    return [self](const QString& path, const QString& name, qint64 size) {
        if (self)
            startDetached(self->handleDroppedFile(path, name, size),
                          logs::app(u"Staging a dropped file failed: "));
    };
}

QCoro::Task<void> ChatComposer::pickAndStageFile(bool imagesOnly) {
    // One pick at a time: the flag stays set through the dialog and the size question, and a
    // second call in that time returns at once. Each way out that leaves the composer alive has to
    // clear it, or the attach button would stop working.
    if (_pickingFile) co_return;
    _pickingFile = true;
    QPointer<ChatComposer> self(this);
    // Stays empty when neither case applies. `imagesOnly` is tested first, so it narrows the
    // choice to pictures in a media-only channel too.
    QString filter;
    if (imagesOnly)
        filter = QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)");
    else if (isMediaOnly())
        filter = QStringLiteral(
            "Images and videos (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.mp4 *.webm *.mov *.mkv "
            "*.avi *.m4v)");
    const QString path = chooseOpenFile(this, QStringLiteral("Attach file"), filter);
    // The composer may have gone while the dialog was open; its flag went with it, so there is
    // nothing to reset.
    if (!self) co_return;
    if (path.isEmpty()) {
        _pickingFile = false;
        co_return;
    }
    const QFileInfo info(path);
    if (needsLargeFileConfirmation(info.size())) {
        LargeFileConfirm confirm = _confirmLargeFile;
        bool accepted = false;
        // A confirmation that throws must still release the flag; the error then goes on to the
        // caller.
        try {
            auto asking = confirm(info.fileName(), info.size());
            accepted = co_await asking;
        } catch (...) {
            if (self) _pickingFile = false;
            throw;
        }
        if (!self) co_return;
        if (!accepted) {
            _pickingFile = false;
            co_return;
        }
    }
    stageFile({path, info.fileName(), isImageExtension(stagedFileExtension(info.fileName()))});
    // The focus is set on the next turn of the event loop. With `this` as the timer's context the
    // call is dropped if the composer is deleted first.
    QTimer::singleShot(0, this, [this] { focusComposer(); });
    _pickingFile = false;
}

void ChatComposer::setRecorderBar(QWidget* bar) {
    // Without this return, setting the same bar again would delete the bar that is still in use,
    // since it would also be the old one below.
    if (bar == _recorderBar) return;
    QPointer<QWidget> old = _recorderBar;
    _recorderBar = bar;
    // As a child of the shell the bar is deleted along with it if it is never replaced.
    if (bar) bar->setParent(_shell);
    refreshPosting();
    // The old bar may be what is calling: it goes once the call is over.
    if (old) old->deleteLater();
}

void ChatComposer::startRecording() {
    // A finished recording is staged through `stageFile` and would push out the file that is
    // already waiting, so none is started while one is staged.
    if (_staged) return;
    if (isMediaOnly()) {
        showToast(kMediaOnlyVoice, false);
        return;
    }
    emit voiceRecordingRequested();
}

}  // namespace tarvex
