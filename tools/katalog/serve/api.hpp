// The web front end's requests and answers, apart from any HTTP library: the page's files,
// the catalogue's rows, the search, an answer's stored form as it is typed, the list of marked
// titles, a mark set or refused, and the order saved, sent to the inbox or loaded back. Every input
// is checked and bounded here; every error is a JSON body with a message and its status.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "katalog/serve/catalogue_view.hpp"
#include "katalog/serve/inbox.hpp"

namespace katalog::serve {

// The most query parameters any route takes.
inline constexpr std::size_t MOST_PARAMETERS = 4;

struct ApiRequest {
    using Query = std::vector<std::pair<std::string, std::string>>;
    std::string method;
    std::string path;
    Query query;
    std::string contentType;
    std::string body;
    std::string client;  // the peer's address, for the limit on orders sent
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ApiResponse {
    int status = 200;
    std::string_view contentType = "application/json";  // always one of the server's own
    std::string body;
    Headers headers;
    // Unless `headers` names its own.
    std::string_view cacheControl = "no-store";
    // In place of `body`: bytes that outlive every answer (the page's files), sent uncopied.
    std::string_view staticBody = {};
};

// The headers the server puts on every answer, its own errors included: a policy that lets the page
// load only its own files and talk only to this server, no sniffing, no referrer.
[[nodiscard]] const Headers& securityHeaders();

// A JSON error body: {"error": message}.
[[nodiscard]] ApiResponse errorResponse(int status, std::string_view message);

// One file of the page, embedded in the program.
struct Asset {
    std::string_view path;  // "/app.js"
    std::string_view contentType;
    std::string_view bytes;
};

// At most `perMinute` orders from one client in any minute.
class RateLimiter {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit RateLimiter(std::size_t perMinute, Clock clock = std::chrono::steady_clock::now);
    [[nodiscard]] bool allow(const std::string& client);

  private:
    std::mutex mutex_;
    std::size_t perMinute_;
    Clock clock_;
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> sent_;
};

struct ApiLimits {
    std::size_t maxBody = 128 * 1024;
    std::size_t maxPageRows = 200;
    std::size_t maxQuery = 255;
    std::size_t maxJsonDepth = 4;
    std::size_t maxFieldBytes = 255;
};

enum class Endpoint : std::uint8_t;

class Api {
  public:
    Api(CatalogueView& catalogue, std::span<const Asset> assets, Inbox* inbox, RateLimiter& limiter,
        ApiLimits limits = {});

    [[nodiscard]] ApiResponse handle(const ApiRequest& request);
    // Every path it answers (the page's files and the API's).
    [[nodiscard]] std::vector<std::string> paths() const;

  private:
    ApiResponse route(const ApiRequest& request);
    ApiResponse answer(Endpoint endpoint, const ApiRequest& request);
    ApiResponse catalogueInfo();
    ApiResponse rows(const ApiRequest& request);
    ApiResponse search(const ApiRequest& request);
    ApiResponse stored(const ApiRequest& request);
    ApiResponse marked(const ApiRequest& request);
    ApiResponse toggleMark(const ApiRequest& request);
    ApiResponse saveOrder(const ApiRequest& request, bool toInbox);
    ApiResponse loadOrder(const ApiRequest& request);

    CatalogueView& catalogue_;
    std::span<const Asset> assets_;
    Inbox* inbox_;
    RateLimiter& limiter_;
    ApiLimits limits_;
};

}  // namespace katalog::serve
