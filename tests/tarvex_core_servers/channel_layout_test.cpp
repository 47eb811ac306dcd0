// What a server template brings, as it reaches a real core: a channel layout whose entries have
// values of the wrong type, types or members the core does not know, or too many entries is
// refused with what is wrong, as is a channel of a type the core does not know; a layout as the
// application writes it is kept.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "node_harness.h"

namespace tarvex::testing {
namespace channel_layout_test {

namespace ops = wire::ops;

std::string manyEntries(std::size_t n) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += std::string(i ? "," : "") + R"({"type":"separator"})";
    return out + "]";
}

TEST(ChannelLayoutTest, ATemplatesLayoutOrChannelOfTheWrongShapeIsRefusedWithWhatIsWrong) {
    QTemporaryDir root;
    Installation owner(std::filesystem::path(root.path().toStdString()) / "owner");
    owner.startOnLoopback();
    const auto server = owner.call<ops::CreateServer>({"Templated"});
    const auto text = owner.call<ops::CreateChannel>({server, "general", std::nullopt, "text"});

    struct Case {
        const char* what;
        std::string layout;
        const char* error;
    };
    const Case kCases[] = {
        {"a name that is a number", R"([{"type":"category","name":42}])", "needs the text \"name\""},
        {"a channel id that is an object", R"([{"type":"channel","channel_id":{"id":"x"}}])",
         "needs the text \"channel_id\""},
        {"a type the core does not know", R"([{"type":"stage","channel_id":"x"}])",
         "type the core does not know"},
        {"a member the core does not know", R"([{"type":"separator","colour":"red"}])",
         "member the core does not know"},
        {"an entry that is a text", R"(["general"])", "entry 1 is not an object"},
        {"no array", R"({"type":"separator"})", "not a JSON array"},
        {"an empty name", R"([{"type":"category","name":""}])", "of 1 to"},
        {"too many entries", manyEntries(1001), "more than 1000 entries"},
    };
    for (const auto& c : kCases) {
        try {
            owner.call<ops::UpdateChannelLayout>({server, c.layout});
            ADD_FAILURE() << c.what << " was taken";
        } catch (const DriverCallError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.what << ": " << e.what();
        }
        EXPECT_EQ(owner.call<ops::GetChannelLayout>({server}), "") << c.what;
    }
    EXPECT_THROW(owner.call<ops::CreateChannel>({server, "stage", std::nullopt, "stage"}), DriverCallError);

    // Control: the application's own form, and every kind of entry.
    const std::string good = R"([{"type":"category","name":"Talk"},{"type":"channel","channel_id":")" + text +
                             R"("},{"type":"separator"}])";
    owner.call<ops::UpdateChannelLayout>({server, good});
    EXPECT_EQ(owner.call<ops::GetChannelLayout>({server}), good);
    owner.call<ops::UpdateChannelLayout>({server, manyEntries(1000)});
}

}  // namespace channel_layout_test
}  // namespace tarvex::testing
