/*
 * Feeds the parser an asset of five pieces and checks that just the two with both a package name
 * and a text come back, in order.
 */
#include <gtest/gtest.h>

#include "app/core_licenses.h"
#include "qstring_printer.h"

namespace tarvex {
namespace core_licenses_test {

TEST(CoreLicenses, ParsesBlocksAndSkipsIncompleteOnes) {
    const QString asset =
        "preamble\n---TEXT---\nloose text\n"  // a first piece with a text marker counts too
        "====LICENSE_START====\nzlib\nlibz\nLicense: Zlib\nUsed by: compression\n---TEXT---\n"
        "line one\nline two\n====LICENSE_END====\n"
        "====LICENSE_START====\nLicense: MIT\n---TEXT---\nno package named\n====LICENSE_END====\n"
        "====LICENSE_START====\nempty\n---TEXT---\n  \n====LICENSE_END====\n"
        "====LICENSE_START====\nno marker at all\n====LICENSE_END====\n";
    const auto entries = parseLicenseEntries(asset);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0], (LicenseEntry{{"preamble"}, "loose text"}));
    // The "License:" and "Used by:" lines do not become package names, and the single line break
    // inside the text comes back as a blank line.
    EXPECT_EQ(entries[1], (LicenseEntry{{"zlib", "libz"}, "line one\n\nline two"}));
}

}  // namespace core_licenses_test
}  // namespace tarvex
