/*
 * Answers HTTP requests for the catalogue page on several threads, and holds the command that sets
 * this up and runs it until a signal comes. Each worker thread accepts connections on the same
 * port; a connection takes a place in Admission and then lives as a Session, which reads a
 * request, hands it to the shared Api or refuses it, writes the answer and reads again if the
 * connection is kept. What the threads have in common sits in Shared, while a Worker's state is
 * reached only through its own event loop once that runs. Stopping posts to those loops, waits a
 * limited time for connections to close, then joins the threads before anything they use is
 * destroyed. Stop signals must be blocked before the first thread starts, which is why runServe
 * does it early.
 */
#include "katalog/serve/server.hpp"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

// GCC 12 in C++20 needs std::exchange declared before asio's coroutine headers.
#include <utility>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <iostream>
#include <list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <vector>

#include "katalog/base/exit_status.hpp"
#include "platform/file_system.hpp"

namespace katalog::serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
// Every socket, timer and stream is bound to its thread's own io_context by type: no
// type-erased executor is copied or destroyed with each handler.
using Executor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<tcp, Executor>;
using Acceptor = asio::basic_socket_acceptor<tcp, Executor>;
using Timer = asio::basic_waitable_timer<std::chrono::steady_clock,
                                         asio::wait_traits<std::chrono::steady_clock>, Executor>;
using Stream = beast::basic_stream<tcp, Executor>;

// Called from several serving threads. The stamp is made before the lock is taken, with gmtime_r
// because gmtime shares one static buffer; the lock then keeps each line whole, and the flush puts
// it out at once rather than leaving it in the stream's buffer.
void OrderLog::line(std::string_view text) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    const std::lock_guard guard(mutex_);
    out_ << stamp << ' ' << text << '\n' << std::flush;
}

namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit, so a caller must test the sign before
// using it: 'F' is 70 - 65 + 10 = 15.
int hexValue(char ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'a' && ch <= 'f') {
        return ch - 'a' + 10;
    }
    if (ch >= 'A' && ch <= 'F') {
        return ch - 'A' + 10;
    }
    return -1;
}

// Decodes in a single pass, so an escape that decodes to '%' is not decoded again: "%2541" gives
// "%41". On false, out holds only what came before the bad escape and must not be used.
bool percentDecoded(std::string_view text, bool plusIsSpace, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '%') {
            // Both digits must lie inside the text: "%4" has size 2 and fails at i = 0, while
            // "%41" has size 3 and passes.
            if (i + 2 >= text.size()) {
                return false;
            }
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return false;
            }
            // "%2F" is 2 * 16 + 15 = 47, a slash. The two digits are skipped here and the '%' by
            // the loop's own step.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += plusIsSpace && ch == '+' ? ' ' : ch;
        }
    }
    return true;
}

}  // namespace

// The target is cut at '?', '&' and '=' before anything is decoded, so an escaped separator stays
// part of its name or value: "/a?x=1%262" gives x the value "1&2". On false the path and query may
// be partly filled.
bool splitTarget(std::string_view target, std::string& path, ApiRequest::Query& query) {
    const std::size_t mark = target.find('?');
    // With no '?' the mark is npos and substr takes the whole target. A plus stays a plus in the
    // path; it means a space only in the query.
    if (!percentDecoded(target.substr(0, mark), false, path)) {
        return false;
    }
    query.clear();
    if (mark == std::string_view::npos) {
        return true;
    }
    std::string_view rest = target.substr(mark + 1);
    // Room for the few parameters a route takes, in one allocation.
    query.reserve(std::min<std::size_t>(
        static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '&')) + 1, MOST_PARAMETERS));
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        // Empty pairs are passed over, so "a=1&&b=2" gives two parameters and a trailing '&' adds
        // none.
        if (pair.empty()) {
            continue;
        }
        // Only the first '=' separates: "a=b=c" is a with "b=c". A name without '=' gets an empty
        // value, and repeated names are all kept in the order they came.
        const std::size_t equals = pair.find('=');
        std::string name;
        std::string value;
        if (!percentDecoded(pair.substr(0, equals), true, name) ||
            (equals != std::string_view::npos &&
             !percentDecoded(pair.substr(equals + 1), true, value))) {
            return false;
        }
        query.emplace_back(std::move(name), std::move(value));
    }
    return true;
}

namespace {

// The connections held, in all and per address; a place is taken before a connection is
// served and given back when it closes.
class Admission {
  public:
    Admission(std::size_t total, std::size_t perClient) : total_(total), perClient_(perClient) {}

    // Takes both places or neither, under one lock, so two threads cannot both take the last one.
    // Each true must be matched by exactly one leave with the same client text; Session's
    // destructor does that.
    bool enter(const std::string& client) {
        const std::lock_guard guard(mutex_);
        if (held_ >= total_) {
            return false;
        }
        std::size_t& mine = byClient_[client];
        if (mine >= perClient_) {
            // Looking the client up has just made an entry of 0. With a limit of 0 it would stay
            // behind for every refused address, so it is taken out again.
            if (mine == 0) {
                byClient_.erase(client);
            }
            return false;
        }
        ++mine;
        ++held_;
        return true;
    }
    // An address's entry goes with its last connection, so the map holds only addresses connected
    // now. The notice at zero is what waitEmpty sleeps on.
    void leave(const std::string& client) {
        const std::lock_guard guard(mutex_);
        const auto it = byClient_.find(client);
        if (it != byClient_.end() && --it->second == 0) {
            byClient_.erase(it);
        }
        --held_;
        if (held_ == 0) {
            empty_.notify_all();
        }
    }
    std::size_t held() const {
        const std::lock_guard guard(mutex_);
        return held_;
    }
    // True when every connection closed before `until`.
    bool waitEmpty(std::chrono::steady_clock::time_point until) {
        std::unique_lock lock(mutex_);
        // The condition is tested before the first wait, so with nothing held it returns at once;
        // at the deadline it returns whether held_ is 0 by then.
        return empty_.wait_until(lock, until, [&] { return held_ == 0; });
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable empty_;
    std::size_t total_;
    std::size_t perClient_;
    std::size_t held_ = 0;
    std::map<std::string, std::size_t> byClient_;
};

class Session;

// One thread's share of the server: its own io_context and acceptor on the shared port, and
// the sessions it serves, touched only from its thread.
struct Worker {
    // Plain pointers that own nothing: a Session enters itself when made and leaves when
    // destroyed. The set is declared before the context so that it is destroyed after it, since
    // destroying the context can destroy sessions that still erase themselves here.
    std::unordered_set<Session*> sessions;
    // The 1 tells asio that a single thread runs this context.
    asio::io_context context{1};
    std::optional<Acceptor> acceptor;
    std::optional<Timer> retry;
    // Needs no atomic: stop sets it by a handler posted to this worker's context, and the handlers
    // that read it run there too.
    bool stopping = false;
    std::thread thread;
};

// One for all the workers. The threads call api.handle at the same time, so whatever it reaches
// must bear that; admission has its own lock, and log may be null.
struct Shared {
    Api& api;
    ServerLimits limits;
    OrderLog* log;
    Admission admission;
};

// The text goes into the refusal's body, and for an order logOrder reads its reason back out of
// that body. The cases are the statuses refusedCoding, statusOfReadError and a bad target lead to.
const char* reasonOf(int status) {
    switch (status) {
        case 400:
            return "Zahtjev nije valjan.";
        case 413:
            return "Zahtjev je prevelik.";
        case 415:
            return "Vrsta sadrzaja nije podrzana.";
        case 431:
            return "Zaglavlja zahtjeva su prevelika.";
        default:
            return "Zahtjev nije uspio.";
    }
}

// A refusal before the API sees the request: a body it must not inflate, a transfer coding it
// does not speak.
std::optional<int> refusedCoding(const http::request_header<>& request) {
    const auto encoding = request.find(http::field::content_encoding);
    if (encoding != request.end() && !beast::iequals(encoding->value(), "identity")) {
        return 415;
    }
    // The whole value is compared, so "chunked" passes in any case of letters, while a list such
    // as "gzip, chunked" is answered with 400.
    const auto transfer = request.find(http::field::transfer_encoding);
    if (transfer != request.end() && !beast::iequals(transfer->value(), "chunked")) {
        return 400;
    }
    return std::nullopt;
}

// The status a request that could not be read is answered with, or none when the client
// went away or ran out of time.
std::optional<int> statusOfReadError(const beast::error_code& error) {
    if (error == http::error::header_limit) {
        return 431;
    }
    if (error == http::error::body_limit) {
        return 413;
    }
    // These two belong to the same error category as the malformed messages tested next, so they
    // must be taken out first; otherwise a client that merely closed its connection would count as
    // a bad request.
    if (error == http::error::end_of_stream || error == http::error::partial_message) {
        return std::nullopt;
    }
    // Any code of Beast's HTTP category will do here, as only the category is compared: what is
    // left in it is a message that breaks the protocol. Socket errors and timeouts belong to other
    // categories and get no answer.
    if (error.category() == http::make_error_code(http::error::bad_target).category()) {
        return 400;
    }
    return std::nullopt;
}

// A header's name compared as HTTP compares them, without regard to case.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && beast::iequals(a, b);
}

void appendNumber(std::string& out, std::size_t value) {
    // The longest 64-bit number has 20 digits, so to_chars always has room and its error code need
    // not be looked at.
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The answer's status line and headers, as Beast writes a response built the same way: the
// headers every answer has, then the answer's own (each in place of an earlier one of its
// name), its type, the connection kept or closed as the version says it, and its length.
void appendHead(std::string& head, const ApiResponse& response, unsigned version, bool keepAlive,
                std::size_t length) {
    using Field = std::pair<std::string_view, std::string_view>;
    // A fixed array spares an allocation for each answer. A field beyond the 32nd would be left
    // out, so this must stay above the number of headers an answer can carry.
    constexpr std::size_t MOST_FIELDS = 32;
    // Only views are held, so the texts behind them must last until the loop below has copied them
    // into head.
    std::array<Field, MOST_FIELDS> fields;
    std::size_t held = 0;
    // With replace, earlier fields of that name are squeezed out and the new one goes to the end;
    // without it, the field is simply added. Only the first held entries count, since remove_if
    // leaves old values behind them.
    const auto set = [&](std::string_view name, std::string_view value, bool replace) {
        if (replace) {
            held = static_cast<std::size_t>(
                std::remove_if(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(held),
                               [&](const Field& f) { return sameName(f.first, name); }) -
                fields.begin());
        }
        if (held < fields.size()) {
            fields[held++] = {name, value};
        }
    };
    for (const auto& [name, value] : securityHeaders()) {
        set(name, value, false);
    }
    // An answer's own header takes the place of a common one. Of two with the same name in
    // response.headers, the last stays.
    for (const auto& [name, value] : response.headers) {
        set(name, value, true);
    }
    // A Cache-Control among the headers set so far wins over response.cacheControl, so the answer
    // never carries both.
    if (std::none_of(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(held),
                     [](const Field& f) { return sameName(f.first, "Cache-Control"); })) {
        set("Cache-Control", response.cacheControl, false);
    }
    set("Content-Type", response.contentType, true);
    // Connections are kept by default in HTTP/1.1 and closed by default in 1.0, so the header is
    // needed only where the answer departs from its version's default. Versions come as two
    // digits: 11 is written 11 / 10 = 1, a dot and 11 % 10 = 1.
    const bool oneZero = version < 11;
    if (oneZero && keepAlive) {
        set("Connection", "keep-alive", true);
    } else if (!oneZero && !keepAlive) {
        set("Connection", "close", true);
    }
    head += "HTTP/";
    appendNumber(head, version / 10);
    head += '.';
    appendNumber(head, version % 10);
    head += ' ';
    appendNumber(head, static_cast<std::size_t>(response.status));
    head += ' ';
    head += http::obsolete_reason(http::int_to_status(static_cast<unsigned>(response.status)));
    head += "\r\n";
    for (std::size_t i = 0; i < held; ++i) {
        head += fields[i].first;
        head += ": ";
        head += fields[i].second;
        head += "\r\n";
    }
    head += "Content-Length: ";
    appendNumber(head, length);
    head += "\r\n\r\n";
}

// An order sent from the page, whatever its answer will be.
bool sendsOrder(const http::request_header<>& request) {
    // The query is cut off before comparing, so parameters after the path do not keep an order out
    // of the log.
    const std::string_view target = request.target();
    return request.method() == http::verb::post &&
           target.substr(0, target.find('?')) == "/api/order/send";
}

// Owned only by its pending handler: each asynchronous call captures shared_from_this, and a
// handler that starts no further call lets the session go, which closes the socket. One operation
// is pending at a time, so the buffers and flags need no lock. Returning without a new read or
// write is therefore how a connection ends.
class Session : public std::enable_shared_from_this<Session> {
  public:
    // The caller has already taken the place in admission for client; from here on the destructor
    // owes it back.
    Session(Shared& shared, Worker& worker, Socket socket, std::string client)
        : shared_(shared), worker_(worker), stream_(std::move(socket)), client_(std::move(client)) {
        worker_.sessions.insert(this);
    }
    // Runs on the worker's thread, or on the thread that calls stop once the workers are joined.
    // In both cases the worker and the shared admission must still exist.
    ~Session() {
        worker_.sessions.erase(this);
        shared_.admission.leave(client_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Apart from the constructor because shared_from_this works only once make_shared has handed
    // the object to its pointer.
    void start() { readRequest(); }

    // The server stops: a connection waiting for a request, or part way through one, is
    // closed now; an answer being written is finished first.
    void stopUnlessWriting() {
        // Closing makes the pending read or timer wait end with an error that has no status, so
        // its handler starts nothing more and the session goes. The short "100 Continue" does not
        // count as writing and is cut off as well.
        if (!writing_) {
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
            stream_.socket().close(ignored);
        }
    }

  private:
    void readRequest() {
        // A stop can come while an answer that promised to keep the connection is still being
        // written. stopUnlessWriting passed that session over, so it has to end here.
        if (worker_.stopping) {
            return;
        }
        // A parser takes one message only, so each request gets a new one, and the limits must be
        // set on it again before it reads. buffer_ is kept, as it may already hold the start of
        // the next request.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(shared_.limits.maxHeader));
        parser_->body_limit(shared_.limits.maxBody);
        // One deadline for the wait, the header and the body together: readBody does not renew it,
        // so a client that sends slowly gains no time. It also closes a kept connection that stays
        // idle.
        stream_.expires_after(shared_.limits.deadline);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code error, std::size_t) {
                                    self->onHeader(error);
                                });
    }

    // A client that waits to be told to send its body (curl does, past 1 kB) is told so
    // once the header is taken, within the same deadline.
    void onHeader(const beast::error_code& error) {
        // Read errors of the header and of the body are handled in one place, onRead.
        if (error) {
            onRead(error);
            return;
        }
        const auto expect = parser_->get().find(http::field::expect);
        if (expect == parser_->get().end() || !beast::iequals(expect->value(), "100-continue") ||
            refusedCoding(parser_->get())) {
            readBody();
            return;
        }
        // Static, because async_write keeps only a pointer to the bytes and goes on after this
        // function has returned.
        static constexpr std::string_view CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";
        asio::async_write(stream_, asio::buffer(CONTINUE.data(), CONTINUE.size()),
                          [self = shared_from_this()](beast::error_code written, std::size_t) {
                              // If the write failed nothing more is started, and the session ends
                              // with this handler.
                              if (!written) {
                                  self->readBody();
                              }
                          });
    }

    // Goes on with the same parser and buffer, so body bytes that arrived along with the header
    // are not lost.
    void readBody() {
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             self->onRead(error);
                         });
    }

    void onRead(const beast::error_code& error) {
        if (error) {
            if (const std::optional<int> status = statusOfReadError(error)) {
                // The target can be read only when the header is complete; an error before that
                // cannot be known as an order.
                const bool order = parser_->is_header_done() && sendsOrder(parser_->get());
                // The rest of the message is still unread and its end is unknown, so the
                // connection cannot serve another request and is closed. The version is given as
                // 1.1 since the request's may never have been read.
                refuse(*status, 11, false, false, order);
            }
            return;
        }
        http::request<http::string_body> request = parser_->release();
        // Frees the parser now, as the message has been moved out of it. What the answer needs
        // from the request is taken just below, before its body is moved to the Api.
        parser_.reset();
        const bool head = request.method() == http::verb::head;
        const bool keepAlive = request.keep_alive();
        const unsigned version = request.version();
        const bool order = sendsOrder(request);
        if (const std::optional<int> status = refusedCoding(request)) {
            refuse(*status, version, false, head, order);
            return;
        }
        ApiRequest api;
        if (!splitTarget(request.target(), api.path, api.query)) {
            // Unlike a read error, this request was read to its end, so the connection may be kept
            // and the next request starts at the right byte.
            refuse(400, version, keepAlive, head, order);
            return;
        }
        api.method = std::string(request.method_string());
        api.contentType = std::string(request[http::field::content_type]);
        api.body = std::move(request.body());
        api.client = client_;
        // Runs to its end on this worker's thread, so the worker's other connections wait
        // meanwhile.
        ApiResponse response = shared_.api.handle(api);
        if (order) {
            logOrder(response);
        }
        answer(std::move(response), version, keepAlive, head);
    }

    // A refusal of the server's own, before the API sees the request; logged when it was an
    // order.
    void refuse(int status, unsigned version, bool keepAlive, bool head, bool order) {
        ApiResponse response = errorResponse(status, reasonOf(status));
        if (order) {
            logOrder(response);
        }
        answer(std::move(response), version, keepAlive, head);
    }

    // The order's line in the log, before its answer goes: the stored name, or the refusal
    // and its reason.
    void logOrder(const ApiResponse& response) {
        // Cleared before the check for a log, so that onWritten can never report the name of an
        // earlier order.
        storedName_.clear();
        if (shared_.log == nullptr) {
            return;
        }
        // The false turns exceptions off: a body that is no JSON gives a discarded value,
        // is_object is false for it, and the line is written as a refusal with an empty reason.
        const nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
        if (response.status == 200 && body.is_object() && body.contains("name") &&
            body["name"].is_string()) {
            // Kept past this call so that onWritten can add a line if the customer never received
            // the answer.
            storedName_ = body["name"].get<std::string>();
            shared_.log->line(client_ + " order stored " + storedName_);
            return;
        }
        std::string reason;
        if (body.is_object() && body.contains("error") && body["error"].is_string()) {
            reason = body["error"].get<std::string>();
        }
        shared_.log->line(client_ + " order refused " + std::to_string(response.status) + ": " +
                          reason);
    }

    void answer(ApiResponse response, unsigned version, bool keepAlive, bool head) {
        // While stopping, the answer itself tells the client that the connection closes.
        keepAlive = keepAlive && !worker_.stopping;
        // Moved into a member because the write below outlasts response, which ends with this
        // call; head_ is a member for the same reason. The bytes of staticBody are not copied, so
        // they must outlive the write.
        body_ = std::move(response.body);
        const std::string_view bytes = body_.empty() ? response.staticBody : body_;
        head_.clear();
        // The length is the body's even for a HEAD request, where the body piece is then empty:
        // the headers are those a GET would get.
        appendHead(head_, response, version, keepAlive, bytes.size());
        // The head and the body in one gathered write: one system call, nothing copied.
        const std::array<asio::const_buffer, 2> pieces = {
            asio::buffer(head_.data(), head_.size()),
            asio::buffer(bytes.data(), head ? 0 : bytes.size())};
        // Set before the write starts, so that a stop handled from now on lets it finish. The
        // write gets a deadline of its own, apart from the time reading took.
        writing_ = true;
        stream_.expires_after(shared_.limits.deadline);
        asio::async_write(
            stream_, pieces,
            [self = shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
                self->onWritten(error, keepAlive);
            });
    }

    void onWritten(const beast::error_code& error, bool keepAlive) {
        writing_ = false;
        // An idle connection holds no answer: a thousand of them would hold a page each.
        // Its head's room is kept, a few hundred bytes, so the next head takes no allocation.
        std::string().swap(body_);
        if (error && !storedName_.empty() && shared_.log != nullptr) {
            shared_.log->line(client_ + " order stored " + storedName_ +
                              " was never answered: " + error.message());
        }
        storedName_.clear();
        if (error) {
            return;
        }
        if (!keepAlive) {
            beast::error_code ignored;
            // Only the sending side is shut, so the client gets the last bytes followed by the end
            // of the stream. The socket itself closes when the session goes with this handler.
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        readRequest();
    }

    Shared& shared_;
    Worker& worker_;
    Stream stream_;
    // Lives as long as the connection: bytes read beyond one request wait here for the next.
    beast::flat_buffer buffer_;
    // Holds a parser only from readRequest until the request is taken out of it.
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string head_;  // the answer's status line and headers
    std::string body_;  // the answer's own bytes, written after head_
    std::string client_;
    std::string storedName_;  // of the order whose answer is being written
    bool writing_ = false;
};

// Declared ahead because accept and acceptSoon call each other.
void accept(Shared& shared, Worker& worker);

void acceptSoon(Shared& shared, Worker& worker) {
    // Out of descriptors, most likely: wait a little rather than spin on the error.
    worker.retry.emplace(worker.context.get_executor(), std::chrono::milliseconds(50));
    // Cancelling the timer gives an error here. If it had already run out when the stop came there
    // is none, hence the look at stopping as well.
    worker.retry->async_wait([&shared, &worker](const beast::error_code& error) {
        if (!error && !worker.stopping) {
            accept(shared, worker);
        }
    });
}

// Keeps one accept pending for each worker; every completion starts the next, except while
// stopping or after an error, when acceptSoon does so later.
void accept(Shared& shared, Worker& worker) {
    worker.acceptor->async_accept([&shared, &worker](beast::error_code error, Socket socket) {
        if (worker.stopping || error == asio::error::operation_aborted) {
            return;
        }
        if (error) {
            acceptSoon(shared, worker);
            return;
        }
        beast::error_code peerError;
        const tcp::endpoint peer = socket.remote_endpoint(peerError);
        std::string client = peerError ? std::string("?") : peer.address().to_string();
        // When there is no place, the socket is closed unanswered as this handler ends. Clients
        // whose address cannot be read share the name "?" and so one limit.
        if (shared.admission.enter(client)) {
            socket.set_option(tcp::no_delay(true), peerError);
            std::make_shared<Session>(shared, worker, std::move(socket), std::move(client))
                ->start();
        }
        accept(shared, worker);
    });
}

using ReusePort = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;

// Every worker binds the same endpoint, which Linux allows only if SO_REUSEPORT is set on each
// socket before its bind; the kernel then spreads new connections among them. These calls throw on
// failure, and the RunningServer constructor catches that.
Acceptor openAcceptor(asio::io_context& context, const tcp::endpoint& endpoint) {
    Acceptor acceptor(context.get_executor());
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.set_option(ReusePort(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    return acceptor;
}

unsigned threadsFor(unsigned asked) {
    constexpr unsigned MOST = 4;
    if (asked != 0) {
        return asked;
    }
    // hardware_concurrency may return 0 when the count is unknown, so the lower bound gives 1
    // then; 16 cores give 4. A number asked for is taken as it is, even above 4.
    return std::clamp(std::thread::hardware_concurrency(), 1U, MOST);
}

}  // namespace

// The order of the members matters: workers is destroyed before shared, which the last sessions
// still use to give back their places.
struct RunningServer::Impl {
    Impl(Api& api, ServerLimits limits, OrderLog* log)
        : shared{api, limits, log, Admission(limits.connections, limits.perClient)} {}
    Shared shared;
    // A list, because the handlers and threads keep references to their Worker, and its context
    // can be neither copied nor moved.
    std::list<Worker> workers;
    int port = 0;
    bool stopped = false;
};

RunningServer::RunningServer(Api& api, const std::string& host, int port, ServerLimits limits,
                             OrderLog* log)
    : impl_(std::make_unique<Impl>(api, limits, log)) {
    const unsigned threads = threadsFor(limits.threads);
    // Every acceptor is opened before any thread starts, so a port already taken ends in the
    // exception below with no thread to join.
    try {
        beast::error_code error;
        const asio::ip::address address = asio::ip::make_address(host, error);
        if (error) {
            throw std::runtime_error("not an address");
        }
        tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
        for (unsigned i = 0; i < threads; ++i) {
            Worker& worker = impl_->workers.emplace_back();
            worker.acceptor.emplace(openAcceptor(worker.context, endpoint));
            // Port 0 picks a free port once; the other acceptors share that one.
            endpoint.port(worker.acceptor->local_endpoint().port());
        }
        impl_->port = endpoint.port();
    } catch (const std::exception&) {
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    }
    for (Worker& worker : impl_->workers) {
        // The first accept is queued before the thread exists, which also gives run something to
        // wait for; with no work it would return at once.
        accept(impl_->shared, worker);
        worker.thread = std::thread([&worker] { worker.context.run(); });
    }
}

RunningServer::~RunningServer() {
    stop();
}

int RunningServer::port() const {
    return impl_->port;
}

std::size_t RunningServer::connections() const {
    return impl_->shared.admission.held();
}

// Called again by the destructor, where it returns at once if it has already run. The flag is a
// plain bool, so two threads must not call this together.
void RunningServer::stop() {
    if (impl_->stopped) {
        return;
    }
    impl_->stopped = true;
    const auto until = std::chrono::steady_clock::now() + impl_->shared.limits.grace;
    for (Worker& worker : impl_->workers) {
        // Posted rather than done here, since the acceptor, timer and sessions belong to the
        // worker's thread. Closing the acceptor ends its pending accept with operation_aborted.
        asio::post(worker.context, [&worker] {
            worker.stopping = true;
            beast::error_code ignored;
            worker.acceptor->close(ignored);
            if (worker.retry) {
                worker.retry->cancel();
            }
            // Copied: a session closed here may leave the set before the loop ends.
            const std::vector<Session*> open(worker.sessions.begin(), worker.sessions.end());
            for (Session* session : open) {
                session->stopUnlessWriting();
            }
        });
    }
    (void)impl_->shared.admission.waitEmpty(until);
    // Makes run return even with handlers pending. Only after the joins may this thread touch what
    // the workers owned, so the three loops must stay apart and in this order.
    for (Worker& worker : impl_->workers) {
        worker.context.stop();
    }
    for (Worker& worker : impl_->workers) {
        if (worker.thread.joinable()) {
            worker.thread.join();
        }
    }
    // The sessions still held (an answer that outlived the grace) go with their contexts.
    for (Worker& worker : impl_->workers) {
        worker.acceptor.reset();
        worker.retry.reset();
    }
    // Destroying a context destroys its pending handlers and, with them, the sessions they hold,
    // which call admission.leave.
    impl_->workers.clear();
}

bool splitAddress(const std::string& address, std::string& host, int& port) {
    // The last colon separates the port, so IPv6 works: "[::1]:8080" gives "::1" and 8080. An
    // address with no host before the colon is refused.
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    host = address.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::string digits = address.substr(colon + 1);
    // At most five digits, so stoi cannot overflow; "99999" gets through here and fails the range
    // check below. A sign or a space is refused too.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    port = std::stoi(digits);
    return port >= 0 && port <= 65535;  // 0: any free port, as tests ask
}

Command serveCommand() {
    // Shared by both functions below: the first ties the options to these fields, the second reads
    // them after parsing, when this call has long returned.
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
            command.add_option("--log", args->log,
                               "File the line of each order sent is added to (standard error "
                               "without it)");
            command
                .add_option("--max-orders", args->maxOrders,
                            "Orders the inbox holds at most; more are refused until the shop "
                            "takes some")
                ->check(CLI::Range(1, 1000000))
                ->capture_default_str();
            command
                .add_option("--max-connections", args->maxConnections,
                            "Connections held at once; more are closed as they come")
                ->check(CLI::Range(1, 1000000))
                ->capture_default_str();
            command
                .add_option("--max-per-client", args->maxPerClient,
                            "Connections held at once from one address (behind a proxy, "
                            "the proxy's)")
                ->check(CLI::Range(1, 1000000))
                ->capture_default_str();
            command
                .add_option("--threads", args->threads,
                            "Threads serving requests (0: one per core, at most 4)")
                ->check(CLI::Range(0, 64))
                ->capture_default_str();
        },
        [args](std::ostream& out, std::ostream& err) { return runServe(*args, out, err); },
    };
}

namespace {

// The signals are waited for on the calling thread only; the workers started after never
// see them.
sigset_t blockStopSignals() {
    // New threads inherit the mask of the thread that makes them, so this must run before any is
    // started. With SIGPIPE blocked, writing to a closed pipe gives an error instead of ending the
    // process.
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
        // sigwait takes a pending SIGPIPE off and the loop goes on waiting; only SIGINT or SIGTERM
        // ends it.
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

// Every descriptor the hard limit allows, and the connections held within them (a few kept
// for the files read and written).
std::size_t connectionsWithin(std::size_t asked) {
    constexpr rlim_t KEPT = 64;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return asked;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        // Raises the soft limit to the hard one, then reads it back, so a refused raise still
        // leaves the true figure. With a hard limit of 4096 and 5000 asked, the result is 4096 -
        // 64 = 4032.
        limit.rlim_cur = limit.rlim_max;
        (void)setrlimit(RLIMIT_NOFILE, &limit);
        (void)getrlimit(RLIMIT_NOFILE, &limit);
    }
    // Without a limit there is nothing to fit within, and with 64 or fewer the subtraction would
    // give 0 or wrap round.
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur <= KEPT) {
        return asked;
    }
    return std::min<std::size_t>(asked, limit.rlim_cur - KEPT);
}

// What the server uses is made before it and so destroyed after it, also when an exception leaves
// here. The inbox stays null without an orders folder, and the Api gets that null.
void serveUntilStopped(const ServeArguments& args, const std::string& host, int port,
                       const sigset_t& stopping, std::ostream& out, OrderLog& log) {
    constexpr std::size_t ORDERS_PER_MINUTE = 5;
    CatalogueView catalogue(std::make_unique<runtime::FileSystem>(args.directory));
    std::unique_ptr<Inbox> inbox;
    if (!args.orders.empty()) {
        inbox = std::make_unique<Inbox>(std::make_unique<runtime::FileSystem>(args.orders),
                                        InboxLimits{.maxFiles = args.maxOrders});
        inbox->setFailureLog([&log](std::string_view line) { log.line(line); });
    }
    RateLimiter limiter(ORDERS_PER_MINUTE);
    Api api(catalogue, pageAssets(), inbox.get(), limiter);
    ServerLimits limits;
    limits.connections = connectionsWithin(args.maxConnections);
    limits.perClient = args.maxPerClient;
    limits.threads = args.threads;
    RunningServer server(api, host, port, limits, &log);
    // Uses the server's port, not the one asked for, since 0 was replaced by the port the system
    // chose.
    announce(out, args, host, server.port(), inbox != nullptr);
    waitForStop(stopping);
    server.stop();
    out << "katalog serve: stopped\n";
}

}  // namespace

int runServe(const ServeArguments& args, std::ostream& out, std::ostream& err) {
    std::string host;
    int port = 0;
    if (!splitAddress(args.listen, host, port)) {
        err << "katalog serve: --listen wants ADDRESS:PORT, as 127.0.0.1:8080\n";
        return EXIT_USAGE;
    }
    // Declared before the OrderLog that writes to it, so that it is still open for the last line.
    // It is opened to append, so earlier lines are kept.
    std::ofstream logFile;
    if (!args.log.empty()) {
        logFile.open(args.log, std::ios::app);
        if (!logFile) {
            err << "katalog serve: cannot open the log " << args.log << "\n";
            return EXIT_INPUT_PROBLEM;
        }
    }
    OrderLog log(args.log.empty() ? err : logFile);
    // A malloc arena for each thread alive at once: the serving threads, this one, and the
    // catalogue's reader, sorter and watcher. With fewer, two serving threads could share one
    // and wait for each other's every allocation. Arenas are made only as threads ask, so
    // memory stays bounded by the threads.
    constexpr unsigned OTHER_THREADS = 4;
    // Uses the same threadsFor as the server, so the two counts agree: 0 asked on 8 cores gives 4
    // + 4 = 8 arenas. It stands before serveUntilStopped, which starts the threads.
    mallopt(M_ARENA_MAX, static_cast<int>(threadsFor(args.threads) + OTHER_THREADS));
    const sigset_t stopping = blockStopSignals();
    try {
        serveUntilStopped(args, host, port, stopping, out, log);
    } catch (const std::exception& e) {  // runtime::IoStop among them
        // Reached by failures to set up as well as while serving, such as a port that cannot be
        // listened on. The server is already stopped and its threads joined by the time the
        // message is written.
        err << "katalog serve: error: " << e.what() << "\n";
        return EXIT_INPUT_PROBLEM;
    }
    return EXIT_DONE;
}

}  // namespace katalog::serve
