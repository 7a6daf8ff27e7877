// katalog serve: the catalogue folder on the web through cpp-httplib. Binds the address
// (loopback unless told otherwise), serves the page and the API on a fixed pool of
// connections with timeouts for slow clients, and on SIGINT or SIGTERM finishes the requests
// in flight and returns.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>

#include "katalog/base/command.hpp"
#include "katalog/serve/api.hpp"

namespace katalog::serve {

struct ServeArguments {
    std::string directory = ".";
    std::string listen = "127.0.0.1:8080";
    std::string orders;  // the inbox; empty: no orders are taken
};

// katalog serve, as the command line's table holds it.
[[nodiscard]] Command serveCommand();
int runServe(const ServeArguments& args, std::ostream& out, std::ostream& err);

// The page's files, as the build embedded them.
[[nodiscard]] std::span<const Asset> pageAssets();

struct ServerLimits {
    std::size_t connections = 208;  // served at once; more wait to be accepted
    std::size_t maxBody = 128 * 1024;
    int readTimeoutSeconds = 5;
    int writeTimeoutSeconds = 5;
    int keepAliveSeconds = 5;
    std::size_t keepAliveRequests = 1000;
};

// A running server on its own thread, for the command and for tests.
class RunningServer {
  public:
    // Binds host:port (port 0: any free port); throws std::runtime_error when it cannot.
    RunningServer(Api& api, const std::string& host, int port, ServerLimits limits = {});
    ~RunningServer();
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    [[nodiscard]] int port() const;
    // Stops taking connections, lets the requests in flight finish, and joins.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "127.0.0.1:8080" → host and port; "[::1]:80" too. False for anything else.
bool splitAddress(const std::string& address, std::string& host, int& port);

}  // namespace katalog::serve
