/*
 * Stores the accent hue and the saved hues as preference texts: the hue as a number, the presets
 * as a JSON array. Changes are published first and saved afterwards, so the new value shows
 * without waiting for storage, and a failed save does not take it back.
 */
#include "app/providers/shell/accent_color_provider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <stdexcept>

namespace tarvex {

namespace {

std::vector<double> decodePresets(const std::string& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw std::runtime_error("not a JSON array");
    std::vector<double> presets;
    // One bad element rejects the whole list: [10, "20"] throws instead of giving just 10.
    for (const QJsonValue& value : document.array()) {
        if (!value.isDouble()) throw std::runtime_error("an element is not a number");
        presets.push_back(value.toDouble());
    }
    return presets;
}

}  // namespace

QCoro::Task<void> AccentHueNotifier::load() {
    return loadStored(
        [](const prefs::StoredText& text) {
            return prefs::isBlank(text) ? std::nullopt
                                        : std::optional<double>(prefs::readReal(text, kDefaultHue));
        },
        "Failed to load accent hue: ");
}

QCoro::Task<void> AccentHueNotifier::setHue(double hue) {
    // fmod of an infinity or NaN gives NaN, which none of the later steps would turn back into a
    // hue.
    if (!std::isfinite(hue)) co_return;
    // fmod keeps the sign of its argument: 725 gives 5, while -30 stays -30 and becomes 330 on the
    // next line.
    double wrapped = std::fmod(hue, 360.0);
    if (wrapped < 0) wrapped += 360.0;
    // A tiny negative such as -1e-20 rounds to exactly 360 when 360 is added, so the upper bound
    // is tested again.
    if (wrapped >= 360.0 || wrapped == 0.0) wrapped = 0.0;  // also turns -0 into 0
    publish(wrapped);
    try {
        co_await save(prefs::shortestRealText(wrapped));
    } catch (const std::exception& e) {
        logPreferenceFailure("Failed to save accent hue: ", e);
    }
}

bool AccentPresetsNotifier::samePreset(double a, double b) {
    // The distance is linear: 10 and 10.5 match, 10 and 11 do not, and 359.8 and 0.2 stay
    // separate.
    return std::fabs(a - b) < 1.0;
}

QCoro::Task<void> AccentPresetsNotifier::load() {
    return loadStored(
        [](const prefs::StoredText& text) {
            return prefs::isBlank(text) ? std::nullopt
                                        : std::optional<std::vector<double>>(decodePresets(*text));
        },
        "Failed to load accent presets: ");
}

QCoro::Task<void> AccentPresetsNotifier::addPreset(double hue) {
    for (double preset : state()) {
        // This method is not a coroutine itself, so a duplicate has to return a task, here one
        // that finishes at once.
        if (samePreset(preset, hue)) return []() -> QCoro::Task<void> { co_return; }();
    }
    std::vector<double> next = state();
    next.push_back(hue);
    publish(next);
    return saveList(std::move(next));
}

QCoro::Task<void> AccentPresetsNotifier::removePreset(double hue) {
    std::vector<double> next;
    for (double preset : state()) {
        // More than one preset can go: with 10 and 11.5 stored, removing 10.8 drops both.
        if (!samePreset(preset, hue)) next.push_back(preset);
    }
    publish(next);
    return saveList(std::move(next));
}

QCoro::Task<void> AccentPresetsNotifier::saveList(std::vector<double> presets) {
    QJsonArray array;
    for (double preset : presets) array.append(preset);
    try {
        co_await save(QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString());
    } catch (const std::exception& e) {
        logPreferenceFailure("Failed to save accent presets: ", e);
    }
}

}  // namespace tarvex
