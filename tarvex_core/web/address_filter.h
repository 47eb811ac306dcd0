#pragma once
// Decides whether the core may open a connection to an address on behalf of a web address that
// came from outside (a link in a message). Only public unicast addresses pass: a link must not
// reach the user's own machine or network. The check runs on the address actually connected to,
// after name resolution, so a name that resolves differently the second time cannot slip past.

#include <string_view>

struct sockaddr;

namespace tarvex::corelib {

struct AddressPolicy {
    // Only the test build of the core library sets this, so tests can serve pages from loopback.
    bool allowLoopback = false;
};

// The policy of this build of the core library.
AddressPolicy buildAddressPolicy();

// Called once by the test build of the core library as it loads; never by the production build.
void allowLoopbackAddressesForTests();

bool addressAllowed(const sockaddr* address, AddressPolicy policy);

// The same check on a numeric IPv4 or IPv6 text; anything that does not parse is refused.
bool addressAllowed(std::string_view numericAddress, AddressPolicy policy);

}  // namespace tarvex::corelib
