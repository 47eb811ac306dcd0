// Part of the test build of the core library only: tests serve pages from a server on loopback.

#include "web/address_filter.h"

namespace {

const bool kLoopbackAllowed = [] {
    tarvex::corelib::allowLoopbackAddressesForTests();
    return true;
}();

}  // namespace
