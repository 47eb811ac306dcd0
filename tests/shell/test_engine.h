#pragma once
// The media engine of a test process that runs installations with real calls, as the
// application's start makes it. It ends when the tests have run, before the process exits: ended
// by the exit handlers instead, its pipeline threads could still be negotiating a connection after
// the TLS library's own exit handler had freed its state (a crash after every case passed).

namespace tarvex::media {
class MediaEngineHost;
}

namespace tarvex::testing {

// Made on first use; ended once every case has run.
media::MediaEngineHost& processEngine();

// Ends the engine now (a later use makes another).
void endProcessEngine();

// Ends the engine where it goes out of scope. A case that shares a window of a private X server
// declares it after the server, so the engine's capture ends before the server does: a capture
// still reading from a server that has gone meets Xlib's lost-connection handler, which exits the
// process from the capture thread while the case still runs, and the exit handlers then free what
// the engine's other threads are using.
struct EngineEndsFirst {
    EngineEndsFirst() = default;
    EngineEndsFirst(const EngineEndsFirst&) = delete;
    EngineEndsFirst& operator=(const EngineEndsFirst&) = delete;
    ~EngineEndsFirst() { endProcessEngine(); }
};

}  // namespace tarvex::testing
