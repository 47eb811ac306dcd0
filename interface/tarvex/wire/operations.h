#pragma once
// One descriptor per core operation: its number, family, name, kind, whether it has an error
// type, its result type and its argument list. This header brings every family; a file that uses
// one family includes that family's `ops/<family>.h` instead.

#include "tarvex/wire/ops/network.h"
#include "tarvex/wire/ops/crdt.h"
#include "tarvex/wire/ops/storage.h"
#include "tarvex/wire/ops/stickers.h"
#include "tarvex/wire/ops/emotes.h"
#include "tarvex/wire/ops/identity.h"
#include "tarvex/wire/ops/conference.h"
#include "tarvex/wire/ops/gifs.h"
#include "tarvex/wire/ops/share.h"
#include "tarvex/wire/ops/verification.h"
#include "tarvex/wire/ops/twitch.h"
#include "tarvex/wire/ops/archive.h"
#include "tarvex/wire/ops/showcase.h"
#include "tarvex/wire/ops/updater.h"
#include "tarvex/wire/ops/simple.h"
#include "tarvex/wire/ops/screen_audio.h"
