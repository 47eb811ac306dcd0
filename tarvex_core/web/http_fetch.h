#pragma once
// One bounded HTTP(S) GET for content named by outside input: http and https only, a short
// timeout, a few redirects that are each checked again, a cap on the bytes read, and every
// connection's address checked against an AddressPolicy before it is opened.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "web/address_filter.h"

namespace tarvex::corelib {

struct HttpLimits {
    std::size_t maxBytes = 1024 * 1024;
    int maxRedirects = 4;
    // For the whole chain of redirects.
    long timeoutMs = 10'000;
    long connectTimeoutMs = 5'000;
    // The Accept header sent.
    std::string accept = "*/*";
    // A proxy the user named ("https://..."); empty: none. Every connection then goes to the
    // proxy, which reaches the address itself, so the address policy does not apply to it.
    std::string proxy;
    // Answer an HTTP error status (4xx, 5xx) as a response instead of failing, for callers that
    // read what the server says about it (a rate limit).
    bool returnErrorStatus = false;
    // When set, the body of the final answer goes here piece by piece instead of into the
    // response (still bounded by maxBytes); a false return stops the transfer.
    std::function<bool(const std::uint8_t* data, std::size_t size)> sink;
    // When set, each redirect's target must pass before it is followed.
    std::function<bool(const std::string& url)> redirectAllowed;
    // Called as the final answer's body arrives: bytes so far, and the announced total or 0.
    std::function<void(std::uint64_t received, std::uint64_t total)> progress;
};

struct HttpResponse {
    long status = 0;
    std::string finalUrl;
    // Lower case, without parameters ("text/html"); empty when the server named none.
    std::string mediaType;
    // The charset parameter of the Content-Type, as sent; empty when absent.
    std::string charset;
    std::vector<std::uint8_t> body;
};

// Throws CoreFailure with a text for the user: an address that is not http(s), a refused
// address, an unreachable server, an HTTP error status, too many redirects, too many bytes, or a
// sink that refused the bytes.
// `what` names the thing fetched in those texts ("page", "image").
HttpResponse httpGet(const std::string& url, const HttpLimits& limits, AddressPolicy policy,
                     const std::string& what);

// `reference` (absolute or relative) resolved against `base`; absent unless the result is an
// http or https address.
std::optional<std::string> resolveWebAddress(const std::string& base, const std::string& reference);

// `text` with every byte but ASCII letters, digits and "-", "_", ".", "~" as %XX, for a query
// value or a path segment.
std::string percentEncoded(const std::string& text);

// The host of an http or https address, lower case; empty when it does not parse.
std::string hostOf(const std::string& url);

// Whether the core sends a request for an outside service to this address: https only, and
// plain http as well in the test build of the library (whose servers are on loopback).
bool secureServiceAddress(const std::string& url);

// The base address of an outside service: `builtIn`, or in the test build of the library the
// value of the environment variable `testVariable` when it is set, so tests can serve it.
std::string serviceBase(const std::string& builtIn, const char* testVariable);

}  // namespace tarvex::corelib
