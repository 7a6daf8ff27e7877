#include "katalog/serve/server.hpp"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <httplib.h>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/file_system.hpp"

namespace katalog::serve {

namespace {

// A fixed set of workers, each serving one connection at a time. When all are busy the
// acceptor waits for one to come free, so no more than that many connections are ever held
// and the rest wait in the kernel's queue, as a full server's should.
class ConnectionPool : public httplib::TaskQueue {
  public:
    explicit ConnectionPool(std::size_t workers) {
        threads_.reserve(workers);
        for (std::size_t i = 0; i < workers; ++i) {
            threads_.emplace_back([this] { work(); });
        }
    }
    ~ConnectionPool() override { shutdown(); }
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(mutex_);
        free_.wait(lock, [&] { return jobs_.size() < idle_ || stopping_; });
        jobs_.push_back(std::move(fn));
        ready_.notify_one();
    }

    void shutdown() override {
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            stopping_ = true;
        }
        ready_.notify_all();
        free_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

  private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            free_.notify_one();
            ready_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
            --idle_;
            if (jobs_.empty()) {
                return;
            }
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable free_;
    std::deque<std::function<void()>> jobs_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

ApiRequest toApiRequest(const httplib::Request& req) {
    ApiRequest request;
    request.method = req.method;
    request.path = req.path;
    for (const auto& [name, value] : req.params) {
        request.query.emplace_back(name, value);
    }
    request.contentType = req.get_header_value("Content-Type");
    request.body = req.body;
    request.client = req.remote_addr;
    return request;
}

bool mayHaveBody(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// A regular expression that matches exactly `path`.
std::string literalPattern(const std::string& path) {
    std::string pattern;
    for (const char ch : path) {
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                           (ch >= '0' && ch <= '9') || ch == '/' || ch == '_' || ch == '-';
        if (!plain) {
            pattern += '\\';
        }
        pattern += ch;
    }
    return pattern;
}

const char* reasonOf(int status) {
    switch (status) {
        case 400:
            return "Zahtjev nije valjan.";
        case 404:
            return "Nema takve stranice.";
        case 405:
            return "Metoda nije dopustena.";
        case 413:
            return "Zahtjev je prevelik.";
        case 414:
            return "Adresa je preduga.";
        case 415:
            return "Vrsta sadrzaja nije podrzana.";
        default:
            return "Zahtjev nije uspio.";
    }
}

// The pool of connections, the timeouts for slow clients, and the headers every answer has.
void applyLimits(httplib::Server& server, const ServerLimits& limits) {
    const std::size_t connections = limits.connections;
    server.new_task_queue = [connections] { return new ConnectionPool(connections); };
    server.set_payload_max_length(limits.maxBody);
    server.set_read_timeout(limits.readTimeoutSeconds, 0);
    server.set_write_timeout(limits.writeTimeoutSeconds, 0);
    server.set_keep_alive_timeout(limits.keepAliveSeconds);
    server.set_keep_alive_max_count(limits.keepAliveRequests);
    server.set_tcp_nodelay(true);
    httplib::Headers defaults;
    for (const auto& [name, value] : securityHeaders()) {
        defaults.emplace(name, value);
    }
    server.set_default_headers(defaults);
}

httplib::Server::Handler apiHandler(Api& api) {
    return [api = &api](const httplib::Request& req, httplib::Response& res) {
        const ApiResponse response = api->handle(toApiRequest(req));
        res.status = response.status;
        for (const auto& [name, value] : response.headers) {
            res.set_header(name, value);
        }
        res.set_content(response.body, response.contentType);
    };
}

// Requests without a body go to the API before the library's routing, which matches
// paths with std::regex: a pattern that takes any path recurses once per character of
// it, deep into a worker's stack for a long hostile one. Requests with a body are read
// first (within the payload limit) and routed by the API's own paths, literal patterns
// that fail at the first differing character; any other path is the library's 404.
void routeToApi(httplib::Server& server, Api& api) {
    const httplib::Server::Handler handler = apiHandler(api);
    server.set_pre_routing_handler([handler](const httplib::Request& req, httplib::Response& res) {
        if (mayHaveBody(req.method)) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        handler(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    for (const std::string& path : api.paths()) {
        const std::string pattern = literalPattern(path);
        server.Post(pattern, handler);
        server.Put(pattern, handler);
        server.Patch(pattern, handler);
        server.Delete(pattern, handler);
    }
}

// The library's own refusals (a request line too long, a body too large) in JSON too.
void answerErrorsInJson(httplib::Server& server) {
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            const ApiResponse response = errorResponse(res.status, reasonOf(res.status));
            res.set_header("Cache-Control", "no-store");
            res.set_content(response.body, response.contentType);
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
            const ApiResponse response = errorResponse(500, "Greska na posluzitelju.");
            res.status = 500;
            res.set_content(response.body, response.contentType);
        });
}

// The port bound. The library listens with a backlog of 5: a crowd of clients connecting at
// once would have their connections dropped and retried a second later. Listening again on
// the same socket (Linux allows it) gives the kernel's usual queue.
int bindServer(httplib::Server& server, const std::string& host, int port) {
    auto listening = std::make_shared<int>(-1);
    server.set_socket_options([listening](socket_t sock) {
        httplib::default_socket_options(sock);
        *listening = sock;
    });
    int bound = -1;
    if (port == 0) {
        bound = server.bind_to_any_port(host);
    } else if (server.bind_to_port(host, port)) {
        bound = port;
    }
    if (bound <= 0) {
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    }
    if (*listening >= 0) {
        ::listen(*listening, SOMAXCONN);
    }
    return bound;
}

}  // namespace

struct RunningServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
};

RunningServer::RunningServer(Api& api, const std::string& host, int port, ServerLimits limits)
    : impl_(std::make_unique<Impl>()) {
    httplib::Server& server = impl_->server;
    applyLimits(server, limits);
    routeToApi(server, api);
    answerErrorsInJson(server);
    impl_->port = bindServer(server, host, port);
    impl_->thread = std::thread([&server] { server.listen_after_bind(); });
}

RunningServer::~RunningServer() {
    stop();
}

int RunningServer::port() const {
    return impl_->port;
}

void RunningServer::stop() {
    if (impl_->thread.joinable()) {
        impl_->server.stop();
        impl_->thread.join();
    }
}

bool splitAddress(const std::string& address, std::string& host, int& port) {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    host = address.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::string digits = address.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    port = std::stoi(digits);
    return port >= 0 && port <= 65535;  // 0: any free port, as tests ask
}

Command serveCommand() {
    auto args = std::make_shared<ServeArguments>();
    return {
        "serve",
        "Serve the catalogue as a web page where customers order (until Ctrl+C).",
        [args](CLI::App& command) {
            command
                .add_option("--dir", args->directory, "Directory of the category files, only read")
                ->capture_default_str();
            command
                .add_option("--listen", args->listen,
                            "ADDRESS:PORT to serve on (loopback by default; port 0: any free one)")
                ->capture_default_str();
            command.add_option("--orders", args->orders,
                               "Folder where orders sent from the page are put (no sending "
                               "without it)");
        },
        [args](std::ostream& out, std::ostream& err) { return runServe(*args, out, err); },
    };
}

namespace {

// The signals are waited for on the calling thread only; the workers started after never
// see them.
sigset_t blockStopSignals() {
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    return stopping;
}

void waitForStop(const sigset_t& stopping) {
    int signal = 0;
    do {
        sigwait(&stopping, &signal);
    } while (signal == SIGPIPE);
}

void announce(std::ostream& out, const ServeArguments& args, const std::string& host, int port,
              bool takesOrders) {
    const bool v6 = host.find(':') != std::string::npos;
    out << "katalog serve: http://" << (v6 ? "[" : "") << host << (v6 ? "]" : "") << ":" << port
        << "/ serves " << args.directory
        << (takesOrders ? ", orders into " + args.orders : std::string()) << "\n"
        << std::flush;
}

void serveUntilStopped(const ServeArguments& args, const std::string& host, int port,
                       const sigset_t& stopping, std::ostream& out) {
    constexpr std::size_t ORDERS_PER_MINUTE = 5;
    CatalogueView catalogue(std::make_unique<runtime::FileSystem>(args.directory));
    std::unique_ptr<Inbox> inbox;
    if (!args.orders.empty()) {
        inbox = std::make_unique<Inbox>(std::make_unique<runtime::FileSystem>(args.orders),
                                        InboxLimits{});
    }
    RateLimiter limiter(ORDERS_PER_MINUTE);
    Api api(catalogue, pageAssets(), inbox.get(), limiter);
    RunningServer server(api, host, port);
    announce(out, args, host, server.port(), inbox != nullptr);
    waitForStop(stopping);
    server.stop();
    out << "katalog serve: stopped\n";
}

}  // namespace

int runServe(const ServeArguments& args, std::ostream& out, std::ostream& err) {
    constexpr int EXIT_USAGE_ERROR = 2;
    constexpr int EXIT_PROBLEM = 1;
    std::string host;
    int port = 0;
    if (!splitAddress(args.listen, host, port)) {
        err << "katalog serve: --listen wants ADDRESS:PORT, as 127.0.0.1:8080\n";
        return EXIT_USAGE_ERROR;
    }
    // A few malloc arenas for the workers: enough that 200 of them rarely wait on one
    // another, few enough that memory stays bounded.
    mallopt(M_ARENA_MAX, 4);
    const sigset_t stopping = blockStopSignals();
    try {
        serveUntilStopped(args, host, port, stopping, out);
    } catch (const std::exception& e) {  // runtime::IoStop among them
        err << "katalog serve: error: " << e.what() << "\n";
        return EXIT_PROBLEM;
    }
    return 0;
}

}  // namespace katalog::serve
