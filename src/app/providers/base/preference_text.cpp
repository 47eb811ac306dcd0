/*
 * Converts preference values between their stored text and their C++ types. The number parsers
 * trim the text, need the whole remainder to be one number and report failure as nullopt, which
 * readReal turns into the caller's fallback. The switch readers compare the raw text without
 * trimming, so " true" with a leading space matches neither word. The functions share no state and
 * can be called in any order.
 */
#include "app/providers/base/preference_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>

namespace tarvex::prefs {

namespace {

// A fixed ASCII set, so the result does not depend on the locale, and a negative char is simply no
// match.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

bool isBlank(const StoredText& text) {
    return !text || text->empty();
}

std::optional<double> parseReal(std::string_view text) {
    std::string t = trimmed(text);
    // A view into `t`, which must stay alive and unchanged until parsing ends.
    std::string_view digits = t;
    // from_chars takes no leading '+'.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // Without the second test "+-5" would lose its plus and parse as -5. A lone "+" ends here as
    // empty.
    if (digits.empty() || (t.front() == '+' && digits.front() == '-')) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end check refuses "12abc", where parsing stops after 12. The finite check is needed
    // because from_chars accepts "inf" and "nan".
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<long long> parseInteger(std::string_view text) {
    std::string t = trimmed(text);
    std::string_view digits = t;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || (t.front() == '+' && digits.front() == '-')) return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number past the range of long long, such as 9223372036854775808, sets `ec` and gives
    // nullopt instead of a wrapped value.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool readDefaultOnSwitch(const StoredText& text) {
    // Missing text, empty text and "False" all read as on.
    return !(text && *text == "false");
}
bool readDefaultOffSwitch(const StoredText& text) {
    return text && *text == "true";
}

double readReal(const StoredText& text, double fallback) {
    if (isBlank(text)) return fallback;
    return parseReal(*text).value_or(fallback);
}

double readReal(const StoredText& text, double fallback, double low, double high) {
    // The fallback is clamped too: blank text with fallback 5 and range 0 to 1 gives 1. `low` must
    // not exceed `high`, which std::clamp requires.
    return std::clamp(readReal(text, fallback), low, high);
}

std::string switchText(bool on) {
    return on ? "true" : "false";
}

std::string fixedText(double value, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    return buffer;
}

std::string shortestRealText(double value) {
    char buffer[64];
    // The fixed format keeps exponents out of the text: 0.00001 is written as "0.00001", not
    // "1e-05".
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text = ec == std::errc() ? std::string(buffer, end) : fixedText(value, 6);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string integerText(long long value) {
    return std::to_string(value);
}

}  // namespace tarvex::prefs
