#pragma once
// How preference values read from and write to their text in the settings store. Every
// preference holder goes through these, so one stored text means the same thing everywhere.

#include <optional>
#include <string>
#include <string_view>

namespace tarvex::prefs {

using StoredText = std::optional<std::string>;

// True for a missing key and for the empty text, which both mean "use the default".
bool isBlank(const StoredText& text);

// Decimal text with optional sign, fraction and exponent, surrounding white space allowed.
// Infinity and NaN are refused: a clamp cannot bring them back into range.
std::optional<double> parseReal(std::string_view text);
// Whole numbers only ("12.5" is refused); an optional leading sign.
std::optional<long long> parseInteger(std::string_view text);

// Default-on switches are off only for exactly "false"; default-off ones on only for "true".
bool readDefaultOnSwitch(const StoredText& text);
bool readDefaultOffSwitch(const StoredText& text);

// A real read with `fallback` for blank or unparsable text, clamped when a range is given.
double readReal(const StoredText& text, double fallback);
double readReal(const StoredText& text, double fallback, double low, double high);

std::string switchText(bool on);
// Fixed-point with `digits` after the point, to the nearest such number ("13", "1.00").
std::string fixedText(double value, int digits);
// The shortest text that reads back as the same number, always with a fractional part ("168.0").
std::string shortestRealText(double value);
std::string integerText(long long value);

std::string trimmed(std::string_view text);

}  // namespace tarvex::prefs
