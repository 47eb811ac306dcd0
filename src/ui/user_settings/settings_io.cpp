/*
 * Copies bytes between Qt and wire buffers, and keeps one process-wide pending file path that is
 * handed out once.
 */
#include "settings_io.h"

namespace tarvex {

namespace {
std::optional<QString>& nextChosen() {
    static std::optional<QString> path;
    return path;
}
}  // namespace

wire::Bytes toWireBytes(const QByteArray& bytes) {
    return wire::Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

QByteArray fromWireBytes(const wire::Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

void setNextChosenFile(std::optional<QString> path) {
    nextChosen() = std::move(path);
}

std::optional<QString> takeNextChosenFile() {
    std::optional<QString> out = std::move(nextChosen());
    // A moved-from optional still counts as set, so without this the next take would return a
    // leftover text.
    nextChosen().reset();
    return out;
}

}  // namespace tarvex
