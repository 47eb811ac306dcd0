// A sticker pack file the user picked: previewed and imported into a data folder of its own.
// Each must read the pack or refuse it with CoreFailure, never crash, read past the file or store
// an image that does not match its hash.

#include <cstdint>

#include "core_failure.h"
#include "core_paths.h"
#include "fuzz_support.h"
#include "image_fixtures.h"
#include "media_library/media_library.h"
#include "media_library/sticker_pack.h"

namespace {

using namespace tarvex;
using namespace tarvex::corelib;

void useOwnDataFolder() {
    static const bool once = [] {
        const auto folder = fuzzing::scratchFolder() / "data";
        std::filesystem::create_directories(folder);
        CorePaths::instance().setDataDir(folder);
        return true;
    }();
    (void)once;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    useOwnDataFolder();
    const auto file = fuzzing::inputFile(data, size, "input.tarvex-pack");
    try {
        previewStickerPack(file);
    } catch (const CoreFailure&) {
    }
    try {
        importStickerPack(file);
    } catch (const CoreFailure&) {
    }
    return 0;
}

// Packs of one and of two stickers, exported as the user exports a personal pack.
void tarvexFuzzWriteSeeds(const std::filesystem::path& folder) {
    useOwnDataFolder();
    const auto add = [](const std::string& pack, const std::string& label, std::uint8_t shade) {
        const auto image =
            MediaLibrary::processAndStore(testing::pngOf(12, 8, shade), MediaLimits::kStickerSide);
        MediaLibrary::addPersonalSticker(
            {pack, image.hash, label, image.animated, image.width, image.height, "upload"});
    };
    add("One", "wave", 40);
    add("Two", "hiss", 90);
    add("Two", "purr", 160);
    exportStickerPack("One", folder / "one_sticker");
    exportStickerPack("Two", folder / "two_stickers");
}
