#pragma once

#include <stdexcept>

namespace tarvex::corelib {

// An operation's own failure; its text is the error the application shows. Any other exception
// that escapes a handler is a fault of the core and is answered as a panic.
class CoreFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tarvex::corelib
