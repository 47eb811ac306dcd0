// The strict reader and the writer of peer signal records: what a record accepts, what refuses
// the whole signal, and that writing keeps the texts peers exchange unchanged.

#include <gtest/gtest.h>

#include "app/models/signal_record.h"

namespace tarvex {
namespace signal_record_test {

struct Inner {
    QString peer;
    QString kind;
    static constexpr auto fields() {
        return std::tuple{signal::fieldOr("peer", &Inner::peer), signal::fieldOr("kind", &Inner::kind)};
    }
};

struct Sample {
    QString id;
    bool on = false;
    qint64 size = 0;
    std::optional<QString> label;
    std::optional<qint64> index;
    std::optional<Inner> origin;
    static constexpr auto fields() {
        return std::tuple{signal::field("id", &Sample::id),
                          signal::fieldOr("on", &Sample::on),
                          signal::fieldOr("size", &Sample::size),
                          signal::field("label", &Sample::label),
                          signal::field("index", &Sample::index, signal::Absent::null),
                          signal::field("origin", &Sample::origin)};
    }
};

TEST(SignalRecord, ReadsWhatPeersSendAndRefusesTheWholeSignalOnAnyWrongMember) {
    struct Case {
        const char* payload;
        bool accepted;
    };
    const Case kCases[] = {
        {R"({"id":"a"})", true},
        {R"({"id":"a","on":null,"size":null,"label":null,"index":null,"origin":null})", true},
        {R"({"id":"a","unknown":[1,2]})", true},
        {R"({"id":"a","size":12.9})", true},
        {R"({})", false},                              // a required member is missing
        {R"({"id":null})", false},                     // null is no text
        {R"({"id":7})", false},                        // wrong type
        {R"({"id":"a","on":"true"})", false},          // a text is no flag
        {R"({"id":"a","size":"12"})", false},          // a text is no number
        {R"({"id":"a","size":1e300})", false},         // out of range
        {R"({"id":"a","label":false})", false},        // optional, but of the wrong type
        {R"({"id":"a","origin":"peer"})", false},      // a nested record must be an object
        {R"({"id":"a","origin":{"peer":1}})", false},  // and is read as strictly
        {R"(["id","a"])", false},                      // not an object
        {R"({"id":"a")", false},                       // not JSON
        {"", false},
    };
    for (const Case& c : kCases) {
        const QString payload = QString::fromUtf8(c.payload);
        if (c.accepted) {
            EXPECT_NO_THROW(signal::read<Sample>(payload)) << c.payload;
        } else {
            EXPECT_THROW(signal::read<Sample>(payload), signal::BadSignal) << c.payload;
        }
    }
    const Sample s = signal::read<Sample>(
        QStringLiteral(R"({"id":"a","on":true,"size":12.9,"index":3,"origin":{"peer":"p"}})"));
    EXPECT_EQ(s.id, QStringLiteral("a"));
    EXPECT_TRUE(s.on);
    EXPECT_EQ(s.size, 12);
    EXPECT_FALSE(s.label);
    EXPECT_EQ(s.index, 3);
    ASSERT_TRUE(s.origin);
    EXPECT_EQ(s.origin->peer, QStringLiteral("p"));
    EXPECT_EQ(s.origin->kind, QString());
}

TEST(SignalRecord, WritesMembersInTableOrderWithAbsentOnesLeftOutOrNull) {
    Sample s{QStringLiteral("a\"b"), true,         5,
             std::nullopt,           std::nullopt, Inner{QStringLiteral("p"), QString()}};
    EXPECT_EQ(
        signal::write(s),
        QStringLiteral(R"({"id":"a\"b","on":true,"size":5,"index":null,"origin":{"peer":"p","kind":""}})"));
    s.label = QStringLiteral("720p30");
    s.index = 0;
    s.origin.reset();
    EXPECT_EQ(signal::write(s),
              QStringLiteral(R"({"id":"a\"b","on":true,"size":5,"label":"720p30","index":0})"));
    // What is written reads back as the same record.
    const Sample back = signal::read<Sample>(signal::write(s));
    EXPECT_EQ(back.id, s.id);
    EXPECT_EQ(back.label, s.label);
    EXPECT_EQ(back.index, s.index);
}

}  // namespace signal_record_test
}  // namespace tarvex
