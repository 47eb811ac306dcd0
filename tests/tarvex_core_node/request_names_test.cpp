// The name a friend request carries is a stranger's claim: it is cut to a display length on a
// character boundary and stripped of control characters before it is kept.

#include <gtest/gtest.h>

#include "node/request_names.h"

namespace tarvex::corelib::node {
namespace request_names_test {

TEST(RequestNames, TheCarriedNameIsCleanedAndBounded) {
    const std::string longName = std::string(63, 'a') + "\xC3\xA9" + "tail";  // "é" across the cut
    const struct {
        std::string raw;
        std::optional<std::string> kept;
    } kCases[] = {
        {"  Bea  ", "Bea"},
        {"Be\x1b[31ma\n", "Be[31ma"},
        {" \t\r\n ", std::nullopt},
        {longName, std::string(63, 'a')},
        {std::string(64, 'b') + "c", std::string(64, 'b')},
    };
    for (const auto& c : kCases) EXPECT_EQ(cleanRequestName(c.raw), c.kept) << c.raw;

    EXPECT_EQ(requestedName(requestNameBody("  Bea ")), "Bea");
    EXPECT_TRUE(requestNameBody("").empty());
    EXPECT_EQ(requestedName({}), std::nullopt);                     // a sender without a profile
    EXPECT_EQ(requestedName({0xff, 0xff, 0xff}), std::nullopt);     // not a list of texts
    EXPECT_EQ(requestedName(textsBody({"a", "b"})), std::nullopt);  // not one text
}

}  // namespace request_names_test
}  // namespace tarvex::corelib::node
