#pragma once
// Sticker pack files (".tarvex-pack"): the 8 bytes "TVXPACK" 0x01, a little-endian u32 length, a
// JSON manifest of that length ({"name", "author"?, "stickers": [PersonalSticker fields and
// "size"]}), then each sticker's image bytes in manifest order. A file must account for every
// byte: sizes that do not add up, or limits exceeded, make the whole file malformed. Reading is
// bounded (file, manifest, sticker count and image sizes), and an imported image is stored only
// when its bytes match its hash and decode as an image within the sticker limits. Importing is
// bounded too: one pack at a time, and the pixels decoded over the whole pack (and the time
// taken) are capped, the stickers past the cap skipped and counted.

#include <cstdint>
#include <filesystem>
#include <string>

#include "tarvex/wire/records.h"

namespace tarvex::corelib {

// Writes the pack at `output`; returns the file's size in bytes.
std::uint64_t exportStickerPack(const std::string& pack, const std::filesystem::path& output);
wire::StickerPackPreview previewStickerPack(const std::filesystem::path& file);
wire::StickerPackImportResult importStickerPack(const std::filesystem::path& file);

}  // namespace tarvex::corelib
