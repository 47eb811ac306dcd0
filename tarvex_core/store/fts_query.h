#pragma once
// Turns what a user typed into a search field into a full-text query that only ever matches words:
// every blank-separated piece becomes a quoted string (inner quotes doubled) with a prefix star, so
// operators, column filters, parentheses and quotes in the input are searched for, not obeyed.

#include <optional>
#include <string>
#include <string_view>

namespace tarvex::corelib {

// Absent when the text holds no piece to search for.
std::optional<std::string> buildFtsQuery(std::string_view userText);

}  // namespace tarvex::corelib
