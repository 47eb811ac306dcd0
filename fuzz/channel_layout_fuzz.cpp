// The channel layout reader over arbitrary text, as a server template's layout or a peer's layout
// operation brings it: it must refuse with CoreFailure, never crash, and what it takes must be
// only the three kinds of entry, each with its text where it needs one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core_failure.h"
#include "fuzz_support.h"
#include "servers/channel_layout.h"

using tarvex::corelib::ChannelLayoutEntry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<ChannelLayoutEntry> entries;
    try {
        entries =
            tarvex::corelib::readChannelLayout(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const tarvex::corelib::CoreFailure&) {
        return 0;
    }
    if (entries.size() > tarvex::corelib::kMaxChannelLayoutEntries) std::abort();
    for (const auto& e : entries)
        if ((e.kind == ChannelLayoutEntry::Kind::separator) != e.text.empty()) std::abort();
    return 0;
}

// A layout of every kind of entry, and one as a template's channels and categories make it.
void tarvexFuzzWriteSeeds(const std::filesystem::path& folder) {
    using tarvex::fuzzing::writeFile;
    const auto seed = [&](const char* name, std::string_view text) { writeFile(folder / name, text); };
    seed("every_kind", R"([{"type":"category","name":"Talk"},{"type":"channel","channel_id":"c-1"},)"
                       R"({"type":"separator"}])");
    seed("template_layout", R"([{"type":"category","name":"Voice"},{"type":"channel","channel_id":"v-1"},)"
                            R"({"type":"channel","channel_id":"v-2"},{"type":"category","name":"Text"},)"
                            R"({"type":"channel","channel_id":"t-1"}])");
    seed("wrong_type", R"([{"type":"category","name":42}])");
}
