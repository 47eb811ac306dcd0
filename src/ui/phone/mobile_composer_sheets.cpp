/*
 * Gives the chat composer its phone skin and answers its attach and emoji requests with bottom
 * sheets. The attach sheet leads on to a GIF or sticker sheet or to a file choice, and what is
 * picked goes back to the composer to be sent, staged or inserted. A picker's callback is needed
 * before its sheet exists, so the two share a slot that is filled once the sheet is open. Composer
 * and sheet are held by guarded pointers, as either may be gone when a pick arrives.
 */
#include "ui/phone/mobile_composer_sheets.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <optional>
#include "app/detached_task.h"
#include "tarvex/log_area.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/pickers/emoji_picker.h"
#include "ui/chat/pickers/gif_picker.h"
#include "ui/chat/pickers/sticker_picker.h"
#include "ui/phone/phone_sheet.h"

namespace tarvex {

namespace {

// A sheet named `name` holding `body` at `share` of the window's height.
PhoneSheet* pickerSheet(ChatComposer* composer, const QString& name, QWidget* body, double share) {
    // Takes ownership of body in both outcomes. It arrives without a parent, so when no sheet
    // opens nothing else would free it; otherwise the sheet's card becomes its parent.
    PhoneSheet* sheet = PhoneSheet::open(composer, name);
    if (!sheet) {
        delete body;
        return nullptr;
    }
    body->setParent(sheet->card());
    // Worked out once, at opening, with the fraction dropped: a share of 0.62 in a window 810 high
    // gives 502.
    body->setFixedHeight(int(sheet->window()->height() * share));
    sheet->column()->addWidget(body);
    sheet->present();
    return sheet;
}

// Sends a sticker or GIF the user picked and closes its sheet.
std::function<void(const QString&)> sendPicked(QPointer<ChatComposer> composer,
                                               std::shared_ptr<QPointer<PhoneSheet>> sheet) {
    // The slot is read when the user picks, not when this callback is made, because it is still
    // empty then. The sheet is dismissed first, so it does not wait for the send to finish.
    return [composer, sheet](const QString& token) {
        if (*sheet) (*sheet)->dismiss();
        if (composer)
            startDetached(composer->sendAsset(token), logs::app(u"Sending a picked asset failed: "));
    };
}

void showGifSheet(ChatComposer* composer, AppState& state, const std::optional<QString>& serverId) {
    // Empty until pickerSheet returns, and left null if no sheet opened.
    auto sheet = std::make_shared<QPointer<PhoneSheet>>();
    *sheet = pickerSheet(composer, QStringLiteral("gifSheet"),
                         new GifPickerBody(state, serverId, sendPicked(composer, sheet)), 0.62);
}

void showStickerSheet(ChatComposer* composer, AppState& state, const std::optional<QString>& serverId) {
    auto sheet = std::make_shared<QPointer<PhoneSheet>>();
    QPointer<ChatComposer> target(composer);
    auto* body =
        new StickerPickerBody(state, serverId, sendPicked(composer, sheet),
                              [target, sheet](const QString& path, const QString& name) {
                                  if (*sheet) (*sheet)->dismiss();
                                  if (!target) return;
                                  // The pack goes out as an ordinary file message, so the file has
                                  // to be staged before send() runs.
                                  target->stageFile(StagedFile{path, name, false});
                                  startDetached(target->send(), logs::app(u"Sharing a pack failed: "));
                              });
    *sheet = pickerSheet(composer, QStringLiteral("stickerSheet"), body, 0.62);
}

void showEmojiSheet(ChatComposer* composer, AppState& state, const std::optional<QString>& serverId) {
    // The keyboard goes while the sheet is up.
    composer->editor()->clearFocus();
    auto sheet = std::make_shared<QPointer<PhoneSheet>>();
    QPointer<ChatComposer> target(composer);
    *sheet = pickerSheet(composer, QStringLiteral("emojiSheet"),
                         new EmojiPickerBody(state, serverId,
                                             [target, sheet](const QString& text) {
                                                 // Each pick closes the sheet, so one opening inserts
                                                 // one emoji at the cursor; nothing is sent.
                                                 if (*sheet) (*sheet)->dismiss();
                                                 if (target) target->insertAtCursor(text);
                                             }),
                         0.55);
}

void showAttachSheet(ChatComposer* composer, AppState& state, const std::optional<QString>& serverId) {
    PhoneSheet* sheet = PhoneSheet::open(composer, QStringLiteral("attachSheet"));
    if (!sheet) return;
    // The actions run later, from a tap, so they check that the composer is still there. The state
    // is held by a plain pointer and must outlive the sheet.
    QPointer<ChatComposer> target(composer);
    AppState* s = &state;
    sheet->addAction(KitIcon::image, QStringLiteral("Photo"), [target] {
        // Photo and File only stage what is chosen and leave sending to the user, unlike a picked
        // GIF or sticker, which is sent at once.
        if (target) startDetached(target->pickAndStageFile(true), logs::app(u"Attaching a photo failed: "));
    });
    sheet->addAction(KitIcon::grid, QStringLiteral("GIF"), [target, s, serverId] {
        if (target) showGifSheet(target, *s, serverId);
    });
    sheet->addAction(KitIcon::stickerPack, QStringLiteral("Sticker"), [target, s, serverId] {
        if (target) showStickerSheet(target, *s, serverId);
    });
    sheet->addAction(KitIcon::textLines, QStringLiteral("File"), [target] {
        if (target) startDetached(target->pickAndStageFile(), logs::app(u"Attaching a file failed: "));
    });
    sheet->present();
}

}  // namespace

// Call it once per composer: a second call would connect the handlers again, and one request would
// then run them twice. The handlers can hold the plain composer pointer because it is both sender
// and context, so the connections end with it; the state has to outlive it.
void installMobileComposer(ChatComposer* composer, AppState& state) {
    composer->setPhoneSkin(true);
    AppState* s = &state;
    QObject::connect(
        composer, &ChatComposer::attachSheetRequested, composer,
        [composer, s](const std::optional<QString>& serverId) { showAttachSheet(composer, *s, serverId); });
    QObject::connect(
        composer, &ChatComposer::emojiSheetRequested, composer,
        [composer, s](const std::optional<QString>& serverId) { showEmojiSheet(composer, *s, serverId); });
}

}  // namespace tarvex
