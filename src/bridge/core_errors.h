#pragma once
// The failures a core call can end with. Every one carries its text in what(); for a core error
// that text is exactly the core's own, with nothing added.

#include <stdexcept>
#include <string>

namespace tarvex {

class CoreException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The core answered with an error; what() is the core's text as it stands.
class CoreError : public CoreException {
  public:
    using CoreException::CoreException;
};

// An error reply to an operation that has no error type; carries the raw reply bytes.
class CoreGenericError : public CoreException {
  public:
    using CoreException::CoreException;
};

// The core's work on the call ended abnormally.
class CorePanicError : public CoreException {
  public:
    using CoreException::CoreException;
};

// An end-of-stream reply where a single result was expected.
class CoreEndOfStreamError : public CoreException {
  public:
    CoreEndOfStreamError() : CoreException("the core ended the stream") {}
};

// A reply whose framing the bridge does not know.
class CoreProtocolError : public CoreException {
  public:
    using CoreException::CoreException;
};

// The bridge used in the wrong state: before initialisation, initialised twice, or built from
// another interface definition than the library.
class CoreStateError : public CoreException {
  public:
    using CoreException::CoreException;
};

// An entry point the library does not export, with a hint about what that usually means.
class CoreArgumentError : public CoreException {
  public:
    using CoreException::CoreException;
};

// The operating system loader could not open the library; what() is the loader's own text.
class CoreLoadError : public CoreException {
  public:
    using CoreException::CoreException;
};

// A stack trace of the calling thread, for the error texts that ask for one.
std::string currentStackTrace();

}  // namespace tarvex
