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

}  // namespace tarvex::testing
