#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vz::test {

// A small HTTP/1.1 server on loopback for download tests. Each request gets a whole raw answer
// from the handler, or none: then the connection stalls until the server stops.
class HttpTestServer {
public:
    using Handler = std::function<std::optional<std::string>(std::string const& path)>;

    struct Seen {
        std::string path;
        std::string local_address; // the address the client connected to
    };

    // Listens on one port on each of the given loopback addresses.
    explicit HttpTestServer(Handler handler, std::vector<std::string> addresses = { "127.0.0.1" });
    ~HttpTestServer();

    HttpTestServer(HttpTestServer const&) = delete;
    HttpTestServer& operator=(HttpTestServer const&) = delete;

    std::uint16_t port() const { return m_port; }
    std::string url(std::string const& path, std::string const& host = "127.0.0.1") const;
    std::vector<Seen> seen() const;

    static std::string response(int status, std::vector<std::pair<std::string, std::string>> const& headers, std::string const& body);

private:
    void accept_loop();
    void serve(int fd);

    Handler m_handler;
    std::vector<int> m_listeners;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop { false };
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
    std::vector<std::jthread> m_connections;
    std::jthread m_acceptor;
};

} // namespace vz::test
