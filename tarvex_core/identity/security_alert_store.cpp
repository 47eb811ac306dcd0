/*
 * Stores security alerts as a log of JSON lines, where one line is either an alert or an
 * acknowledgement for a peer. `list` rebuilds the current state by replaying the lines from the
 * top, so their order carries meaning. Writers append a line and leave earlier ones alone, except
 * that a file in the earlier single-document form is first rewritten as lines; reading accepts
 * both forms.
 */
#include "identity/security_alert_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core_failure.h"
#include "identity/atomic_file.h"

namespace tarvex::corelib {

namespace {

using nlohmann::json;

constexpr std::size_t kMaxAlertFileBytes = 16 * 1024 * 1024;

CoreFailure damaged() {
    // Left in place: overwriting it would drop alerts the user has not seen.
    return CoreFailure(std::string(SecurityAlertStore::kFileName) +
                       " is damaged; the security alerts cannot be read");
}

SecurityAlert alertOf(const json& entry) {
    SecurityAlert alert{entry.at("id").get<std::string>(),         entry.at("peerId").get<std::string>(),
                        entry.at("kind").get<std::string>(),       entry.at("detail").get<std::string>(),
                        entry.at("createdAt").get<std::int64_t>(), std::nullopt};
    // A missing key and an explicit null both mean not acknowledged; `recordOf` writes the null.
    if (entry.contains("acknowledgedAt") && !entry.at("acknowledgedAt").is_null())
        alert.acknowledgedAt = entry.at("acknowledgedAt").get<std::int64_t>();
    return alert;
}

json recordOf(const SecurityAlert& a) {
    json entry{{"id", a.id},         {"peerId", a.peerId},       {"kind", a.kind},
               {"detail", a.detail}, {"createdAt", a.createdAt}, {"acknowledgedAt", nullptr}};
    if (a.acknowledgedAt) entry["acknowledgedAt"] = *a.acknowledgedAt;
    return entry;
}

void acknowledge(std::vector<SecurityAlert>& alerts, const std::string& identityId, std::int64_t at) {
    // Reaches just the alerts read so far, so one raised after the acknowledgement stays open. An
    // alert acknowledged before keeps its first time.
    for (auto& alert : alerts)
        if (alert.peerId == identityId && !alert.acknowledgedAt) alert.acknowledgedAt = at;
}

// The earlier form: one document {"alerts": [...], "version": 1}, its keys in that order. A record
// of the lines form starts with another key.
bool earlierForm(std::string_view start) {
    const auto brace = start.find_first_not_of(" \t\r\n");
    if (brace == std::string_view::npos || start[brace] != '{') return false;
    const auto key = start.find_first_not_of(" \t\r\n", brace + 1);
    // The closing quote is part of the test. Objects are dumped with sorted keys, so line records
    // begin with "acknowledged" or "acknowledgedAt" and do not match.
    return key != std::string_view::npos && start.substr(key).starts_with("\"alerts\"");
}

std::string_view textOf(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<SecurityAlert> parse(const std::vector<std::uint8_t>& bytes) {
    std::vector<SecurityAlert> alerts;
    if (earlierForm(textOf(bytes))) {
        const auto document = json::parse(bytes.begin(), bytes.end());
        for (const auto& entry : document.at("alerts")) alerts.push_back(alertOf(entry));
        return alerts;
    }
    auto at = bytes.begin();
    while (at != bytes.end()) {
        const auto end = std::find(at, bytes.end(), std::uint8_t('\n'));
        // Appended lines end in a line break, so a tail without one is an incomplete record and
        // the file is refused instead of the tail being skipped. An empty file never gets here and
        // gives no alerts.
        if (end == bytes.end()) throw damaged();  // a record without its line end
        const auto record = json::parse(at, end);
        // The key is matched whole: an alert record has "acknowledgedAt", which does not count as
        // "acknowledged".
        if (record.contains("acknowledged"))
            acknowledge(alerts, record.at("acknowledged").get<std::string>(),
                        record.at("at").get<std::int64_t>());
        else
            alerts.push_back(alertOf(record));
        at = end + 1;
    }
    return alerts;
}

}  // namespace

SecurityAlertStore::SecurityAlertStore(std::filesystem::path folder) : _path(std::move(folder) / kFileName) {}

std::vector<SecurityAlert> SecurityAlertStore::list() const {
    const auto bytes = readSmallFile(_path, kMaxAlertFileBytes);
    if (!bytes) return {};
    try {
        return parse(*bytes);
    } catch (const json::exception&) {
        throw damaged();
    }
}

void SecurityAlertStore::raise(const SecurityAlert& alert) {
    convertEarlierForm();
    // `dump` escapes line breaks inside strings, so a detail text with several lines still takes
    // up one line of the file.
    append(recordOf(alert).dump() + "\n");
}

void SecurityAlertStore::acknowledgeForPeer(const std::string& identityId, std::int64_t at) {
    const auto alerts = list();
    // With no open alert for this peer nothing is written, so repeated calls do not make the file
    // grow.
    if (std::none_of(alerts.begin(), alerts.end(),
                     [&](const auto& a) { return a.peerId == identityId && !a.acknowledgedAt; }))
        return;
    convertEarlierForm();
    append(json{{"acknowledged", identityId}, {"at", at}}.dump() + "\n");
}

// A symbolic link in place of the file makes the open fail, and a file created here is readable
// and writable by its owner alone.
void SecurityAlertStore::append(const std::string& line) const {
    // Written in one call to a file opened for appending, so a line is never interleaved.
    const int fd = ::open(_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw CoreFailure(std::string("cannot write ") + std::string(kFileName) + ": " +
                          std::strerror(errno));
    const auto written = ::write(fd, line.data(), line.size());
    const int saved = errno;
    // A partial write counts as failure and skips the sync; success means that the whole line was
    // handed to the disk.
    const bool synced = written == static_cast<ssize_t>(line.size()) && ::fdatasync(fd) == 0;
    ::close(fd);
    if (!synced)
        throw CoreFailure(std::string("cannot write ") + std::string(kFileName) + ": " +
                          std::strerror(saved));
}

void SecurityAlertStore::convertEarlierForm() const {
    // The first 64 bytes are enough to tell the forms apart, so a file already in lines is not
    // read in full before an append.
    std::string start(64, '\0');
    {
        std::ifstream in(_path, std::ios::binary);
        if (!in) return;
        in.read(start.data(), static_cast<std::streamsize>(start.size()));
        // Cut to what was read, since a shorter file would leave zero bytes at the end.
        start.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    }
    if (!earlierForm(start)) return;
    std::string text;
    // `list` parses the whole document before anything is replaced, so a damaged file throws and
    // stays as it was. Acknowledgement times move into the alert records themselves.
    for (const auto& alert : list()) text += recordOf(alert).dump() + "\n";
    writeFileAtomically(_path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace tarvex::corelib
