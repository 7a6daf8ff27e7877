// katalog serve: the catalogue folder on the web through Boost.Beast. Binds the address
// (loopback unless told otherwise), serves the page and the API on a few threads, each with
// its own acceptor, bounds every request in time, headers and body, caps the connections in
// all and per client, logs each order sent, and on SIGINT or SIGTERM stops accepting at once,
// lets the answers being written finish for a short grace and returns.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "katalog/base/command.hpp"
#include "katalog/serve/api.hpp"

namespace katalog::serve {

struct ServeArguments {
    std::string directory = ".";
    std::string listen = "127.0.0.1:8080";
    std::string orders;            // the inbox; empty: no orders are taken
    std::string log;               // the orders' log; empty: standard error
    std::size_t maxOrders = 1000;  // orders the inbox holds at most
    std::size_t maxConnections = 4096;
    std::size_t maxPerClient = 256;
    unsigned threads = 0;  // 0: one per core, at most 4
};

// katalog serve, as the command line's table holds it.
[[nodiscard]] Command serveCommand();
int runServe(const ServeArguments& args, std::ostream& out, std::ostream& err);

// The page's files, as the build embedded them.
[[nodiscard]] std::span<const Asset> pageAssets();

struct ServerLimits {
    std::size_t connections = 4096;  // held at once; more are closed as they come
    std::size_t perClient = 256;     // held at once from one address
    std::size_t maxBody = 128 * 1024;
    std::size_t maxHeader = 8 * 1024;  // the request line and every header, in bytes
    // One deadline for a whole request, from its first byte awaited to its last read, and
    // another for writing the answer: a client that trickles is closed when it runs out.
    std::chrono::milliseconds deadline{10000};
    std::chrono::milliseconds grace{5000};  // for answers being written when stopped
    unsigned threads = 0;                   // 0: one per core, at most 4
};

// One line for each order sent from the page, with the time before it; safe from any thread.
class OrderLog {
  public:
    explicit OrderLog(std::ostream& out) : out_(out) {}
    void line(std::string_view text);

  private:
    std::mutex mutex_;
    std::ostream& out_;
};

// A running server on its own threads, for the command and for tests.
class RunningServer {
  public:
    // Binds host:port (port 0: any free port); throws std::runtime_error when it cannot.
    RunningServer(Api& api, const std::string& host, int port, ServerLimits limits = {},
                  OrderLog* log = nullptr);
    ~RunningServer();
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    [[nodiscard]] int port() const;
    // Connections held now.
    [[nodiscard]] std::size_t connections() const;
    // Stops taking connections, closes those waiting for a request, lets the answers being
    // written finish within the grace, and joins.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "127.0.0.1:8080" → host and port; "[::1]:80" too. False for anything else.
bool splitAddress(const std::string& address, std::string& host, int& port);

// "/api/rows?category=1&q=a+b%21" → the path and its parameters, decoded; false for a
// broken escape.
bool splitTarget(std::string_view target, std::string& path, ApiRequest::Query& query);

}  // namespace katalog::serve
