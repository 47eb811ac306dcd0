// Updates: release documents and packages downloaded from a web server on loopback, and a
// package installed only when its signature verifies with the key the core holds (a test key,
// handed to the test build of the library) and its version is newer; the zip reader on its own.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <QTemporaryDir>
#include <array>
#include <filesystem>
#include <fstream>

#include "bridge/api/updater.h"
#include "core_error_of.h"
#include "core_failure_text.h"
#include "loopback_web_server.h"
#include "testing_core.h"
#include "updates/update_package.h"
#include "updates/zip_archive.h"
#include "zip_of.h"

namespace tarvex {
namespace updates_test {

namespace fs = std::filesystem;
using testing::awaitTask;
using testing::errorOf;
using ::testing::HasSubstr;

using testing::ZipEntry;
using testing::zipOf;

// Creates the parent folders first, so a test can name a path in a folder that does not exist yet.
// An existing file is replaced.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed and flushed when this statement ends. Callers rely on
    // that, since they sign or unpack the file straight afterwards.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// proves that the file exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ZipArchiveTest, UnpacksPlainPathsAndRefusesEverythingThatCouldLeadElsewhere) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    writeFile(root / "good.zip", zipOf({{"bin/", ""},
                                        {"bin/tarvex", "#!/bin/sh\n", 0100755},
                                        {"share/readme.txt", std::string(5000, 'r'), 0100644, true}}));
    // The count covers files only: the archive has three entries, but "bin/" is a folder, which
    // leaves two.
    EXPECT_EQ(corelib::unpackZip(root / "good.zip", root / "out"), 2u);
    EXPECT_EQ(readFile(root / "out/share/readme.txt"), std::string(5000, 'r'));
    // The mode 0100755 given to the entry must survive unpacking, or the program could not be
    // started.
    EXPECT_NE(fs::status(root / "out/bin/tarvex").permissions() & fs::perms::owner_exec, fs::perms::none);

    struct Case {
        const char* what;
        std::string zip;
        const char* error;
    };
    // Each archive has one defect, paired with the words its refusal must contain. The path cases
    // cover both separators and a drive prefix, because a check for a leading "../" alone would
    // let "a/../../escape" through.
    const Case kCases[] = {
        {"parent", zipOf({{"../escape", "x"}}), "not a plain relative path"},
        {"inner parent", zipOf({{"a/../../escape", "x"}}), "not a plain relative path"},
        {"absolute", zipOf({{"/etc/escape", "x"}}), "not a plain relative path"},
        {"backslash", zipOf({{"a\\..\\escape", "x"}}), "not a plain relative path"},
        {"drive", zipOf({{"C:escape", "x"}}), "not a plain relative path"},
        {"link", zipOf({{"link", "/etc/passwd", 0120777}}), "is a link"},
        {"checksum", zipOf({{"a", "x"}}, true), "does not match its checksum"},
        {"not a zip", std::string(100, 'z'), "not a zip file"},
    };
    for (const auto& c : kCases) {
        // The same file is rewritten for each case, so a case sees only its own archive.
        writeFile(root / "bad.zip", c.zip);
        EXPECT_THAT(testing::failureOf([&] { corelib::unpackZip(root / "bad.zip", root / "bad"); }),
                    HasSubstr(c.error))
            << c.what;
        // Unpacking goes to "bad" under the root, so "../escape" and "a/../../escape" would both
        // land at "escape" beside it. That is the place to look for a leak.
        EXPECT_FALSE(fs::exists(root / "escape")) << c.what;
    }
}

TEST(UpdateVersionTest, ComparesDottedNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Parts compare as numbers, not text: 10 is above 9 although "10" sorts before "9". A missing
    // part counts as zero, so 1.2 equals 1.2.0, and a leading "v" is ignored.
    const Case kCases[] = {{"1.2.3", "1.2.3", 0},
                           {"1.2", "1.2.0", 0},
                           {"1.10", "1.9", 1},
                           {"v2.0.0", "1.99", 1},
                           {"0.1.0", "0.1.1", -1}};
    for (const auto& c : kCases)
        EXPECT_EQ(corelib::compareVersions(*corelib::parseVersion(c.a), *corelib::parseVersion(c.b)), c.order)
            << c.a << " " << c.b;
    // An empty part, a suffix or a path must give no value. The version becomes part of file names
    // such as "install-99.0.0.sh", so "../1" must not pass for one.
    for (const char* bad : {"", "1..2", "1.2-beta", "../1", "1.2.", "x"})
        EXPECT_FALSE(corelib::parseVersion(bad).has_value()) << bad;
}

// Each test gets its own core, web server, install folder and signing key pair. The private half
// signs packages here in the test, while the public half reaches the core only when a test calls
// _setKey, so the state without a key can be tested too.
class UpdatesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal assertion inside open() would only leave open() itself; this wrapper stops SetUp
        // as well. The core has to be open before the library is looked up below.
        ASSERT_NO_FATAL_FAILURE(_core.open());
        // sodium_init returns 0 the first time, 1 when it was already done and a negative number
        // on failure, so both 0 and 1 are fine here.
        ASSERT_EQ(sodium_init() >= 0, true);
        crypto_sign_keypair(_public.data(), _secret.data());
        const std::string path =
            std::string(std::getenv("TARVEX_CORE_LIBRARY_DIR")) + "/" + testing::TestingCore::kLibrary;
        // RTLD_NOLOAD yields a handle only if the library is already loaded. The key is therefore
        // set in the very copy the bridge talks to, and a wrong path fails here instead of loading
        // a second copy with its own state.
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr);
        _setKey = reinterpret_cast<void (*)(const std::uint8_t*)>(
            dlsym(library, "tarvex_core_testing_set_update_key"));
        ASSERT_NE(_setKey, nullptr);
        _updates = fs::path(std::getenv("TARVEX_DATA_DIR")) / "updates";
        ASSERT_TRUE(_install.isValid());
    }

    // The archive must already be on disk in its final form, because the text to sign is made from
    // its path as well as the version.
    std::string signatureOf(const fs::path& archive, const std::string& version) {
        // The text comes from the library's own function, so the test signs exactly what the core
        // verifies and need not repeat the format.
        const auto text = corelib::updateSignedText(version, archive);
        std::string signature(crypto_sign_BYTES, '\0');
        // The length pointer may be null because a detached signature has the fixed size
        // crypto_sign_BYTES, which the string was given above.
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                             _secret.data());
        return signature;
    }

    // A package of `version` in the updates folder with its signature for `signedVersion`.
    fs::path package(const std::string& version, const std::string& signedVersion) {
        const auto archive = _updates / (version + ".zip");
        writeFile(archive, zipOf({{"tarvex", "new program", 0100755}, {"assets/theme.json", "{}"}}));
        // The signature is made after the archive is written and lies beside it under the same
        // name plus ".sig". With two different versions the signature is genuine but belongs to
        // another label.
        writeFile(fs::path(archive.string() + ".sig"), signatureOf(archive, signedVersion));
        return archive;
    }

    std::string installFolder() const { return _install.path().toStdString(); }

    testing::TestingCore _core;
    testing::WebServer _server;
    QTemporaryDir _install;
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> _public{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> _secret{};
    void (*_setKey)(const std::uint8_t*) = nullptr;
    fs::path _updates;
};

TEST_F(UpdatesTest, ReleaseDocumentsAreFetchedOverTheWeb) {
    _server.serve("/tarvex/releases/manifest.json",
                  {200, "Content-Type: application/json\r\n", R"({"v":"9"})"});
    // The query is not part of the path the server matches, so "?t=5" still reaches the document
    // served above.
    EXPECT_EQ(awaitTask(api::fetchVersionManifest(_server.url("/tarvex/releases/manifest.json?t=5"))),
              R"({"v":"9"})");
    EXPECT_THAT(errorOf(api::fetchVersionManifest(_server.url("/nothing"))), HasSubstr("answered 404"));
    EXPECT_THAT(errorOf(api::fetchVersionManifest(std::string("file:///etc/passwd"))),
                HasSubstr("not an https address"));
}

TEST_F(UpdatesTest, ADownloadReportsProgressAndKeepsItsSignatureBeside) {
    const std::string body(700 * 1024, 'p');
    _server.serve("/v9.zip", {200, "Content-Type: application/zip\r\n", body});
    // Not a real signature, yet the download succeeds: the file is only kept here, and verifying
    // is left to applyUpdate.
    _server.serve("/v9.zip.sig", {200, "", std::string(64, 's')});
    const auto destination = (_updates / "9.0.0.zip").string();

    std::vector<wire::DownloadProgress> items;
    std::vector<std::string> errors;
    bool done = false;
    auto stream = api::downloadUpdate(_server.url("/v9.zip?t=1"), destination);
    // The callbacks write to the locals above by reference, so the test waits for the end of the
    // stream before it reads them.
    stream->listen([&](const wire::DownloadProgress& p) { items.push_back(p); },
                   [&](const std::exception& e) { errors.push_back(e.what()); }, [&] { done = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_FALSE(items.empty());
    // Strictly greater, so an item that repeats the previous count fails too.
    for (std::size_t i = 1; i < items.size(); ++i)
        EXPECT_GT(items[i].bytesDownloaded, items[i - 1].bytesDownloaded);
    EXPECT_EQ(items.back().bytesDownloaded, body.size());
    EXPECT_EQ(items.back().totalBytes, body.size());
    EXPECT_EQ(readFile(destination), body);
    EXPECT_EQ(readFile(destination + ".sig"), std::string(64, 's'));
    // The signature is asked for before the package. Its ".sig" goes on the path, ahead of the
    // query: "/v9.zip?t=1" becomes "/v9.zip.sig?t=1".
    EXPECT_EQ(_server.requests().front(), "/v9.zip.sig?t=1");

    struct Case {
        std::string url;
        std::string destination;
        const char* error;
    };
    // The second destination begins with the updates folder as text but resolves to its parent, so
    // comparing prefixes would not be enough. The third lies in the folder but has the wrong
    // ending.
    const Case kCases[] = {
        {_server.url("/v9.zip"), "/tmp/9.0.0.zip", "\"updates\" folder"},
        {_server.url("/v9.zip"), (_updates / "../9.0.0.zip").string(), "\"updates\" folder"},
        {_server.url("/v9.zip"), (_updates / "9.0.0.sh").string(), "\"updates\" folder"},
        {"ftp://example.com/v9.zip", destination, "not an https address"},
        {_server.url("/missing.zip"), (_updates / "8.zip").string(), "answered 404"},
    };
    for (const auto& c : kCases) {
        std::string error;
        bool ended = false;
        auto failing = api::downloadUpdate(c.url, c.destination);
        failing->listen([](const wire::DownloadProgress&) {},
                        [&](const std::exception& e) { error = e.what(); }, [&] { ended = true; });
        // Waits for the end rather than for the error: a failed stream reports its error and then
        // still ends.
        ASSERT_TRUE(testing::waitUntil([&] { return ended; })) << c.destination;
        EXPECT_THAT(error, HasSubstr(c.error)) << c.url << " " << c.destination;
    }
    EXPECT_FALSE(fs::exists("/tmp/9.0.0.sh"));
}

TEST_F(UpdatesTest, OnlyASignedNewerPackageIsPrepared) {
    // Correctly signed and newer, so the missing key is the only reason for the refusal. This
    // check has to come before _setKey.
    const auto archive = package("99.0.0", "99.0.0");
    EXPECT_THAT(errorOf(api::applyUpdate(archive.string(), installFolder(), std::string("99.0.0"))),
                HasSubstr("carries no key"));

    _setKey(_public.data());
    const auto script = awaitTask(api::applyUpdate(archive.string(), installFolder(), std::string("99.0.0")));
    EXPECT_EQ(fs::path(script), _updates / "install-99.0.0.sh");
    // applyUpdate unpacks into a folder named after the version and returns the path of a script;
    // running that script is what fills the install folder.
    EXPECT_EQ(readFile(_updates / "99.0.0/tarvex"), "new program");
    EXPECT_EQ(readFile(_updates / "99.0.0/assets/theme.json"), "{}");
    EXPECT_TRUE(fs::is_empty(installFolder())) << "nothing is installed before the script runs";
    ASSERT_EQ(std::system(("/bin/sh " + script).c_str()), 0);
    EXPECT_EQ(readFile(fs::path(installFolder()) / "tarvex"), "new program");

    struct Case {
        const char* what;
        fs::path archive;
        const char* version;
        const char* error;
    };
    const auto tampered = package("98.0.0", "98.0.0");
    // One byte appended after signing is enough to break the signature.
    std::ofstream(tampered, std::ios::app) << "x";
    const auto relabelled = package("97.0.0", "96.0.0");
    const auto unsigned_ = package("95.0.0", "95.0.0");
    fs::remove(unsigned_.string() + ".sig");
    // Both this package and the running version's below are signed properly, so only the version
    // check can refuse them.
    const auto older = package("0.0.9", "0.0.9");
    // Kept in a named string because the table below holds a pointer into it.
    const std::string running = corelib::runningVersion();
    const auto same = package(running, running);
    const Case kCases[] = {
        {"tampered", tampered, "98.0.0", "does not verify"},
        {"signed for another version", relabelled, "97.0.0", "does not verify"},
        {"unsigned", unsigned_, "95.0.0", "signature is missing"},
        {"older", older, "0.0.9", "is not newer"},
        {"the running one", same, running.c_str(), "is not newer"},
        {"not a version", archive, "99.0.0/../..", "not a version"},
        {"missing", _updates / "nothing.zip", "99.0.1", "is missing"},
    };
    for (const auto& c : kCases) {
        EXPECT_THAT(errorOf(api::applyUpdate(c.archive.string(), installFolder(), std::string(c.version))),
                    HasSubstr(c.error))
            << c.what;
        // A refused package must leave no install script behind that could be run later.
        EXPECT_FALSE(fs::exists(_updates / ("install-" + std::string(c.version) + ".sh"))) << c.what;
    }
}

}  // namespace updates_test
}  // namespace tarvex
