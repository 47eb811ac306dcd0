/*
 * Fetches one http or https address with curl and follows redirects itself, so that the scheme,
 * the remaining time and the caller's own check are applied again at each hop. httpGet makes a new
 * curl handle and a new Transfer for each request; curl then calls openSocket before a connection
 * and writeBody for arriving bytes, and both record in the Transfer why they stopped. After the
 * transfer httpGet reads those marks first, because curl's result code alone cannot tell the
 * causes apart. The address helpers share curl's URL parser, so checks and requests read an
 * address in the same way.
 */
#include "web/http_fetch.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core_failure.h"

namespace tarvex::corelib {

namespace {

constexpr const char* kUserAgent = "Tarvex";

// curl's global setup must be done before handles are used from several threads; call_once makes
// concurrent first callers wait until it has finished.
void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlHandle {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url{curl_url(), &curl_url_cleanup};

    // The text is allocated by curl and has to go back through curl_free, so it is copied first. A
    // missing part and a failed read both give an empty string, which is what callers test for.
    std::string part(CURLUPart which) const {
        char* text = nullptr;
        if (curl_url_get(url.get(), which, &text, 0) != CURLUE_OK || text == nullptr) return {};
        std::string out(text);
        curl_free(text);
        return out;
    }
};

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isWebScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

// What one transfer saw: the callbacks write here.
struct Transfer {
    AddressPolicy policy;
    bool viaProxy = false;
    std::size_t maxBytes = 0;
    std::vector<std::uint8_t> body;
    // Set by openSocket, which may refuse one address of a host while curl goes on to connect to
    // another. It therefore explains a failed transfer but does not by itself mean failure.
    bool refused = false;
    bool tooLarge = false;
    // Borrowed from httpGet's caller for the time of the transfer, not owned.
    const HttpLimits* limits = nullptr;
    CURL* curl = nullptr;
    // Counts the bytes given to the sink as well as those in `body`, so the cap also holds while
    // `body` stays empty.
    std::size_t received = 0;
    bool sinkRefused = false;
};

// Only a 2xx answer is the content; a redirect's or an error's body is not handed on.
bool finalAnswer(CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status < 300;
}

// curl passes the already resolved address here for each connection it tries, so the policy judges
// the very address that is connected to and not just a host name. Through a proxy this address is
// the proxy's own, hence the exception for viaProxy.
curl_socket_t openSocket(void* context, curlsocktype purpose, curl_sockaddr* address) {
    auto* transfer = static_cast<Transfer*>(context);
    if (purpose != CURLSOCKTYPE_IPCXN ||
        (!transfer->viaProxy && !addressAllowed(&address->addr, transfer->policy))) {
        transfer->refused = true;
        return CURL_SOCKET_BAD;
    }
    // SOCK_CLOEXEC keeps the descriptor from being inherited by a program the process may start.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t n = size * count;
    // Checked before anything is stored or handed on, so neither `body` nor the sink gets a byte
    // beyond the cap. With a cap of 1000 and 900 received, a piece of 100 passes and one of 101
    // stops the transfer.
    if (transfer->received + n > transfer->maxBytes) {
        transfer->tooLarge = true;
        return 0;  // stops the transfer
    }
    transfer->received += n;
    const auto& limits = *transfer->limits;
    // The body of a redirect or an error is buffered even when a sink is set. The sink thus sees
    // content only, and a caller using returnErrorStatus can still read the error text in the
    // response.
    if (!limits.sink || !finalAnswer(transfer->curl)) {
        transfer->body.insert(transfer->body.end(), data, data + n);
        return n;
    }
    if (!limits.sink(reinterpret_cast<const std::uint8_t*>(data), n)) {
        transfer->sinkRefused = true;
        return 0;
    }
    if (limits.progress) {
        curl_off_t total = -1;
        // The total stays -1 when the server announces no length; the callback is then given 0.
        curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        limits.progress(transfer->received, total > 0 ? static_cast<std::uint64_t>(total) : 0);
    }
    return n;
}

// Splits the header at its first semicolon: `Text/HTML; Charset="UTF-8"` gives the media type
// text/html and the charset utf-8, without the quotes. Without a semicolon the whole text is the
// media type and the charset stays empty.
void splitContentType(const char* header, HttpResponse& response) {
    if (header == nullptr) return;
    const std::string text(header);
    const auto semicolon = text.find(';');
    auto trim = [](std::string s) {
        const auto first = s.find_first_not_of(" \t");
        if (first == std::string::npos) return std::string();
        return s.substr(first, s.find_last_not_of(" \t") - first + 1);
    };
    response.mediaType = lowerAscii(trim(text.substr(0, semicolon)));
    if (semicolon == std::string::npos) return;
    const std::string params = lowerAscii(text.substr(semicolon + 1));
    const auto at = params.find("charset=");
    if (at == std::string::npos) return;
    // The 8 is the length of "charset="; whatever follows a further semicolon belongs to another
    // parameter and is cut off.
    std::string value = params.substr(at + 8);
    value = trim(value.substr(0, value.find(';')));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    response.charset = value;
}

}  // namespace

std::optional<std::string> resolveWebAddress(const std::string& base, const std::string& reference) {
    UrlHandle handle;
    // On a handle that already holds an address, the second curl_url_set resolves a relative
    // reference against it: base path /x/y with reference z becomes /x/z. With an empty base there
    // is nothing to resolve against, so a relative reference fails.
    if (!base.empty() && curl_url_set(handle.url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    if (curl_url_set(handle.url.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (!isWebScheme(lowerAscii(handle.part(CURLUPART_SCHEME)))) return std::nullopt;
    if (handle.part(CURLUPART_HOST).empty()) return std::nullopt;
    return handle.part(CURLUPART_URL);
}

std::string percentEncoded(const std::string& text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: a negative char would be invalid for isalnum and would index
    // outside kHex. Byte 0xE9 gives 14 and 9, so "%E9".
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Port and user name are separate parts for the parser and do not appear in the result.
std::string hostOf(const std::string& url) {
    UrlHandle handle;
    if (curl_url_set(handle.url.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
    return lowerAscii(handle.part(CURLUPART_HOST));
}

// Looks only at the text before the first colon; the host is not judged here.
bool secureServiceAddress(const std::string& url) {
    const auto scheme = lowerAscii(url.substr(0, url.find(':')));
    return scheme == "https" || (scheme == "http" && buildAddressPolicy().allowLoopback);
}

std::string serviceBase(const std::string& builtIn, const char* testVariable) {
    if (buildAddressPolicy().allowLoopback) {
        // A variable that is set but empty counts as unset.
        if (const char* base = std::getenv(testVariable); base != nullptr && *base != 0) return base;
    }
    return builtIn;
}

HttpResponse httpGet(const std::string& url, const HttpLimits& limits, AddressPolicy policy,
                     const std::string& what) {
    initCurl();
    auto current = resolveWebAddress({}, url);
    // Done before any connection; the later steps work on the parsed address and not on the
    // caller's raw text.
    if (!current) throw CoreFailure("not a web address: only http and https addresses are fetched");

    // One time budget for the whole chain of redirects.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.timeoutMs);
    // With maxRedirects at 4, hops 0 to 3 may each redirect and hop 4 must answer: at most five
    // requests.
    for (int hop = 0;; ++hop) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // This must come before the options below, since curl takes a timeout of 0 as no limit. If
        // the first hop used 9,700 of 10,000 ms, the next gets 300 ms for everything, connecting
        // included.
        if (left.count() <= 0)
            throw CoreFailure("could not reach the " + what + ": it took too long to answer");
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
        if (!curl) throw CoreFailure("could not start a web request");
        CURL* c = curl.get();
        // Filled by position, so the order must match the fields of Transfer; `received` and
        // `sinkRefused` keep their defaults.
        Transfer transfer{policy, !limits.proxy.empty(), limits.maxBytes, {}, false, false, &limits, c};
        char errorText[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(c, CURLOPT_URL, current->c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // each redirect is checked here
        // Never through a proxy from the environment; only through the one the user named.
        curl_easy_setopt(c, CURLOPT_PROXY, limits.proxy.c_str());
        // No host goes around the proxy (the environment's no_proxy is not read), so every
        // connection is to the proxy: the only one the address policy may let pass unchecked.
        curl_easy_setopt(c, CURLOPT_NOPROXY, "");
        // Keeps curl from using signals for timeouts, which would disturb a program with several
        // threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                         std::min(limits.connectTimeoutMs, static_cast<long>(left.count())));
        curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // the cap counts decoded bytes
        // Lets curl give up early when the announced length is over the cap; writeBody covers
        // answers that announce none.
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
        curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, openSocket);
        curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
        // curl does not copy this list, so it has to live until the transfer is over.
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
            curl_slist_append(nullptr, ("Accept: " + limits.accept).c_str()), &curl_slist_free_all);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

        const CURLcode result = curl_easy_perform(c);
        // The marks come before the result code: a callback that stops the transfer shows up there
        // only as a general write error.
        if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
            throw CoreFailure("the " + what + " is too large (more than " +
                              std::to_string(limits.maxBytes / 1024) + " KiB)");
        if (transfer.sinkRefused) throw CoreFailure("could not keep the " + what);
        if (result != CURLE_OK) {
            if (transfer.refused)
                throw CoreFailure("refused address: the link points into a local or private network");
            throw CoreFailure(
                "could not reach the " + what + ": " +
                (errorText[0] != 0 ? std::string(errorText) : std::string(curl_easy_strerror(result))));
        }

        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 300 && status < 400) {
            char* location = nullptr;
            // The target belongs to the curl handle, which is destroyed at `continue`;
            // resolveWebAddress makes a copy of its own in `current` before that.
            curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
            if (location == nullptr) throw CoreFailure("the " + what + " redirects without a target");
            if (hop >= limits.maxRedirects) throw CoreFailure("the " + what + " redirects too many times");
            current = resolveWebAddress(*current, location);
            if (!current)
                throw CoreFailure("the " + what + " redirects to an address that is not http or https");
            // The callback sees the resolved, absolute target. The first address does not pass
            // through it, so a caller with a host list has to check that one itself.
            if (limits.redirectAllowed && !limits.redirectAllowed(*current))
                throw CoreFailure("the " + what + " redirects to " + hostOf(*current) +
                                  ", which is not allowed");
            continue;
        }
        // A 404 throws by default and is returned with returnErrorStatus; a status below 200
        // throws either way.
        if ((status < 200 || status >= 300) && !(limits.returnErrorStatus && status >= 400))
            throw CoreFailure("could not reach the " + what + ": the server answered " +
                              std::to_string(status));

        HttpResponse response;
        response.status = status;
        // The address that really answered; fetchLinkPreview resolves the page's relative image
        // and video links against it.
        response.finalUrl = *current;
        char* contentType = nullptr;
        curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &contentType);
        splitContentType(contentType, response);
        response.body = std::move(transfer.body);
        return response;
    }
}

}  // namespace tarvex::corelib
