// A small HTTP/1.1 client for the server's tests, on Boost.Beast: one connection per request
// to 127.0.0.1, a bounded wait for the answer, the answer's status, headers and body.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Holds copies, so it outlives the connection and the parser. The headers are a list because one
// name may occur several times.
struct HttpAnswer {
    int status = 0;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    // Names compare without regard to case, as HTTP has it: "content-type" finds "Content-Type".
    [[nodiscard]] std::size_t headerCount(std::string_view name) const {
        std::size_t count = 0;
        for (const auto& header : headers) {
            count += boost::beast::iequals(header.first, name) ? 1 : 0;
        }
        return count;
    }
    [[nodiscard]] bool has_header(std::string_view name) const { return headerCount(name) > 0; }
    // Gives the first match. An absent header and one with an empty value both read as empty text;
    // has_header tells them apart.
    [[nodiscard]] std::string get_header_value(std::string_view name) const {
        for (const auto& header : headers) {
            if (boost::beast::iequals(header.first, name)) {
                return header.second;
            }
        }
        return {};
    }
};

// Empty when the server could not be reached or did not answer in time.
using HttpResult = std::optional<HttpAnswer>;

class HttpClient {
  public:
    HttpClient(std::string host, int port) : host_(std::move(host)), port_(port) {}

    HttpResult send(const std::string& method, const std::string& target,
                    const std::string& contentType = {}, const std::string& body = {},
                    const std::vector<std::pair<std::string, std::string>>& extra = {}) const {
        namespace http = boost::beast::http;
        try {
            boost::asio::io_context context;
            boost::asio::ip::tcp::socket socket(context);
            // make_address takes a numeric address and throws on a name such as "localhost", which
            // ends as an empty result.
            socket.connect(
                {boost::asio::ip::make_address(host_), static_cast<unsigned short>(port_)});
            timeval wait{.tv_sec = 10, .tv_usec = 0};
            ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            http::request<http::string_body> request(http::string_to_verb(method), target, 11);
            // A method Beast has no verb for must be set as text, or the request would have no
            // name to send.
            if (request.method() == http::verb::unknown) {
                request.method_string(method);
            }
            request.set(http::field::host, host_);
            if (!contentType.empty()) {
                request.set(http::field::content_type, contentType);
            }
            for (const auto& [name, value] : extra) {
                // insert adds a line even when the name is already there, where set would replace
                // it, so a test can send one header twice.
                request.insert(name, value);
            }
            request.body() = body;
            // Sets Content-Length from the body, so the body has to be in place before. POST and
            // PUT state a length of 0 for an empty body; a GET without a body states none.
            if (!body.empty() || method == "POST" || method == "PUT") {
                request.prepare_payload();
            }
            http::write(socket, request);
            boost::beast::flat_buffer buffer;
            http::response_parser<http::string_body> parser;
            // 64 MiB in place of Beast's smaller default; a longer body makes the read throw.
            parser.body_limit(64U * 1024 * 1024);
            if (method == "HEAD") {
                // An answer to HEAD may state a Content-Length yet brings no body. Without this
                // the parser would wait for bytes that never come.
                parser.skip(true);
            }
            http::read(socket, buffer, parser);
            const http::response<http::string_body>& response = parser.get();
            HttpAnswer answer;
            answer.status = static_cast<int>(response.result_int());
            answer.body = response.body();
            for (const auto& field : response) {
                answer.headers.emplace_back(std::string(field.name_string()),
                                            std::string(field.value()));
            }
            // Any status is an answer: a 404 or a 500 comes back here, and only an exception on
            // the way gives an empty result.
            return answer;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    HttpResult Get(const std::string& target) const { return send("GET", target); }
    HttpResult Post(const std::string& target, const std::string& body,
                    const std::string& contentType) const {
        return send("POST", target, contentType, body);
    }

  private:
    std::string host_;
    int port_;
};

}  // namespace testing_support
