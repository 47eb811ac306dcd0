#include "fts_query.h"

namespace tarvex::corelib {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::optional<std::string> buildFtsQuery(std::string_view userText) {
    std::string query;
    std::size_t i = 0;
    while (i < userText.size()) {
        while (i < userText.size() && isBlank(userText[i])) ++i;
        if (i == userText.size()) break;
        if (!query.empty()) query += ' ';
        query += '"';
        while (i < userText.size() && !isBlank(userText[i])) {
            if (userText[i] == '"') query += '"';
            query += userText[i];
            ++i;
        }
        // Pieces made only of punctuation quote to phrases without words, which full-text search
        // leaves out of the match instead of failing on.
        query += "\"*";
    }
    if (query.empty()) return std::nullopt;
    return query;
}

}  // namespace tarvex::corelib
