// The hub's subscription ending: the console lines it writes and the subscribed value, against
// the test build of the core with the stream's frames scripted.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>

#include "await_task.h"
#include "bridge/core_bridge.h"
#include "app/providers/app_state.h"
#include "scripted_core.h"
#include "tarvex/wire/operations.h"
#include "wait_for.h"

namespace tarvex {
namespace event_stream_lines_test {

QStringList gLines;

// A message handler is a plain function pointer and cannot capture, so the lines go to the global
// gLines. Lines without this prefix are dropped, which lets a case compare the whole list exactly.
void keepLine(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.startsWith("[TARVEX] Event stream")) gLines << text;
}

struct StreamEnd {
    const char* name;
    std::vector<testing::Frame> frames;
    QStringList lines;
};
// gtest finds this by argument lookup and prints the case's name where it would otherwise dump the
// struct.
void PrintTo(const StreamEnd& c, std::ostream* os) {
    *os << c.name;
}

class HubStreamEnd : public ::testing::TestWithParam<StreamEnd> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        // The data directory and the library name are both set before init(), so they are in place
        // when the core comes up.
        setenv("TARVEX_DATA_DIR", _dir.path().toUtf8().constData(), 1);
        CoreBridge::setInstanceLibraryFileName(testing::ScriptedCore::kFileName);
        testing::awaitTask(CoreBridge::instance().init());
        // Cleared after init() and before the handler goes in, so each case starts from an empty
        // list.
        gLines.clear();
        _previous = qInstallMessageHandler(keepLine);
    }
    void TearDown() override { qInstallMessageHandler(_previous); }

    testing::ScriptedCore core;

  private:
    QTemporaryDir _dir;
    QtMessageHandler _previous = nullptr;
};

TEST_P(HubStreamEnd, WritesItsLinesAndLeavesTheHubUnsubscribed) {
    core.script(wire::ops::WatchNetworkEvents::kNumber, GetParam().frames);
    AppState app;
    app.eventStreamProvider().start();
    // The lines arrive asynchronously, so the count is awaited first; the comparison below then
    // checks text and order. "error" expects two lines, the error before the close, and "end" only
    // the close.
    ASSERT_TRUE(testing::waitUntil([&] { return gLines.size() == GetParam().lines.size(); }));
    EXPECT_EQ(gLines, GetParam().lines);
    // Awaited as well, since the value may drop after the last line is written.
    EXPECT_TRUE(testing::waitUntil([&] { return !app.eventStreamProvider().subscribed(); }));
    // A new start subscribes again.
    core.clear();
    app.eventStreamProvider().start();
    // Checked without waiting: start() itself sets the value.
    EXPECT_TRUE(app.eventStreamProvider().subscribed());
    app.eventStreamProvider().stop();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, HubStreamEnd,
    ::testing::Values(StreamEnd{"error",
                                {testing::errorText("link lost")},
                                {"[TARVEX] Event stream error: link lost", "[TARVEX] Event stream closed"}},
                      StreamEnd{"end", {testing::endOfStream()}, {"[TARVEX] Event stream closed"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace event_stream_lines_test
}  // namespace tarvex
