/*
 * Drives the bridge from the public api functions down to a scripted core library and back. A test
 * queues reply frames for an operation number, makes the call, and checks the decoded result, the
 * exception type or the stream callbacks, as well as what the core received. Replies arrive
 * through ports, so tests wait with awaitTask or waitUntil before they look at results. Most of
 * them share the one CoreBridge singleton, which is initialised once per process, while the tests
 * of loading and init build bridges of their own.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <qcoro/qcorotask.h>

#include "bridge/api/network.h"
#include "bridge/api/screen_audio.h"
#include "bridge/api/storage.h"
#include "bridge/api/updater.h"
#include "bridge/core_api.h"
#include "bridge/core_bridge.h"
#include "bridge/core_errors.h"
#include "bridge/port_registry.h"
#include "scripted_core.h"
#include "tarvex/wire/content_hash.h"
#include "tarvex/wire/operations.h"
#include "await_task.h"

namespace tarvex {
namespace core_bridge_test {

using testing::Frame;
using testing::ScriptedCore;
namespace ops = wire::ops;
namespace network_event = wire::network_event;

// Builds one stream item: the success byte, then both counters as 8 raw bytes each in the
// machine's byte order, 17 bytes in all.
Frame progressFrame(std::uint64_t done, std::uint64_t total) {
    Frame f{wire::abi::kSuccess};
    f.insert(f.end(), reinterpret_cast<const std::uint8_t*>(&done),
             reinterpret_cast<const std::uint8_t*>(&done) + 8);
    f.insert(f.end(), reinterpret_cast<const std::uint8_t*>(&total),
             reinterpret_cast<const std::uint8_t*>(&total) + 8);
    return f;
}

class CoreBridgeTest : public ::testing::Test {
  protected:
    // The singleton must know the scripted library's name before its first init, so this is set
    // ahead of the suite's first test.
    static void SetUpTestSuite() { CoreBridge::setInstanceLibraryFileName(ScriptedCore::kFileName); }

    // Safe to call from each test: init runs only when no earlier test has done it, since a second
    // init throws. Clearing comes last so that the test doesn't see the init call as its own.
    void initSingleton() {
        if (!CoreBridge::instance().isInitialised()) testing::awaitTask(CoreBridge::instance().init());
        _core.clear();
    }

    ScriptedCore _core;
};

// Runs first when the whole program runs in one process, so the singleton is still fresh.
TEST_F(CoreBridgeTest, CallsBeforeInitThrowAndSendNothing) {
    ASSERT_FALSE(CoreBridge::instance().isInitialised());
    // The calls must fail before they open a port, or a port would be left behind with no reply
    // coming to it.
    const auto portsBefore = PortRegistry::instance().openCount();
    EXPECT_THROW(api::getCurrentVersion(), CoreStateError);
    // The returned task is dropped, not awaited, so this passes only if the exception leaves the
    // call itself. An error stored in the task would go unnoticed here.
    EXPECT_THROW((void)api::fetchVersionManifest("https://example.invalid/"), CoreStateError);
    EXPECT_THROW((void)api::downloadUpdate("u", "d"), CoreStateError);
    EXPECT_EQ(PortRegistry::instance().openCount(), portsBefore);
    EXPECT_EQ(_core.lastCall().function, 0);
}

TEST_F(CoreBridgeTest, InitialisesOnceAndRefusesASecondTime) {
    // A bridge of its own, so the test doesn't depend on whether the singleton was initialised
    // before. The refused second init must not undo the first.
    CoreBridge bridge(ScriptedCore::kFileName);
    testing::awaitTask(bridge.init());
    EXPECT_TRUE(bridge.isInitialised());
    EXPECT_EQ(_core.lastCall().function, ops::InitApp::kNumber);
    try {
        testing::awaitTask(bridge.init());
        FAIL() << "a second init must fail";
    } catch (const CoreStateError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Should not initialize", 0), 0u) << e.what();
    }
    EXPECT_TRUE(bridge.isInitialised());
}

TEST_F(CoreBridgeTest, RefusesALibraryBuiltFromAnotherDefinition) {
    // This library reports the expected hash with some bits flipped by 0x5a5a. The error has to
    // name both values, and the bridge must stay uninitialised, so that api() refuses to hand out
    // anything.
    CoreBridge bridge("libtarvex_core_mismatch.so");
    try {
        testing::awaitTask(bridge.init());
        FAIL() << "the content hashes differ";
    } catch (const CoreStateError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(std::to_string(wire::kContentHash)), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(wire::kContentHash ^ 0x5a5a)), std::string::npos) << text;
    }
    EXPECT_FALSE(bridge.isInitialised());
    EXPECT_THROW(bridge.api(), CoreStateError);
}

TEST_F(CoreBridgeTest, PassesOnTheLoaderError) {
    CoreBridge bridge("libtarvex_core_nowhere.so");
    try {
        testing::awaitTask(bridge.init());
        FAIL() << "there is no such library";
    } catch (const CoreLoadError& e) {
        EXPECT_NE(std::string(e.what()).find("libtarvex_core_nowhere.so"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(bridge.isInitialised());
}

TEST_F(CoreBridgeTest, ExplainsAMissingEntryPoint) {
    // Any library without the core's entry points, found by the system's search.
    CoreBridge bridge("libm.so.6");
    try {
        testing::awaitTask(bridge.init());
        FAIL() << "libm has no content hash";
    } catch (const CoreArgumentError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("tarvex_core_content_hash"), std::string::npos) << text;
        EXPECT_NE(text.find("usually means the core library was not loaded correctly"), std::string::npos);
        // The text stops at "trying " because the path that follows depends on where the test
        // runs.
        EXPECT_NE(text.find("by open(libm.so.6)(after trying "), std::string::npos) << text;
    }
    EXPECT_FALSE(bridge.isInitialised());
}

TEST(CoreLibraryLocation, TriesOneFolderThenTheSystemSearch) {
    QTemporaryDir variableDir, workDir;
    const std::string name = "libtarvex_core.so";
    namespace fs = std::filesystem;
    const fs::path devFolder = fs::path(workDir.path().toStdString()) / CoreBridge::kDevelopmentFolder;
    fs::create_directories(devFolder);
    // One byte is enough, as the lookup only picks a name and loads nothing.
    std::ofstream(devFolder / name) << "x";

    // The variable replaces the development folder, even when it lacks the library.
    auto found = locateCoreLibrary(variableDir.path().toStdString(), workDir.path().toStdString(), name);
    EXPECT_EQ(found.openName, name);
    EXPECT_EQ(found.description, "by open(" + name + ")(after trying " + variableDir.path().toStdString() +
                                     "/" + name + " but it does not exist)");

    // Without the variable the development folder is used, and its full path becomes the name to
    // open.
    found = locateCoreLibrary(std::nullopt, workDir.path().toStdString(), name);
    EXPECT_EQ(found.openName, (devFolder / name).string());
    EXPECT_EQ(found.description, "by open(" + (devFolder / name).string() + ")");

    // Now the variable's folder does hold the library, so its path is chosen and the missing
    // working folder plays no part.
    std::ofstream(fs::path(variableDir.path().toStdString()) / name) << "x";
    found = locateCoreLibrary(variableDir.path().toStdString(), "/nonexistent", name);
    EXPECT_EQ(found.openName, variableDir.path().toStdString() + "/" + name);
}

TEST_F(CoreBridgeTest, AsyncCallsReturnResultsAndTheCoresOwnErrorText) {
    initSingleton();
    // The scripted reply serves the first call only. The second has none left, so the core checks
    // the address itself and its error text must arrive unchanged.
    _core.script(ops::FetchVersionManifest::kNumber, {testing::successText("{\"v\":1}")});
    EXPECT_EQ(testing::awaitTask(api::fetchVersionManifest("https://release.invalid/manifest.json")),
              "{\"v\":1}");
    try {
        testing::awaitTask(api::fetchVersionManifest("ftp://release.invalid/manifest.json"));
        FAIL();
    } catch (const CoreError& e) {
        EXPECT_STREQ(e.what(), "not an https address");
    }
}

struct FailureCase {
    const char* what;
    Frame reply;
    // Chooses the operation to call: fetchVersionManifest can decode an error reply,
    // stopScreenAudioEncoder can't. The same kind of reply therefore ends as CoreError for one and
    // CoreGenericError for the other.
    bool operationHasErrorType;
    std::string expectedType;
    std::string expectedText;  // a prefix of what()
};

// Names the first type in the chain that fits, so a type derived from one tested earlier would be
// reported under the earlier name.
std::string kindOf(const std::exception& e) {
    if (dynamic_cast<const CoreError*>(&e)) return "error";
    if (dynamic_cast<const CoreGenericError*>(&e)) return "generic";
    if (dynamic_cast<const CorePanicError*>(&e)) return "panic";
    if (dynamic_cast<const CoreProtocolError*>(&e)) return "protocol";
    if (dynamic_cast<const CoreEndOfStreamError*>(&e)) return "end";
    if (dynamic_cast<const wire::WireError*>(&e)) return "wire";
    return "other";
}

TEST_F(CoreBridgeTest, AsyncFailuresKeepTheirKindAndText) {
    initSingleton();
    // A frame starts with an action byte, and a text follows as a 4-byte length, low byte first,
    // and its bytes. The error "x" is thus [1, 1, 0, 0, 0, 120]. The truncated result claims 9
    // bytes but brings one, and 0xFF can't occur in UTF-8. For the end of stream the expected text
    // is empty, so only its type is checked.
    const FailureCase cases[] = {
        {"error text", testing::errorText("no route to host"), true, "error", "no route to host"},
        {"error without an error type", testing::errorText("x"), false, "generic",
         "error reply for an operation that has no error decoder: [1, 1, 0, 0, 0, 120]"},
        {"panic", testing::panicText("index out of range"), true, "panic", "index out of range"},
        {"unknown action", testing::rawFrame(7, 1, 2), true, "protocol", "Unsupported message (action=7)"},
        {"truncated result", testing::rawFrame(0, 9, 0, 0, 0, 'a'), true, "wire", "reply ends early"},
        {"empty reply", Frame{}, true, "wire", "reply ends early"},
        {"end of stream", testing::endOfStream(), true, "end", ""},
        {"malformed error text", testing::rawFrame(1, 1, 0, 0, 0, 0xFF), true, "wire",
         "text is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        try {
            if (c.operationHasErrorType) {
                _core.script(ops::FetchVersionManifest::kNumber, {c.reply});
                testing::awaitTask(api::fetchVersionManifest("u"));
            } else {
                _core.script(ops::StopScreenAudioEncoder::kNumber, {c.reply});
                testing::awaitTask(api::stopScreenAudioEncoder());
            }
            // Reached only when nothing was thrown. ADD_FAILURE, unlike FAIL, lets the remaining
            // cases run.
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const std::exception& e) {
            EXPECT_EQ(kindOf(e), c.expectedType) << c.what << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(c.expectedText, 0), 0u) << c.what << ": " << e.what();
        }
    }
}

// A page of messages keeps the delivered reply as its texts' bytes; the reply's checks stay.
TEST_F(CoreBridgeTest, AMessagePageSharesItsReplyAndKeepsItsChecks) {
    initSingleton();
    wire::StoredMessage m{};
    m.peerId = "12D3KooWQx7rNfXkAbCdEfGhJkLmNpQrStUvWxYz";
    m.text = "a line of ordinary chat text, ünïcødé too";
    m.messageId = wire::SharedText("m-1");
    // Built by hand as the core would send it: the success byte, then the encoded list with the
    // same message twice.
    Frame page{wire::abi::kSuccess};
    const auto body = wire::toBytes(wire::List<wire::StoredMessage>{m, m});
    page.insert(page.end(), body.begin(), body.end());

    _core.script(ops::LoadMessages::kNumber, {page});
    const auto rows = testing::awaitTask(api::loadMessages("peer", 2u));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].text, "a line of ordinary chat text, ünïcødé too");
    EXPECT_EQ(*rows[0].messageId, "m-1");
    EXPECT_TRUE(rows.sameItems(wire::List<wire::StoredMessage>{m, m}));

    auto broken = page;
    const std::string text = "ünïcødé";
    const Frame needle(text.begin(), text.end());
    // Finds the first copy of the accented word and overwrites its first byte. The length stays
    // the same, so only the UTF-8 check can reject the page.
    const auto at = std::search(broken.begin(), broken.end(), needle.begin(), needle.end());
    ASSERT_NE(at, broken.end());
    *at = 0xFF;
    _core.script(ops::LoadMessages::kNumber, {broken});
    EXPECT_THROW(testing::awaitTask(api::loadMessages("peer", 2u)), wire::WireError);
    // Two bytes are missing at the end, so the last message can't be read in full.
    _core.script(ops::LoadMessages::kNumber, {Frame(page.begin(), page.end() - 2)});
    EXPECT_THROW(testing::awaitTask(api::loadMessages("peer", 2u)), wire::WireError);
    _core.script(ops::LoadMessages::kNumber, {testing::errorText("store closed")});
    EXPECT_THROW(testing::awaitTask(api::loadMessages("peer", 2u)), CoreError);
}

TEST_F(CoreBridgeTest, SyncCallsSendAnEmptyBufferAndDecodeInPlace) {
    initSingleton();
    EXPECT_EQ(api::getCurrentVersion(), TARVEX_TEST_VERSION);
    const auto call = _core.lastCall();
    EXPECT_EQ(call.function, ops::GetCurrentVersion::kNumber);
    EXPECT_EQ(call.capacity, 8);
    EXPECT_EQ(call.length, 0);

    _core.script(ops::GetCurrentVersion::kNumber, {testing::rawFrame(0, 9, 0, 0, 0, 'a')});
    EXPECT_THROW(api::getCurrentVersion(), wire::WireError);
    // This operation has no error type, so even a well-formed error reply becomes a
    // CoreGenericError.
    _core.script(ops::GetCurrentVersion::kNumber, {testing::errorText("x")});
    EXPECT_THROW(api::getCurrentVersion(), CoreGenericError);
    // With the scripted replies used up the core answers by itself again, which shows that the
    // failed calls left the bridge usable.
    EXPECT_EQ(api::getCurrentVersion(), TARVEX_TEST_VERSION);
}

TEST_F(CoreBridgeTest, LargeArgumentsGrowTheCoresBuffer) {
    initSingleton();
    std::string url;
    // "ü/" takes 3 bytes in UTF-8, so the address has 60000 bytes and the arguments 60004 with the
    // 4-byte length in front.
    for (int i = 0; i < 20000; ++i) url += "ü/";
    try {
        testing::awaitTask(api::fetchVersionManifest(url));
        FAIL();
    } catch (const CoreError& e) {
        // The core read the whole argument intact, or it would have said the arguments were malformed.
        EXPECT_STREQ(e.what(), "not an https address");
    }
    const auto call = _core.lastCall();
    EXPECT_EQ(call.length, static_cast<std::int32_t>(4 + url.size()));
    EXPECT_GE(call.capacity, call.length);
}

TEST_F(CoreBridgeTest, ManyCallsInFlightAllComplete) {
    initSingleton();
    std::vector<QCoro::Task<wire::Unit>> calls;
    // QCoro tasks start running when they are created, so all 200 calls are under way before the
    // first is awaited. They are then awaited in order of creation, whatever order the replies
    // come in.
    for (int i = 0; i < 200; ++i) calls.push_back(CoreBridge::instance().api().coreApiSimpleInitApp({}));
    for (auto& call : calls) testing::awaitTask(std::move(call));
}

struct Collected {
    std::vector<wire::DownloadProgress> items;
    std::vector<std::string> errors;
    int done = 0;
};

// The callbacks keep a reference to `into`, which must therefore stay alive while the stream can
// still deliver.
void collect(const std::shared_ptr<CoreStreamSink<wire::DownloadProgress>>& stream, Collected& into) {
    stream->listen([&into](const wire::DownloadProgress& p) { into.items.push_back(p); },
                   [&into](const std::exception& e) { into.errors.push_back(e.what()); },
                   [&into] { ++into.done; });
}

TEST_F(CoreBridgeTest, StreamHoldsItemsUntilSubscribedThenDeliversInOrder) {
    initSingleton();
    std::vector<Frame> frames;
    for (std::uint64_t i = 0; i < 100; ++i) frames.push_back(progressFrame(i, 99));
    frames.push_back(testing::endOfStream());
    _core.script(ops::DownloadUpdate::kNumber, frames);

    auto stream = api::downloadUpdate("https://release.invalid/v2.zip", "/tmp/updates/v2.zip");
    // 100 items and the end marker make 101; the end waits in line like an item.
    ASSERT_TRUE(testing::waitUntil([&] { return stream->pendingCount() == 101; }));
    EXPECT_TRUE(stream->isClosed());  // the end item closed the port already
    EXPECT_FALSE(PortRegistry::instance().isOpen(stream->port()));

    Collected got;
    collect(stream, got);
    // There is no wait between subscribing and this check, so listen has to hand over the held
    // items before it returns.
    ASSERT_EQ(got.items.size(), 100u);
    for (std::uint64_t i = 0; i < 100; ++i) EXPECT_EQ(got.items[i].bytesDownloaded, i);
    EXPECT_EQ(got.done, 1);
    EXPECT_TRUE(got.errors.empty());
    EXPECT_THROW(collect(stream, got), CoreStateError);  // single subscription
}

TEST_F(CoreBridgeTest, StreamEndsAfterTheFirstError) {
    initSingleton();
    // The two frames after the error must have no effect: the listener sees one item, one error
    // and one done.
    _core.script(ops::DownloadUpdate::kNumber, {progressFrame(1, 10), testing::errorText("disk full"),
                                                progressFrame(2, 10), testing::endOfStream()});
    auto stream = api::downloadUpdate("u", "d");
    Collected got;
    collect(stream, got);
    ASSERT_TRUE(testing::waitUntil([&] { return got.done == 1; }));
    EXPECT_EQ(got.items.size(), 1u);
    EXPECT_EQ(got.errors, std::vector<std::string>{"disk full"});
    // Whatever the core posted afterwards was refused by the closed port.
    QCoreApplication::processEvents();
    EXPECT_EQ(got.items.size(), 1u);
    EXPECT_EQ(got.done, 1);
}

TEST_F(CoreBridgeTest, StreamReportsTheCoresRefusalOnTheStream) {
    initSingleton();
    // Nothing is scripted, so the core itself refuses "u". The call still returns a stream, and
    // the refusal comes through the error callback, followed by done.
    auto stream = api::downloadUpdate("u", "d");
    Collected got;
    collect(stream, got);
    ASSERT_TRUE(testing::waitUntil([&] { return got.done == 1; }));
    EXPECT_EQ(got.errors, std::vector<std::string>{"not an https address"});
}

TEST_F(CoreBridgeTest, PausedStreamsWaitAndCancelledStreamsCloseTheirPort) {
    initSingleton();
    _core.script(ops::DownloadUpdate::kNumber, {progressFrame(1, 2), progressFrame(2, 2)});
    auto stream = api::downloadUpdate("u", "d");
    Collected got;
    collect(stream, got);
    // Pausing before the first wait keeps the items from slipping through to the listener; they
    // pile up in the stream instead.
    stream->pause();
    ASSERT_TRUE(testing::waitUntil([&] { return stream->pendingCount() == 2; }));
    EXPECT_TRUE(got.items.empty());
    stream->resume();
    EXPECT_EQ(got.items.size(), 2u);
    // The script has no end marker, so the port stays open until cancel closes it. Cancelling
    // isn't an end of the stream, and done must stay at 0.
    EXPECT_TRUE(PortRegistry::instance().isOpen(stream->port()));
    stream->cancel();
    EXPECT_FALSE(PortRegistry::instance().isOpen(stream->port()));
    EXPECT_EQ(got.done, 0);
}

Frame eventFrame(const wire::NetworkEventRef& event) {
    Frame frame{wire::abi::kSuccess};
    const auto bytes = wire::toBytes(event);
    frame.insert(frame.end(), bytes.begin(), bytes.end());
    return frame;
}

TEST_F(CoreBridgeTest, EventStreamDeliversTypedEventsAndEndsAtAnUnknownTag) {
    initSingleton();
    const auto joined = network_event::memberJoined("server-1", "12D3KooWpeer");
    // The first tag past the definition's last.
    constexpr auto kUnknown = wire::kHighestEventTag + 1;
    // The frame below sets only the lowest of the tag's four bytes, so the value has to fit in
    // one.
    static_assert(kUnknown < 256);
    Frame unknownTag{wire::abi::kSuccess, static_cast<std::uint8_t>(kUnknown), 0, 0, 0};
    // The last event is a valid one, placed after the unknown tag to show that nothing is
    // delivered once decoding has failed.
    _core.script(ops::WatchNetworkEvents::kNumber, {eventFrame(network_event::relayConnected()),
                                                    eventFrame(joined), unknownTag, eventFrame(joined)});
    auto stream = api::watchNetworkEvents();
    std::vector<NetworkEventRef> events;
    std::vector<std::string> errors;
    int done = 0;
    stream->listen([&](const NetworkEventRef& e) { events.push_back(e); },
                   [&](const std::exception& e) { errors.push_back(e.what()); }, [&] { ++done; });
    ASSERT_TRUE(testing::waitUntil([&] { return done == 1; }));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->toString(), "NetworkEvent.relayConnected()");
    const auto* member = events[1]->as<NetworkEvent_MemberJoined>();
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->peerId, "12D3KooWpeer");
    // The decoded event is a different object, so this compares contents, not pointers.
    EXPECT_TRUE(*events[1] == *joined);
    EXPECT_EQ(errors, std::vector<std::string>{"unknown network event tag " + std::to_string(kUnknown)});
}

}  // namespace core_bridge_test
}  // namespace tarvex
