/*
 * The constructor binds and listens, then starts a thread that accepts, answers and closes
 * connections until the destructor stops it. Tests fill the reply table and read the recorded
 * requests from their own thread, so both sides go through one mutex. Replies can be added or
 * replaced while the server runs.
 */
#pragma once
// A small HTTP server on 127.0.0.1 for tests of the core's web fetches: it answers each GET from
// a table of paths, one connection at a time. A path with a query is looked up whole first, then
// without its query. It remembers the requests it saw.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarvex::testing {

class WebServer {
  public:
    struct Reply {
        int status = 200;
        std::string headers;  // extra header lines, each ending in "\r\n"
        std::string body;
    };

    WebServer() {
        _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Port 0 lets the system choose a free one, which getsockname reads back. Listening starts
        // before the thread does, so clients can connect once the constructor returns.
        if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(_listener, 8) != 0 ||
            ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("test web server cannot listen");
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] { run(); });
    }

    // Joins before closing, as run() still uses the listener until it sees the flag.
    ~WebServer() {
        _stop = true;
        _thread.join();
        ::close(_listener);
    }

    void serve(const std::string& path, Reply reply) {
        std::lock_guard lock(_mutex);
        _replies[path] = std::move(reply);
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }
    int port() const { return _port; }

    std::string lastUserAgent() const {
        std::lock_guard lock(_mutex);
        return _userAgent;
    }

    // The paths (with their queries) asked for so far, in order.
    std::vector<std::string> requests() const {
        std::lock_guard lock(_mutex);
        return _requests;
    }

  private:
    void run() {
        while (!_stop) {
            pollfd waiting{_listener, POLLIN, 0};
            // The 50 ms limit lets an idle loop notice _stop.
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int connection = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            answer(connection);
            ::close(connection);
        }
    }

    void answer(int connection) {
        std::string request;
        char buffer[4096];
        // Reads up to the blank line that ends the headers. Two seconds without data, or a closed
        // connection, drops the request unanswered and unrecorded.
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd readable{connection, POLLIN, 0};
            if (::poll(&readable, 1, 2000) <= 0) return;
            const auto n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // "GET /a?b=1 HTTP/1.1" gives pathStart 4 and the next space at 10, so the path is
        // "/a?b=1".
        const auto pathStart = request.find(' ') + 1;
        const std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
        Reply reply{404, "", "missing"};
        {
            std::lock_guard lock(_mutex);
            // Recorded before the reply is sent, so a client holding its answer already finds its
            // request here.
            _requests.push_back(path);
            auto it = _replies.find(path);
            if (it == _replies.end()) it = _replies.find(path.substr(0, path.find('?')));
            // Copied, so the slow send below runs without the lock.
            if (it != _replies.end()) reply = it->second;
            const auto agent = request.find("User-Agent: ");
            _userAgent = agent == std::string::npos
                             ? ""
                             : request.substr(agent + 12, request.find("\r\n", agent) - agent - 12);
        }
        // Content-Length is computed here, so a Reply's own headers should not carry it.
        const std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n" + reply.headers +
                                     "Content-Length: " + std::to_string(reply.body.size()) +
                                     "\r\nConnection: close\r\n\r\n" + reply.body;
        // send may take only part of the data. MSG_NOSIGNAL makes a vanished client an error
        // return instead of a SIGPIPE that would end the test process.
        for (std::size_t sent = 0; sent < response.size();) {
            const auto n = ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    int _listener = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    // Guards the three members below; mutable so that const readers can lock it.
    mutable std::mutex _mutex;
    std::map<std::string, Reply> _replies;
    std::string _userAgent;
    std::vector<std::string> _requests;
};

}  // namespace tarvex::testing
