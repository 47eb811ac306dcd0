// The server template reader over arbitrary files, as an import brings them: it must refuse with
// its own errors, never crash, and what it takes must hold only what the core's readers take
// (the known channel types and the layout entries of the shared shape rule); its own file of what
// it took reads back to the same channels and entries.

#include <QJsonDocument>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "tarvex/channel_layout_shape.h"
#include "ui/settings/server_template.h"

using namespace tarvex;

namespace {

std::optional<ServerTemplate> readTemplate(const QByteArray& file) {
    const QJsonDocument document = QJsonDocument::fromJson(file);
    if (!document.isObject()) return std::nullopt;
    try {
        return ServerTemplate::fromJson(document.object());
    } catch (const TemplateContentError&) {
    } catch (const TemplateFormatError&) {
    }
    return std::nullopt;
}

// Whether every entry has the shape the core's layout reader takes (a channel named by its
// template id).
bool layoutFits(const QList<QJsonObject>& layout) {
    if (std::size_t(layout.size()) > channel_layout::kMaxEntries) return false;
    for (const QJsonObject& entry : layout) {
        const auto kind = channel_layout::kindNamed(entry.value("type").toString().toStdString());
        if (!kind) return false;
        const auto key = channel_layout::textKey(*kind, "template_id");
        if (!channel_layout::memberCountFits(*kind, std::size_t(entry.size()))) return false;
        if (!key.empty()) {
            const QJsonValue text = entry.value(QString::fromLatin1(key.data(), qsizetype(key.size())));
            if (!text.isString() ||
                !channel_layout::textFits(*kind, std::size_t(text.toString().toUtf8().size())))
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto taken = readTemplate(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!taken) return 0;
    if (taken->channels.size() > ServerTemplate::kMaxChannels || !layoutFits(taken->layout)) std::abort();
    for (const TemplateChannel& channel : taken->channels)
        if (!channel_layout::knownChannelType(channel.channelType.toStdString())) std::abort();
    const auto back = readTemplate(taken->toJsonText().toUtf8());
    if (!back || back->channels.size() != taken->channels.size() ||
        back->layout.size() != taken->layout.size())
        std::abort();
    for (qsizetype i = 0; i < taken->layout.size(); ++i)
        if (back->layout[i].value("type") != taken->layout[i].value("type")) std::abort();
    return 0;
}

// A template as the export writes it (every kind of layout entry, both channel types), and a few
// the reader refuses.
void tarvexFuzzWriteSeeds(const std::filesystem::path& folder) {
    using tarvex::fuzzing::writeFile;
    ServerTemplate exported;
    exported.name = "Guild Hall";
    exported.description = "A place to talk";
    exported.channels = {{"t-1", "general", "text", "Text"}, {"t-2", "lounge", "voice", std::nullopt}};
    exported.layout = {QJsonObject{{"type", "category"}, {"name", "Text"}},
                       QJsonObject{{"type", "channel"}, {"template_id", "t-1"}},
                       QJsonObject{{"type", "separator"}},
                       QJsonObject{{"type", "channel"}, {"template_id", "t-2"}}};
    writeFile(folder / "exported", exported.toJsonText().toStdString());
    writeFile(folder / "unknown_channel_type", R"({"channels":[{"name":"a","channel_type":"script"}]})");
    writeFile(folder / "wrong_entry_value", R"({"channel_layout":[{"type":"category","name":42}]})");
    writeFile(folder / "unknown_entry_member", R"({"channel_layout":[{"type":"separator","name":"x"}]})");
}
