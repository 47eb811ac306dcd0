#pragma once
// The phone's composer: the composer in its phone skin (a plus for attaching, the emoji button at
// the field's end, the voice button, send), whose buttons open bottom sheets: the attach sheet
// ("Photo", "GIF", "Sticker", "File"), the emoji sheet (a pick goes in at the caret), and the
// GIF and sticker sheets (a pick is sent at once, through the composer's gates).

namespace tarvex {

class AppState;
class ChatComposer;
class PhoneSheet;

void installMobileComposer(ChatComposer* composer, AppState& state);

}  // namespace tarvex
