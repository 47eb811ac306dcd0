// Feeds arbitrary bytes to the decoders: they must fail with WireError, never crash or overread.

#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "tarvex/wire/records.h"

using namespace tarvex::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto attempt = [&](auto tag) {
        using T = typename decltype(tag)::type;
        try {
            Reader r(data, size);
            (void)decode<T>(r);
        } catch (const WireError&) {
        }
    };
    attempt(std::type_identity<Text>{});
    attempt(std::type_identity<List<Optional<Text>>>{});
    attempt(std::type_identity<List<Pair<Text, List<std::uint32_t>>>>{});
    attempt(std::type_identity<DownloadProgress>{});
    attempt(std::type_identity<List<StoredMessage>>{});  // without a block: each text copied out
    // Over a reply's block, as the bridge reads a delivered reply: texts point into it, and lists
    // nested in a list's items live in that list's storage; an item copied out must outlive it.
    const auto overReply = [&](auto tag) {
        using T = typename decltype(tag)::type;
        const auto block =
            TextBlockRef::adopt(TextBlock::adopt(std::vector<std::uint8_t>(data, data + size)));
        try {
            Reader r(*block.get());
            auto items = decode<T>(r);
            if (!items.empty()) {
                const auto first = items[0];
                items = T();
                (void)hashOf(first);
            }
        } catch (const WireError&) {
        }
    };
    overReply(std::type_identity<List<StoredMessage>>{});
    overReply(std::type_identity<List<Pair<SharedText, List<SharedText>>>>{});
    return 0;
}

void tarvexFuzzWriteSeeds(const std::filesystem::path& folder) {
    using tarvex::fuzzing::writeFile;
    writeFile(folder / "text", toBytes(Text("grüße")));
    writeFile(folder / "optional_texts", toBytes(List<Optional<Text>>({"a", std::nullopt, ""})));
    writeFile(folder / "pairs", toBytes(List<Pair<Text, List<std::uint32_t>>>({{"x", {1u, 2u}}, {"", {}}})));
    writeFile(folder / "download_progress", toBytes(DownloadProgress{4096, 1u << 20}));
    StoredMessage stored{};
    stored.peerId = "peer";
    stored.text = "grüße";
    stored.messageId = SharedText("m-1");
    writeFile(folder / "stored_page", toBytes(List<StoredMessage>({stored, stored})));
    writeFile(folder / "nested_lists",
              toBytes(List<Pair<SharedText, List<SharedText>>>({{"a", {"👍", "é"}}, {"", {}}})));
}
