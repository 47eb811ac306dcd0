// The template file: what a file may hold (and the clear refusal of anything else), the file's
// own text read back, the difference against a server, and the tabs a permission mask shows.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "qstring_printer.h"
#include "ui/settings/server_settings_panel.h"
#include "ui/settings/server_template.h"

namespace tarvex {
namespace server_template_test {

// Malformed text makes fromJson return a null document, and object() then gives an empty object,
// so a typo in one of the raw literals turns into an empty template and not into a parse error.
QJsonObject parse(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

ChannelInfo channel(const char* id, const char* name, ChannelType type = ChannelType::text) {
    ChannelInfo c;
    c.channelId = id;
    c.name = name;
    c.type = type;
    return c;
}

TEST(ServerTemplate, RefusesWhatATemplateMayNotHold) {
    // The <= runs one step past the limit: with a maximum of 500 the loop adds entries 0 to 500,
    // which is 501 channels. The table spells the 500 out in its message, so a change of
    // kMaxChannels has to change that row too.
    QJsonArray many;
    for (int i = 0; i <= ServerTemplate::kMaxChannels; ++i)
        many.append(QJsonObject{{"name", QString::number(i)}});
    QJsonObject huge{{"channels", many}};
    // Two limits count differently. The category name of 51 characters is short as text, but é
    // takes two UTF-8 bytes, so it has 102 bytes and exceeds the 100 allowed; the server's name is
    // measured in characters and is refused at 101.
    const struct Case {
        QJsonObject json;
        const char* error;  // part of the message
    } kCases[] = {
        {parse(R"({"server": {"name": "x"}, "owner_key": "abc"})"),
         "unknown field \"owner_key\" in the template"},
        {parse(R"({"server": {"name": "x", "roles": []}})"), "unknown field \"roles\" in \"server\""},
        {parse(R"({"channels": [{"name": "a", "permissions": 255}]})"),
         "unknown field \"permissions\" in a channel"},
        {parse(R"({"channel_layout": [{"type": "channel", "channel_id": "c1"}]})"),
         "unknown field \"channel_id\""},
        {parse(R"({"channel_layout": [{"type": "script"}]})"), "unknown type \"script\""},
        // The same shapes the core's layout reader refuses, and only the channel types it knows.
        {parse(R"({"channels": [{"name": "a", "channel_type": "script"}]})"),
         "\"channel_type\" in a channel is \"text\" or \"voice\""},
        {parse(R"({"channel_layout": [{"type": 7}]})"), "needs the text \"type\""},
        {parse(R"({"channel_layout": [{"type": "category", "name": 42}]})"),
         "a \"category\" layout entry needs the text \"name\""},
        {parse(R"({"channel_layout": [{"type": "category"}]})"), "needs the text \"name\""},
        {parse(R"({"channel_layout": [{"type": "channel", "template_id": ""}]})"),
         "\"template_id\" has 1 to 128 bytes"},
        {parse(R"({"channel_layout": [{"type": "separator", "name": "x"}]})"), "unknown field \"name\""},
        {parse(R"({"channel_layout": [{"type": "separator", "": ":"}]})"), "unknown field \"\""},
        {QJsonObject{{"channel_layout",
                      QJsonArray{QJsonObject{{"type", "category"}, {"name", QString(51, u'\u00e9')}}}}},
         "\"name\" has 1 to 100 bytes"},
        {parse(R"({"tarvex_template_version": "1"})"), "must be a whole number"},
        {parse(R"({"tarvex_template_version": 1.5})"), "must be a whole number"},
        {parse(R"({"tarvex_template_version": -1})"), "must be a whole number"},
        {parse(R"({"server": {"name": 7}})"), "\"name\" in \"server\" must be text"},
        {parse(R"({"channels": {"name": "a"}})"), "\"channels\" must be a list"},
        {parse(R"({"channels": ["a"]})"), "must be an object"},
        {parse(R"({"channels": [{"template_id": "t-0"}, {"template_id": "t-0"}]})"), "appears twice"},
        {huge, "more than the 500 a template may hold"},
        {QJsonObject{{"server", QJsonObject{{"name", QString(ServerTemplate::kMaxNameChars + 1, 'n')}}}},
         "longer than 100 characters"},
    };
    for (const Case& c : kCases) {
        // A refusal is a thrown TemplateContentError. Returning normally adds a failure without
        // ending the loop, so the remaining rows still run; an exception of an unrelated type
        // would end the test here.
        try {
            ServerTemplate::fromJson(c.json);
            ADD_FAILURE() << "accepted: " << c.error;
        } catch (const TemplateContentError& e) {
            EXPECT_TRUE(std::string(e.what()).find(c.error) != std::string::npos) << e.what();
        }
    }
}

TEST(ServerTemplate, VersionsAboveOneAreAFormatError) {
    EXPECT_EQ(ServerTemplate::fromJson(parse(R"({"channels": [{"name": "a"}]})")).version, 0);
    try {
        ServerTemplate::fromJson(parse(R"({"tarvex_template_version": 2})"));
        ADD_FAILURE();
    } catch (const TemplateFormatError& e) {
        EXPECT_STREQ(e.what(), "Template version 2 is not supported by this version of Tarvex.");
    }
    // Past the range of any integer type: still a version this build does not know.
    try {
        // The value is far above 2^64, about 1.8e19, so converting it to an integer before
        // comparing it would be undefined. Just a part of the message is checked, because the
        // digits printed for so large a number depend on how it is held and formatted.
        ServerTemplate::fromJson(parse(R"({"tarvex_template_version": 33333333333333333333333333331})"));
        ADD_FAILURE();
    } catch (const TemplateFormatError& e) {
        EXPECT_TRUE(std::string(e.what()).find("is not supported") != std::string::npos) << e.what();
    }
}

// QJsonObject sorts its keys by name, which would put "channels" before "server" and "name" before
// "template_id". The order checked here therefore needs toJsonText to lay the keys out itself;
// handing the whole template to QJsonDocument would break it.
TEST(ServerTemplate, ItsOwnFileReadsBackWithKeysInOrder) {
    ServerTemplate t;
    t.exportedAt = "2026-12-16T07:00:00.123Z";
    t.name = "Lantern \"Club\"";
    t.description = "Lights";
    t.channels = {{"t-0", "general", "text", std::nullopt}, {"t-1", "Lounge", "voice", QString("Talk")}};
    t.layout = {QJsonObject{{"type", "category"}, {"name", "Talk"}},
                QJsonObject{{"type", "channel"}, {"template_id", "t-1"}}, QJsonObject{{"type", "separator"}}};
    const QString text = t.toJsonText();
    EXPECT_TRUE(text.startsWith("{\n  \"tarvex_template_version\": 1,\n  \"exported_at\""));
    EXPECT_LT(text.indexOf("\"server\""), text.indexOf("\"channels\""));
    EXPECT_LT(text.indexOf("\"template_id\": \"t-0\""), text.indexOf("\"name\": \"general\""));
    EXPECT_TRUE(text.contains("\"icon_base64_webp\": null"));
    const ServerTemplate back = ServerTemplate::fromJson(QJsonDocument::fromJson(text.toUtf8()).object());
    EXPECT_EQ(back.name, t.name);
    EXPECT_EQ(back.channels, t.channels);
    EXPECT_EQ(back.layout, t.layout);
    EXPECT_EQ(back.exportedAt, t.exportedAt);
}

// In the first diff, t-0 passes over the voice channel v because its type differs and takes g,
// whose name differs only in case. t-1 takes c. A present channel is matched once, so the second
// "chat", t-2, has to be added, and v, matched by nothing, is to be removed.
TEST(ServerTemplate, DiffMatchesNamesWithoutCaseAndTypesExactly) {
    ServerTemplate t;
    t.name = "Same";
    t.channels = {{"t-0", "General", "text", {}}, {"t-1", "chat", "text", {}}, {"t-2", "chat", "text", {}}};
    const QList<ChannelInfo> present = {channel("v", "General", ChannelType::voice), channel("g", "general"),
                                        channel("c", "chat")};
    const TemplateDiff diff = computeTemplateDiff(present, {}, std::nullopt, "Same", t);
    EXPECT_EQ(diff.matchedIds.value("t-0"), "g");
    EXPECT_EQ(diff.matchedIds.value("t-1"), "c");
    ASSERT_EQ(diff.toAdd.size(), 1);
    EXPECT_EQ(diff.toAdd[0].templateId, "t-2");
    ASSERT_EQ(diff.toRemove.size(), 1);
    EXPECT_EQ(diff.toRemove[0].channelId, "v");
    EXPECT_TRUE(diff.layoutChanges);
    EXPECT_FALSE(diff.newName);
    EXPECT_FALSE(diff.newDescription);

    // All matched, only the order differs.
    ServerTemplate reordered;
    // The layout decides the order, not the list of channels: server and template both list b
    // before a, but the template's layout puts t-1, which is a, first.
    reordered.channels = {{"t-0", "b", "text", {}}, {"t-1", "a", "text", {}}};
    reordered.layout = {QJsonObject{{"type", "channel"}, {"template_id", "t-1"}},
                        QJsonObject{{"type", "channel"}, {"template_id", "t-0"}}};
    const TemplateDiff order =
        computeTemplateDiff({channel("b1", "b"), channel("a1", "a")}, "old", std::nullopt, "Srv", reordered);
    EXPECT_TRUE(order.toAdd.isEmpty() && order.toRemove.isEmpty());
    EXPECT_TRUE(order.layoutChanges);
    // newDescription is optional, and an unset one would not equal QString(). The check thus tells
    // a description to be cleared from one left alone, as in the first diff.
    EXPECT_EQ(order.newDescription, QString());  // the template has none: the present one is cleared
    EXPECT_EQ(layoutFromTemplate(reordered.layout, order.matchedIds),
              (QJsonArray{QJsonObject{{"type", "channel"}, {"channel_id", "a1"}},
                          QJsonObject{{"type", "channel"}, {"channel_id", "b1"}}}));
}

TEST(ServerTemplate, AnImportNeedsTheBitsOfWhatItChanges) {
    TemplateDiff renames;
    renames.newName = "New";
    TemplateDiff adds;
    adds.toAdd = {{"t-0", "chat", "text", {}}};
    TemplateDiff reorders;
    reorders.layoutChanges = true;
    TemplateDiff both = adds;
    both.iconChanges = true;
    const struct Case {
        // The last row binds this reference to a temporary. Brace initialisation of an aggregate
        // extends the temporary's life to that of kCases; giving Case a constructor would end that
        // and leave the reference dangling.
        const TemplateDiff& diff;
        std::uint32_t mask;
        const char* missing;
    } kCases[] = {
        {renames, perm::manageServer, ""},
        {renames, perm::manageChannels, "Manage Server"},
        {adds, perm::manageServer, "Manage Channels"},
        {reorders, perm::manageServer, "Manage Channels"},
        {reorders, perm::manageChannels, ""},
        {both, 0, "Manage Server and Manage Channels"},
        {both, perm::manageServer | perm::manageChannels, ""},
        {TemplateDiff{}, 0, ""},
    };
    for (const Case& c : kCases) EXPECT_EQ(missingTemplatePermission(c.diff, c.mask), c.missing) << c.mask;
}

// Letters outside ASCII are dropped, not transliterated: of "Ünïcødé" only n, c and d remain, and
// the two spaces after it become one hyphen. A name with nothing left still yields a file name,
// made of the suffix alone.
TEST(ServerTemplate, SuggestedFileNames) {
    EXPECT_EQ(suggestedTemplateFileName("My Server!"), "my-server-template.json");
    EXPECT_EQ(suggestedTemplateFileName("Ünïcødé  x"), "ncd-x-template.json");
    EXPECT_EQ(suggestedTemplateFileName("日本"), "-template.json");
}

// Labels are compared as ordered lists, so a tab's position counts as well as its presence. Mask 2
// adds Channels, 4 adds Roles, 255 adds both, and 1 shows the same tabs as 0.
TEST(ServerSettingsTabs, PermissionBitsChooseTheTabs) {
    const struct Case {
        std::uint32_t mask;
        QStringList labels;
    } kCases[] = {
        {0, {"Overview", "Labels", "Emotes", "Members", "Notifications", "Danger"}},
        {1, {"Overview", "Labels", "Emotes", "Members", "Notifications", "Danger"}},
        {2, {"Overview", "Channels", "Labels", "Emotes", "Members", "Notifications", "Danger"}},
        {4, {"Overview", "Roles", "Labels", "Emotes", "Members", "Notifications", "Danger"}},
        {255, {"Overview", "Channels", "Roles", "Labels", "Emotes", "Members", "Notifications", "Danger"}},
    };
    for (const Case& c : kCases) {
        QStringList labels;
        for (const SettingsTab& tab : visibleSettingsTabs(c.mask)) labels << tab.label;
        EXPECT_EQ(labels, c.labels) << c.mask;
    }
    EXPECT_TRUE(visibleSettingsTabs(0).back().isDanger);
}

}  // namespace server_template_test
}  // namespace tarvex
