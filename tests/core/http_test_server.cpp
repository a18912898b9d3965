/*
 * Runs a small HTTP/1.1 server for tests that binds one IPv4 listening socket per given address,
 * all on the same port. An acceptor thread polls every listener and starts one thread per accepted
 * connection. Each connection thread reads up to the end of the headers and records the request
 * path and the local address it arrived on in m_seen. It then sends the handler's reply, or holds
 * the connection open until shutdown if there is none. m_mutex guards m_seen and m_connections,
 * and m_stop tells every loop to stop.
 */
#include "http_test_server.h"

#include <chrono>
#include <fmt/format.h>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vz::test {

HttpTestServer::HttpTestServer(Handler handler, std::vector<std::string> addresses)
    : m_handler(std::move(handler))
{
    for (auto const& address : addresses) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        // After the first pass m_port holds the bound port, so every later address binds to that
        // same port.
        local.sin_port = htons(m_port);
        ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(fd, 64) != 0) {
            ::close(fd);
            throw std::runtime_error(fmt::format("cannot listen on {}:{}", address, m_port));
        }
        socklen_t length = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        // Reading the port back keeps the kernel's choice when m_port was zero.
        m_port = ntohs(local.sin_port);
        m_listeners.push_back(fd);
    }
    m_acceptor = std::jthread([this] { accept_loop(); });
}

HttpTestServer::~HttpTestServer()
{
    m_stop = true;
    m_acceptor.join();
    for (int fd : m_listeners)
        ::close(fd);
    // The swapped-out jthreads join when this scope ends, outside the lock, because serve still
    // takes m_mutex before it sees m_stop.
    std::vector<std::jthread> connections;
    {
        std::lock_guard lock(m_mutex);
        connections.swap(m_connections);
    }
}

std::string HttpTestServer::url(std::string const& path, std::string const& host) const
{
    return fmt::format("http://{}:{}{}", host, m_port, path);
}

std::vector<HttpTestServer::Seen> HttpTestServer::seen() const
{
    std::lock_guard lock(m_mutex);
    return m_seen;
}

std::string HttpTestServer::response(int status, std::vector<std::pair<std::string, std::string>> const& headers, std::string const& body)
{
    // The reason phrase is always X. The Content-Length and Connection: close headers let clients
    // read the body and then stop.
    std::string text = fmt::format("HTTP/1.1 {} X\r\nConnection: close\r\nContent-Length: {}\r\n", status, body.size());
    for (auto const& [name, value] : headers)
        text += fmt::format("{}: {}\r\n", name, value);
    return text + "\r\n" + body;
}

void HttpTestServer::accept_loop()
{
    std::vector<pollfd> polls;
    for (int fd : m_listeners)
        polls.push_back({ fd, POLLIN, 0 });
    while (!m_stop) {
        // The 20 ms timeout lets the loop recheck m_stop.
        if (::poll(polls.data(), polls.size(), 20) <= 0)
            continue;
        for (auto& item : polls) {
            if (!(item.revents & POLLIN))
                continue;
            int client = ::accept4(item.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::lock_guard lock(m_mutex);
            m_connections.emplace_back([this, client] { serve(client); });
        }
    }
}

void HttpTestServer::serve(int fd)
{
    std::string request;
    char buffer[4096];
    // Stops at the blank line, on stop, or on EOF or error, and any body is left unread.
    while (request.find("\r\n\r\n") == std::string::npos && !m_stop) {
        pollfd item { fd, POLLIN, 0 };
        if (::poll(&item, 1, 20) <= 0)
            continue;
        auto got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    // For example, "GET /a?b HTTP/1.1" gives spaces at 3 and 8, so the path is "/a?b". With no
    // space the path is empty.
    auto first_space = request.find(' ');
    auto second_space = request.find(' ', first_space + 1);
    std::string path = first_space == std::string::npos ? "" : request.substr(first_space + 1, second_space - first_space - 1);

    sockaddr_in local {};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    char address[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, address, sizeof address);
    {
        std::lock_guard lock(m_mutex);
        m_seen.push_back({ path, address });
    }

    auto answer = m_handler(path);
    // A handler with no reply makes the client hang until the server is destroyed.
    if (!answer) {
        while (!m_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
        std::size_t sent = 0;
        while (sent < answer->size()) {
            // MSG_NOSIGNAL avoids SIGPIPE if the client has already closed.
            auto put = ::send(fd, answer->data() + sent, answer->size() - sent, MSG_NOSIGNAL);
            if (put <= 0)
                break;
            sent += static_cast<std::size_t>(put);
        }
    }
    ::close(fd);
}

} // namespace vz::test
