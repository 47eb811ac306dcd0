// The guides manifest reader over arbitrary files: it must refuse with its own error, never crash,
// and what it takes must search without fault.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "app/providers/shell/guides_manifest.h"
#include "fuzz_support.h"

using namespace tarvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const GuidesManifest manifest = readGuidesManifest(text);
        for (const GuidesModule& m : manifest.modules)
            for (const GuidesLesson& l : m.lessons) searchGuides(manifest, l.title.left(3));
    } catch (const GuidesManifestError&) {
    }
    return 0;
}
