/*
 * Drives a dispatcher through raw calls, a function number plus encoded arguments, and checks the
 * reply frames it returns. Replies start with an action byte that tells success, error and panic
 * apart, followed by a text. The fixture records what the dispatcher posts to stream ports, so a
 * test can compare the direct answer with what the stream received.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "dispatcher.h"

namespace tarvex::corelib {
namespace dispatcher_test {

namespace ops = wire::ops;

struct Reply {
    std::uint8_t action;
    std::string text;
};

// Reads the action byte first, then a text if bytes are left; a reply of the action byte alone
// gives an empty text.
Reply readTextReply(const Frame& frame) {
    wire::Reader r(frame.data(), frame.size());
    Reply reply{r.get<std::uint8_t>(), {}};
    if (r.remaining()) reply.text = wire::decode<std::string>(r);
    return reply;
}

// Encodes with the same writer that makes reply frames, then cuts off the leading action byte it
// puts there. Results can be joined end to end to form several arguments.
Frame textArgument(const std::string& text) {
    FrameWriter f(0);
    wire::encode(f.writer(), text);
    Frame frame = f.take();
    frame.erase(frame.begin());  // arguments have no action byte
    return frame;
}

class DispatcherTest : public ::testing::Test {
  protected:
    // Declared before the dispatcher, whose callback appends to it: members are destroyed in
    // reverse order, so the list outlives the callback.
    std::vector<std::pair<std::int64_t, Frame>> _posted;
    Dispatcher _dispatcher{[this](std::int64_t port, const Frame& frame) {
        _posted.emplace_back(port, frame);
        return true;
    }};
};

TEST_F(DispatcherTest, AnswersEveryUnservedOperationWithItsName) {
    const Frame args = textArgument("https://release.invalid/");
    const auto reply =
        readTextReply(_dispatcher.call(ops::FetchVersionManifest::kNumber, args.data(), args.size()));
    EXPECT_EQ(reply.action, wire::abi::kError);
    EXPECT_EQ(reply.text, "not supported by this core: fetchVersionManifest");

    // Null arguments of length zero still get the named error, not one about decoding.
    const auto noArgs = readTextReply(_dispatcher.call(ops::SpawnRelaunchWaiter::kNumber, nullptr, 0));
    EXPECT_EQ(noArgs.text, "not supported by this core: spawnRelaunchWaiter");
}

TEST_F(DispatcherTest, UnservedStreamsSayItOnTheStreamToo) {
    Frame args = textArgument("u");
    // The third argument is the stream's port written as decimal text: "42" here comes back as
    // port 42 in the recorded post.
    const Frame more = textArgument("d"), sink = textArgument("42");
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), sink.begin(), sink.end());
    const auto reply =
        readTextReply(_dispatcher.call(ops::DownloadUpdate::kNumber, args.data(), args.size()));
    EXPECT_EQ(reply.action, wire::abi::kError);
    // Stops the test here if nothing was posted, as the next lines index the first element.
    ASSERT_EQ(_posted.size(), 1u);
    EXPECT_EQ(_posted[0].first, 42);
    EXPECT_EQ(readTextReply(_posted[0].second).text, "not supported by this core: downloadUpdate");
}

TEST_F(DispatcherTest, TurnsFailuresIntoErrorsAndFaultsIntoPanics) {
    int calls = 0;
    // The type of the exception decides the action: a CoreFailure is an expected failure and
    // becomes an error, while another exception such as std::logic_error becomes a panic. Both
    // carry the exception's message as the text.
    _dispatcher.serve<ops::FetchVersionManifest>(
        [&](const ops::FetchVersionManifest::Args& args) -> std::string {
            ++calls;
            if (args.url == "fail") throw CoreFailure("host unreachable");
            if (args.url == "fault") throw std::logic_error("bad state");
            return "body of " + args.url;
        });
    struct Case {
        std::string argument;
        std::uint8_t action;
        std::string text;
    };
    const Case cases[] = {
        {"x", wire::abi::kSuccess, "body of x"},
        {"fail", wire::abi::kError, "host unreachable"},
        {"fault", wire::abi::kPanic, "bad state"},
    };
    for (const auto& c : cases) {
        const Frame args = textArgument(c.argument);
        const auto reply =
            readTextReply(_dispatcher.call(ops::FetchVersionManifest::kNumber, args.data(), args.size()));
        EXPECT_EQ(reply.action, c.action) << c.argument;
        EXPECT_EQ(reply.text, c.text) << c.argument;
    }
    // Arguments that cannot be decoded never reach the handler.
    const Frame truncated{9, 0, 0, 0, 'a'};
    const auto reply = readTextReply(
        _dispatcher.call(ops::FetchVersionManifest::kNumber, truncated.data(), truncated.size()));
    EXPECT_EQ(reply.action, wire::abi::kError);
    // Compares just the prefix, since what follows it is the detail of the decoding failure.
    EXPECT_EQ(reply.text.rfind("malformed arguments: ", 0), 0u) << reply.text;
    // Three calls from the table above; the truncated one must not add a fourth.
    EXPECT_EQ(calls, 3);
}

TEST_F(DispatcherTest, PanicsOnAnUnknownFunctionNumber) {
    // A number that belongs to no operation is a panic, unlike a known operation without a
    // handler, which is an error.
    const auto reply = readTextReply(_dispatcher.call(9999, nullptr, 0));
    EXPECT_EQ(reply.action, wire::abi::kPanic);
    EXPECT_EQ(reply.text, "unknown core function 9999");
}

}  // namespace dispatcher_test
}  // namespace tarvex::corelib
