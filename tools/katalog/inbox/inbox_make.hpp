// `katalog inbox make`: every waiting order of the inbox made into its disc image and pick
// list exactly as `katalog image` and `katalog order --picklist` make them, one after
// another or several at once, each order moved on only once its image stands whole. Each
// order is locked while it is made, so two runs on one inbox never make one twice; a run
// cut short at any point leaves every order waiting or done, and the next takes up the rest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

#include "katalog/inbox/inbox_folder.hpp"
#include "katalog/order/order_report.hpp"

namespace katalog::inbox {

struct MakeArguments {
    std::string inbox = ".";
    std::string directory = ".";
    std::string masters;
    std::string out;
    bool verify = false;
    unsigned jobs = 1;
};

enum class Outcome : std::uint8_t {
    Made,     // image, pick list and the order in made/
    Failed,   // the order itself cannot be made: in failed/ with its reason
    NotMade,  // the writing failed (a full disk): the order waits for the next run
    Busy,     // another run has it, or took it already
    Stopped,  // a stop signal ended the writing
};

struct OrderResult {
    Outcome outcome = Outcome::NotMade;
    std::string text;  // made: what was written; otherwise the reason, a line a finding
    int signal = 0;    // with Stopped
};

// The image's name for an order: its name with ".iso" for ".ta4", and a leading "-" made
// "_-" so that no command reads the disc's file as an option.
std::string imageStem(const std::string& orderName);

// Makes one waiting order. `afterChunk` paces the image's writing (may be empty).
OrderResult makeOrder(
    const MakeArguments& args, const InboxOrder& order, const CategoryRecords& categories,
    const std::function<void(const std::filesystem::path& work, std::uint64_t written)>& pace);

int runMake(const MakeArguments& args, std::ostream& out, std::ostream& err);

}  // namespace katalog::inbox
