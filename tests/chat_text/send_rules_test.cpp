/*
 * Pins two rules for text on its way out of the chat: how many asset tags it may carry, and which
 * address counts as its pending preview. Both are plain functions fed with literal input, so a
 * case needs no widget or running application.
 */
#include <gtest/gtest.h>

#include "qstring_printer.h"
#include "ui/chat/text/send_rules.h"

namespace tarvex {
namespace send_rules_test {

const QString kSticker = "[a:s:" + QString(64, u'1') + ":64:64]";
const QString kGif = "[a:g:" + QString(64, u'2') + ":64:64]";

TEST(SendRulesTest, AssetLimit) {
    EXPECT_FALSE(exceedsAssetLimit(kSticker));
    EXPECT_TRUE(exceedsAssetLimit(kSticker + " " + kGif));
    // Here the second tag has 5000 where the first has 64, and the text stays within the limit,
    // unlike the pair above.
    EXPECT_FALSE(exceedsAssetLimit(kSticker + "[a:s:" + QString(64, u'1') + ":5000:64]"));
}

TEST(SendRulesTest, PendingPreviewUrl) {
    const QRegularExpression urlPattern(QStringLiteral(R"((?:https?|tarvex)://\S+)"));
    struct Case {
        PendingPreviewInput input;
        std::optional<QString> url;
    };
    const Case kCases[] = {
        {{false, true, false, std::nullopt, "see https://a.b"}, QString("https://a.b")},
        {{true, true, false, std::nullopt, "see https://a.b"}, std::nullopt},
        {{false, false, false, std::nullopt, "see https://a.b"}, std::nullopt},
        {{false, true, true, QString("https://loading.b"), "see https://a.b"}, QString("https://loading.b")},
        {{false, true, false, std::nullopt, "join tarvex://join?server=s1"}, std::nullopt},
        {{false, true, false, std::nullopt, "https://tarvex.chat/join#server=s1"}, std::nullopt},
        {{false, true, false, std::nullopt, "no address"}, std::nullopt},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(pendingPreviewUrl(c.input, urlPattern), c.url) << c.input.sentText.toStdString();
}

}  // namespace send_rules_test
}  // namespace tarvex
