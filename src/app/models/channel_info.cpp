/*
 * Builds an edited channel record by copying the current one whole and overwriting the settings
 * present in the change set.
 */
#include "app/models/channel_info.h"

namespace tarvex {

ChannelInfo ChannelInfo::copyWith(const Changes& changes) const {
    ChannelInfo copy = *this;
    if (changes.name) copy.name = *changes.name;
    if (changes.visibility) copy.visibility = *changes.visibility;
    if (changes.posting) copy.posting = *changes.posting;
    if (changes.isPublic) copy.isPublic = *changes.isPublic;
    // Presence decides, not the value: a 0 that is present still overwrites.
    if (changes.slowModeSecs) copy.slowModeSecs = *changes.slowModeSecs;
    if (changes.mediaOnly) copy.mediaOnly = *changes.mediaOnly;
    if (changes.visibilityLabels) copy.visibilityLabels = *changes.visibilityLabels;
    if (changes.postingLabels) copy.postingLabels = *changes.postingLabels;
    return copy;
}

}  // namespace tarvex
