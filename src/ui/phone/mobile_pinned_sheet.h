#pragma once
// The pinned messages of a channel page, in a bottom sheet: a pin and "Pinned Messages", then the
// pinned messages loaded in the page, newest first, as the desktop's popup lists them (or that
// none of them is loaded). It shows what was pinned when it opened and only shows.

#include <vector>

#include "ui/chat/panes/pinned_messages_popup.h"

class QWidget;

namespace tarvex {

class PhoneSheet;

PhoneSheet* showPhonePinnedSheet(QWidget* context, std::vector<PinnedEntry> entries);

}  // namespace tarvex
