// The server's own bounds, under the API: what a request may hold before it is refused (by
// its length, its codings, its headers), the connections one address may hold, the deadline
// of a request that trickles, the stop with clients still sending; and the inbox's caps as
// its folder holds them, its names and its stale work files, and the orders' log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http_client.hpp"
#include "katalog/serve/api.hpp"
#include "katalog/serve/catalogue_view.hpp"
#include "katalog/serve/inbox.hpp"
#include "katalog/serve/server.hpp"
#include "platform/file_system.hpp"
#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace serve = katalog::serve;
using nlohmann::json;
using testing_support::numberedRecords;
using testing_support::TempDir;
using testing_support::writeCategory;

// A raw connection from `source` (any address of the loopback), for requests no client
// library would send.
class RawConnection {
  public:
    // Binds before connecting, so the server sees `source` as the peer address and counts the
    // connection under it. A failed step throws nothing. It only leaves connected() false, so a
    // test that depends on the connection has to check it first.
    RawConnection(int port, const char* source = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        // The port in `from` stays 0, so the kernel picks a free one and several connections from
        // one address do not collide.
        const bool bound = ::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        connected_ =
            bound && ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    }
    // Closing here is what ends the connection from this side, so a test holds a connection open
    // just by keeping the object in scope.
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    [[nodiscard]] bool connected() const { return connected_; }
    // True only when the kernel took all the bytes in one call. MSG_NOSIGNAL turns a write to a
    // connection the server has already closed into an error; without it SIGPIPE would end the
    // whole test process.
    bool send(std::string_view bytes) const {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Everything the server sends until it closes, or until `wait` passes.
    [[nodiscard]] std::string readAll(std::chrono::milliseconds wait) const {
        std::string got;
        // One end time for the whole read, not one for each piece: an answer that arrives in small
        // parts cannot stretch the wait.
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd ready{fd_, POLLIN, 0};
            // Running out of time returns what has come so far and leaves closed() as it was, so a
            // test can tell a silent server from one that hung up.
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                return got;
            }
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // Zero is an orderly close. An error counts as closed too, since a server that closes
            // with unread bytes still waiting usually shows up here as a reset.
            if (n <= 0) {
                closed_ = true;
                return got;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // True when the server closed the connection.
    [[nodiscard]] bool closed() const { return closed_; }

  private:
    int fd_ = -1;
    bool connected_ = false;
    // Mutable because the const readAll() is where a close is noticed. Until a read has met the
    // close, closed() stays false, whatever the server has done.
    mutable bool closed_ = false;
};

// The status is the three characters after the nine of "HTTP/1.1 ", so "HTTP/1.1 413 ..." gives
// 413. An empty, cut or foreign answer gives 0, which equals no expected status and so fails the
// comparison instead of throwing.
int statusOf(const std::string& answer) {
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) {
        return 0;
    }
    return std::stoi(answer.substr(9, 3));
}

class Bounded : public ::testing::Test {
  protected:
    // Prepares only the folders. The server starts when a test calls serve(), so a test can choose
    // its limits and put files in the inbox before the inbox is built.
    void SetUp() override {
        fs::create_directory(shop.path() / "cat");
        fs::create_directory(shop.path() / "inbox");
        writeCategory(shop.path() / "cat", 1, numberedRecords(40));
        writeCategory(shop.path() / "cat", 2, numberedRecords(20));
        writeCategory(shop.path() / "cat", 3, numberedRecords(5));
    }
    // Builds from the inside out, because each part is handed the ones before it: the API gets the
    // catalogue and the inbox, the server gets the API. The inbox's failure log and the server
    // share log_, so a test reads both from logged_. Port 0 lets the system choose a free port,
    // which port() then reports.
    void serve(serve::ServerLimits limits = {}, serve::InboxLimits inboxLimits = {}) {
        catalogue_ = std::make_unique<serve::CatalogueView>(
            std::make_unique<runtime::FileSystem>((shop.path() / "cat").string()));
        inbox_ = std::make_unique<serve::Inbox>(
            std::make_unique<runtime::FileSystem>((shop.path() / "inbox").string()), inboxLimits);
        inbox_->setFailureLog([this](std::string_view line) { log_.line(line); });
        api_ =
            std::make_unique<serve::Api>(*catalogue_, serve::pageAssets(), inbox_.get(), limiter_);
        server_ = std::make_unique<serve::RunningServer>(*api_, "127.0.0.1", 0, limits, &log_);
    }
    int port() const { return server_->port(); }
    fs::path inbox() const { return shop.path() / "inbox"; }
    static std::string order(const std::string& file) {
        // Brace lists of pairs that start with a string become JSON objects, so marks is
        // {"1":[1]}, a single mark.
        return json{{"customerName", "Ivana Horvat"},
                    {"address", "Ilica 5"},
                    {"phone", "012345"},
                    {"fileName", file},
                    {"marks", {{"1", {1}}}}}
            .dump();
    }
    // Gives 0 when no answer came at all, so a lost connection is not mistaken for a refusal by
    // status.
    int send(const std::string& file) const {
        const testing_support::HttpResult sent =
            testing_support::HttpClient("127.0.0.1", port())
                .Post("/api/order/send", order(file), "application/json");
        return sent ? sent->status : 0;
    }

    // Members are destroyed in reverse order, so the order here matters: the server goes first,
    // then the API, the inbox and the catalogue it works on, and the log and the folder outlive
    // them all.
    TempDir shop;
    std::ostringstream logged_;
    serve::OrderLog log_{logged_};
    serve::RateLimiter limiter_{1000};
    std::unique_ptr<serve::CatalogueView> catalogue_;
    std::unique_ptr<serve::Inbox> inbox_;
    std::unique_ptr<serve::Api> api_;
    std::unique_ptr<serve::RunningServer> server_;
};

TEST_F(Bounded, ARequestPastItsBoundsIsRefusedBeforeItIsHeldWhole) {
    serve();
    const std::string post =
        "POST /api/order/load HTTP/1.1\r\nHost: x\r\n"
        "Content-Type: application/octet-stream\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    // Chunk sizes are hexadecimal: 20000 is 131072 bytes, so the two chunks carry 262144. Their
    // closing zero chunk is never sent, so the 413 has to come while the body is still unfinished.
    // The 20000 of the header case is decimal, the length of one header name.
    const Case cases[] = {
        {"two lengths", post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nabcdef", 400},
        {"a length and chunks",
         post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n",
         400},
        {"chunks and a length",
         post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n5\r\nabcde\r\n0\r\n\r\n",
         400},
        {"a coding it does not speak", post + "Transfer-Encoding: gzip\r\n\r\n", 400},
        {"a gzip body", post + "Content-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc", 415},
        // Answered by its length alone: the body is never sent.
        {"a length past the limit", post + "Content-Length: 1000000000\r\n\r\n", 413},
        {"chunks past the limit",
         post + "Transfer-Encoding: chunked\r\n\r\n20000\r\n" + std::string(0x20000, 'a') +
             "\r\n20000\r\n" + std::string(0x20000, 'a') + "\r\n",
         413},
        {"headers past the limit",
         "GET / HTTP/1.1\r\nHost: x\r\n" + std::string(20000, 'X') + ": y\r\n\r\n", 431},
        {"a broken escape", "GET /api/rows?category=%G1 HTTP/1.1\r\nConnection: close\r\n\r\n",
         400},
        {"not HTTP", "HELLO\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection connection(port());
        ASSERT_TRUE(connection.connected());
        (void)connection.send(c.request);
        // The result of the send is ignored because the server may refuse and close before it has
        // taken everything. Only the answer decides the case.
        const std::string answer = connection.readAll(std::chrono::seconds(5));
        EXPECT_EQ(statusOf(answer), c.status) << answer.substr(0, 200);
        // A refusal made below the API must still look like an API answer: a JSON body and the
        // nosniff header.
        EXPECT_NE(answer.find("Content-Type: application/json"), std::string::npos);
        EXPECT_NE(answer.find("X-Content-Type-Options: nosniff"), std::string::npos);
    }
    // An order refused before the API sees it is logged as any other refusal.
    RawConnection order(port());
    (void)order.send(
        "POST /api/order/send HTTP/1.1\r\nContent-Type: application/json\r\n"
        "Content-Encoding: gzip\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_EQ(statusOf(order.readAll(std::chrono::seconds(5))), 415);
    EXPECT_NE(logged_.str().find("127.0.0.1 order refused 415: "), std::string::npos)
        << logged_.str();
}

TEST_F(Bounded, AClientThatWaitsToSendItsBodyIsToldToWithinItsDeadline) {
    serve();
    RawConnection connection(port());
    (void)connection.send(
        "POST /api/order/load HTTP/1.1\r\nConnection: close\r\n"
        "Content-Type: application/octet-stream\r\nContent-Length: 3\r\n"
        "Expect: 100-continue\r\n\r\n");
    // The exact match shows two things: the interim answer came, and no final status followed it
    // while the body was still missing. The server keeps the connection open here, so the read
    // ends by its 500 ms.
    EXPECT_EQ(connection.readAll(std::chrono::milliseconds(500)), "HTTP/1.1 100 Continue\r\n\r\n");
    (void)connection.send("abc");
    EXPECT_EQ(statusOf(connection.readAll(std::chrono::seconds(5))), 400);  // not a tag file
}

TEST_F(Bounded, OneAddressHoldsNoMoreThanItsShareAndOthersAreStillServed) {
    // Only the share of one address is set; the other limits keep their defaults.
    serve({.perClient = 2});
    RawConnection first(port());
    RawConnection second(port());
    ASSERT_TRUE(first.connected() && second.connected());
    // A connect succeeds once the kernel has completed it, which can be before the server has
    // taken it up. Waiting for the server's own count makes sure both places are used before the
    // third one tries.
    while (server_->connections() < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    RawConnection third(port());
    (void)third.readAll(std::chrono::seconds(5));
    EXPECT_TRUE(third.closed());
    RawConnection other(port(), "127.0.0.2");
    (void)other.send("GET /api/catalogue HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(statusOf(other.readAll(std::chrono::seconds(5))), 200);
}

TEST_F(Bounded, ARequestThatTricklesIsClosedAtItsDeadlineAndStopDoesNotWaitForIt) {
    serve({.deadline = std::chrono::milliseconds(400)});
    RawConnection slow(port());
    (void)slow.send("GET / HTTP/1.1\r\n");
    const auto start = std::chrono::steady_clock::now();
    // Bytes arrive about 100 ms apart, so a timeout that restarted with each byte would never
    // fire. The 400 ms deadline should end the loop after a few rounds; if the server never
    // closed, the 20 rounds would take about 2 s and fail the time check below.
    for (int i = 0; i < 20 && !slow.closed(); ++i) {
        (void)slow.send("X");  // each byte in time, the whole request not
        (void)slow.readAll(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(slow.closed());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    // Held by pointer because a RawConnection can be neither copied nor moved.
    std::vector<std::unique_ptr<RawConnection>> dripping;
    for (int i = 0; i < 20; ++i) {
        dripping.push_back(std::make_unique<RawConnection>(port()));
        (void)dripping.back()->send("GET / HTTP/1.1\r\nHo");
    }
    // Twenty requests are left half sent. Waiting out their 400 ms deadlines one after another
    // would take 8 s, far over the second allowed.
    const auto stopping = std::chrono::steady_clock::now();
    server_->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(1));
    for (const auto& connection : dripping) {
        (void)connection->readAll(std::chrono::milliseconds(200));
        EXPECT_TRUE(connection->closed());
    }
}

TEST_F(Bounded, TheInboxCountsWhatItsFolderHoldsSoAnEmptiedInboxTakesOrdersAgain) {
    serve({}, {.maxFiles = 3});
    fs::create_directory(inbox() / "kept-aside.ta4.d");  // a folder is not an order
    // A repeated name is numbered, not overwritten: the three orders become ivana.ta4, ivana-2.ta4
    // and ivana-3.ta4, and the fourth meets the cap.
    EXPECT_EQ(send("ivana"), 200);
    EXPECT_EQ(send("ivana"), 200);
    EXPECT_EQ(send("ivana"), 200);
    EXPECT_EQ(send("ivana"), 503);
    for (const char* name : {"ivana.ta4", "ivana-2.ta4", "ivana-3.ta4"}) {
        fs::remove(inbox() / name);  // the shop takes them
    }
    // Accepted only if the count follows the folder; a running tally of stored orders would still
    // stand at three. The leading dash becomes an underscore, and only the first one, as "--help"
    // shows.
    EXPECT_EQ(send("-rf"), 200);
    EXPECT_TRUE(fs::exists(inbox() / "_rf.ta4"));
    EXPECT_EQ(serve::inboxBaseName("--help"), "_-help");
    const std::string log = logged_.str();
    EXPECT_NE(log.find("127.0.0.1 order stored ivana-3.ta4\n"), std::string::npos) << log;
    EXPECT_NE(log.find("127.0.0.1 order refused 503: "), std::string::npos) << log;
    EXPECT_NE(log.find("127.0.0.1 order stored _rf.ta4\n"), std::string::npos) << log;
    // The search is case-sensitive: the file names hold "ivana", only the customer's name holds
    // "Ivana".
    EXPECT_EQ(log.find("Ivana"), std::string::npos) << log;  // no customer's data
}

TEST_F(Bounded, AFailedStoreIsLoggedWithItsErrorAndNeverAnswered200) {
    serve();
    // Removed after serve(), so the inbox starts normally and it is the storing itself that fails.
    fs::remove_all(inbox());
    EXPECT_EQ(send("ivana"), 503);
    const std::string log = logged_.str();
    // Two lines are expected for one failure: the inbox gives the cause, the server gives the
    // refusal with the client's address.
    EXPECT_NE(log.find("inbox: an order for ivana.ta4 was not stored: "), std::string::npos) << log;
    EXPECT_NE(log.find("127.0.0.1 order refused 503"), std::string::npos) << log;
}

TEST_F(Bounded, WorkFilesOfAServerThatIsGoneAreRemovedAndALiveOnesCounted) {
    // A process id no process has: past the kernel's largest.
    const std::string dead = ".incoming-99999999-1.part";
    // The test's own process id, which is certainly running, so the file must pass for work in
    // progress.
    const std::string live = ".incoming-" + std::to_string(::getpid()) + "-77.part";
    testing_support::writeBytes(inbox() / dead, std::string(100, 'x'));
    testing_support::writeBytes(inbox() / live, std::string(100, 'x'));
    testing_support::writeBytes(inbox() / ".incoming-notes.txt", std::string(1, 'x'));
    // Started after the files are written, because the stale ones are removed while the inbox is
    // being set up, before any order arrives.
    serve({}, {.maxFiles = 2});
    EXPECT_FALSE(fs::exists(inbox() / dead));
    EXPECT_TRUE(fs::exists(inbox() / live));
    EXPECT_TRUE(fs::exists(inbox() / ".incoming-notes.txt"));  // not ours
    // Of the three files only the live work file counts. With a cap of 2 that leaves room for one
    // order, so the next is refused.
    EXPECT_EQ(inbox_->holdings().files, 1U);
    EXPECT_EQ(send("ivana"), 200);
    EXPECT_EQ(send("ivana"), 503);
}

}  // namespace
