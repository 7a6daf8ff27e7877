// katalog serve's request handlers on arbitrary requests: the first byte picks the path and
// method, the second the content type, the rest is the query (split at "&" and "=") or the
// body, JSON and uploads alike. Every answer must be one of the statuses the server gives,
// every error a JSON object with a message, every saved order a valid tag file of 12,133
// bytes, and the catalogue folder must be left exactly as it was: only the inbox is written.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.hpp"
#include "katalog/serve/api.hpp"
#include "katalog/serve/catalogue_view.hpp"
#include "katalog/serve/core_adapter.hpp"
#include "katalog/serve/inbox.hpp"
#include "katalog/serve/server.hpp"
#include "platform/file_system.hpp"
#include "support/fixtures.hpp"

namespace {

namespace serve = katalog::serve;
namespace fs = fuzz_support::fs;

struct Target {
    const char* method;
    const char* path;
    bool query;  // the rest of the input is the query, else the body
};

constexpr std::array<Target, 13> TARGETS = {{
    {"GET", "/api/rows", true},
    {"GET", "/api/search", true},
    {"POST", "/api/marked", false},
    {"POST", "/api/order/save", false},
    {"POST", "/api/order/send", false},
    {"POST", "/api/order/load", false},
    {"GET", "/api/catalogue", true},
    {"GET", "/", true},
    {"GET", "/app.js", true},
    {"PUT", "/api/order/save", false},
    {"GET", "/../data1a.cd", true},
    {"DELETE", "/api/rows", true},
    {"GET", "/api/stored", true},
}};

constexpr std::array<const char*, 5> TYPES = {"application/json", "application/octet-stream",
                                              "application/json; charset=utf-8", "text/plain", ""};

// The catalogue, the inbox and the API, made once for the process.
// The folders, written before the server's parts open them.
bool prepare(const fs::path& work) {
    fs::create_directories(work / "catalogue");
    fs::create_directories(work / "inbox");
    testing_support::writeCatalogue(work / "catalogue", 120, 30, 5);
    testing_support::writeCategory(
        work / "catalogue", 3,
        {testing_support::makeRecord({.name = "<script>\x01\"'", .update = 1}),
         testing_support::makeRecord({.name = std::string("M\x81ller"), .update = 5000})});
    return true;
}

struct Server {
    static std::set<std::pair<std::string, std::uintmax_t>> listing(const fs::path& dir) {
        std::set<std::pair<std::string, std::uintmax_t>> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.emplace(entry.path().filename().string(), fs::file_size(entry.path()));
        }
        return names;
    }
    fuzz_support::Sandbox sandbox;
    bool prepared = prepare(sandbox.work());
    std::set<std::pair<std::string, std::uintmax_t>> catalogueBefore =
        listing(sandbox.work() / "catalogue");
    serve::CatalogueView catalogue{
        std::make_unique<runtime::FileSystem>((sandbox.work() / "catalogue").string())};
    serve::Inbox inbox{std::make_unique<runtime::FileSystem>((sandbox.work() / "inbox").string()),
                       serve::InboxLimits{.maxFiles = 50}};
    serve::RateLimiter limiter{1000000};
    serve::Api api{catalogue, serve::pageAssets(), &inbox, limiter};
};

serve::ApiRequest::Query queryOf(std::string_view text) {
    serve::ApiRequest::Query query;
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        const std::size_t eq = pair.find('=');
        query.emplace_back(std::string(pair.substr(0, eq)), eq == std::string_view::npos
                                                                ? std::string()
                                                                : std::string(pair.substr(eq + 1)));
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    }
    return query;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Server server;  // NOLINT: one catalogue and inbox for the process
    fuzz_support::ByteReader bytes({data, size});
    const Target& target = TARGETS[bytes.next() % TARGETS.size()];
    const char* type = TYPES[bytes.next() % TYPES.size()];
    const std::span<const std::uint8_t> rest = bytes.rest();
    const std::string payload(rest.begin(), rest.end());

    serve::ApiRequest request;
    request.method = target.method;
    request.path = target.path;
    request.contentType = type;
    request.client = "127.0.0.1";
    if (target.query) {
        request.query = queryOf(payload);
    } else {
        request.body = payload;
    }
    const serve::ApiResponse response = server.api.handle(request);

    static const std::set<int> statuses = {200, 400, 404, 405, 409, 413, 415, 429, 503};
    if (!statuses.contains(response.status)) {
        fuzz_support::broken("status " + std::to_string(response.status));
    }
    if (response.status != 200 || response.contentType == "application/json") {
        if (response.contentType != "application/json") {
            fuzz_support::broken("an answer in " + std::string(response.contentType));
        }
        const nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
        if (!body.is_object() || (response.status != 200 && !body["error"].is_string())) {
            fuzz_support::broken("an answer that is no JSON object with its message");
        }
    }
    if (response.status == 200 && std::string_view(target.path) == "/api/order/save" &&
        (response.body.size() != order::TAG_BLOCK_SIZE || !serve::loadedBlock(response.body))) {
        fuzz_support::broken("a saved order that is no valid tag file");
    }
    if (Server::listing(server.sandbox.work() / "catalogue") != server.catalogueBefore) {
        fuzz_support::broken("the catalogue folder changed");
    }
    for (const auto& entry : fs::directory_iterator(server.sandbox.work() / "inbox")) {
        if (entry.path().extension() != ".ta4" ||
            fs::file_size(entry.path()) != order::TAG_BLOCK_SIZE) {
            fuzz_support::broken("the inbox holds " + entry.path().filename().string());
        }
    }
    server.sandbox.checkOuter();
    return 0;
}
