/*
 * Derives a changed message record from a full copy, leaving the source untouched.
 */
#include "app/models/chat_message.h"

namespace tarvex {

ChatMessage ChatMessage::copyWith(const Changes& changes) const {
    ChatMessage copy = *this;
    if (changes.text) copy.text = *changes.text;
    if (changes.timestamp) copy.timestamp = *changes.timestamp;
    // Both sides are optionals here, so without the test an absent change would erase the stored
    // signature.
    if (changes.signature) copy.signature = changes.signature;
    if (changes.publicKey) copy.publicKey = changes.publicKey;
    if (changes.editedAt) copy.editedAt = changes.editedAt;
    if (changes.reactions) copy.reactions = *changes.reactions;
    if (changes.clearLinkPreview) {
        copy.linkPreview.reset();
    } else if (changes.linkPreview) {
        copy.linkPreview = changes.linkPreview;
    }
    return copy;
}

}  // namespace tarvex
