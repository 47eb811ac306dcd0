#pragma once
// One bounded HTTP(S) GET for content named by outside input: http and https only, a short
// timeout, a few redirects that are each checked again, a cap on the bytes read, and every
// connection's address checked against an AddressPolicy before it is opened.

#include <cstdint>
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
};

struct HttpResponse {
    std::string finalUrl;
    // Lower case, without parameters ("text/html"); empty when the server named none.
    std::string mediaType;
    // The charset parameter of the Content-Type, as sent; empty when absent.
    std::string charset;
    std::vector<std::uint8_t> body;
};

// Throws CoreFailure with a text for the user: an address that is not http(s), a refused
// address, an unreachable server, an HTTP error status, too many redirects or too many bytes.
// `what` names the thing fetched in those texts ("page", "image").
HttpResponse httpGet(const std::string& url, const HttpLimits& limits, AddressPolicy policy,
                     const std::string& what);

// `reference` (absolute or relative) resolved against `base`; absent unless the result is an
// http or https address.
std::optional<std::string> resolveWebAddress(const std::string& base, const std::string& reference);

// The host of an http or https address, lower case; empty when it does not parse.
std::string hostOf(const std::string& url);

}  // namespace tarvex::corelib
