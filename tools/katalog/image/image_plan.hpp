// What goes on a customer's disc image: the master CDs in the masters folder found by number,
// each ordered title's directory found on its master from the catalogue's DOS path, its
// files, the checks that must pass before anything is written, the order listing put at
// the image's root, and the plan a dry run shows (with the xorriso commands that make the
// same tree).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "katalog/base/diagnostic.hpp"
#include "katalog/image/isofs.hpp"
#include "katalog/order/order_report.hpp"

namespace katalog {

inline constexpr std::int64_t DEFAULT_IMAGE_CAPACITY_KB = order::CD_CAPACITY_KB;
// ISO 9660 counts a volume's 2048-byte blocks in 32 bits.
inline constexpr std::int64_t MAX_IMAGE_CAPACITY_KB = std::int64_t{1} << 33;
// A title whose files differ from the catalogue's size by more than this share is worth a
// warning: the catalogue or the master is not what the shop thinks.
inline constexpr double SIZE_TOLERANCE = 0.05;

// The order listing at the image's root, in code page 437 for DOS and in UTF-8. Both names
// are 8.3 names already, so DOS reads them as they stand, the code page 437 one first.
inline constexpr std::string_view LISTING_CP437_NAME = "NARUDZBA.TXT";
inline constexpr std::string_view LISTING_UTF8_NAME = "NAR_UTF8.TXT";

// The number an entry of the masters folder stands for: its name, less ".iso" for a file,
// made of digits with an optional "CD" before them, in any case ("CD033.iso", "33").
std::optional<std::string> masterEntryNumber(std::string_view entryName, bool isFile);

// The components of a DOS path ("\GAMES\Doom" → GAMES, Doom); a drive letter, empty and "."
// components are dropped. None when a component is "..".
std::optional<std::vector<std::string>> dosPathComponents(std::string_view dosPath);

bool equalIgnoringCase(std::string_view a, std::string_view b);

// One master CD of the masters folder.
struct Master {
    std::string number;
    std::filesystem::path path;
    bool isImage = false;
    std::shared_ptr<isofs::ImportedImage> image;  // read when a title first needs it
    std::string imageError;                       // why it could not be read
    // The image file as it was read, to tell whether it changed by the time it was copied.
    std::uintmax_t imageBytes = 0;
    std::filesystem::file_time_type imageModified{};
};

// Every entry of the masters folder that names a number, by number; a number named twice
// keeps all its entries (an error for the titles that need it).
std::map<std::string, std::vector<Master>> findMasters(const std::filesystem::path& folder);

// A file or directory under a title's directory; `relative` is '/'-separated.
struct TitleEntry {
    std::string relative;
    bool directory = false;
    std::uint64_t bytes = 0;
    std::filesystem::path local;  // on a folder master
    isofs::Node imported;         // on an image master
    // A local file's time when it was planned: it must not change until it is copied.
    std::filesystem::file_time_type modified{};
};

struct PlannedTitle {
    OrderedTitle title;
    std::string label;       // "Dark Racer (Igre, update 7)", UTF-8
    std::string sourceText;  // "masters/33/DARKRAC" or "masters/CD033.iso:/DARKRAC"
    std::string imageName;   // the directory's name at the image's root
    const Master* master = nullptr;
    std::filesystem::path localDirectory;
    std::optional<isofs::NodeInfo> importedDirectory;
    std::vector<TitleEntry> entries;  // parents before their children
    std::uint64_t bytes = 0;
    bool found = false;
};

struct ImagePlan {
    std::vector<PlannedTitle> titles;
    std::string volumeId;
    std::string listingCp437;
    std::string listingUtf8;
    std::uint64_t totalBytes = 0;
    std::int64_t capacityKb = DEFAULT_IMAGE_CAPACITY_KB;
    std::vector<Diagnostic> diagnostics;
};

struct PlanRequest {
    std::string tagPath;
    std::filesystem::path mastersFolder;
    std::int64_t capacityKb = DEFAULT_IMAGE_CAPACITY_KB;
};

// Why `text` is no capacity, or "" when it is one: whole kilobytes, 1 to the largest an
// ISO 9660 volume holds.
std::string capacityProblem(const std::string& text);

// Kilobytes (1024 bytes) that `bytes` take, counted up.
std::int64_t kilobytes(std::uint64_t bytes);

// Finds every title of the report on its master and runs every check; the diagnostics hold
// all findings, not only the first.
ImagePlan planImage(const OrderReport& report, const PlanRequest& request,
                    std::map<std::string, std::vector<Master>>& masters);

// The listing for the customer; `newline` is "\r\n" for DOS, "\n" otherwise, and the texts
// are code page 437 (converted by the caller for the UTF-8 file).
std::string orderListing(const OrderReport& report, const ImagePlan& plan,
                         std::string_view newline);

// The dry run's report: each title's source, its place in the image and its size, then the
// shell lines that give the same tree with xorriso.
std::string formatPlan(const ImagePlan& plan, const std::filesystem::path& output);
std::string xorrisoCommands(const ImagePlan& plan, const std::filesystem::path& output);

std::string shellQuote(std::string_view text);
// A path as mkisofs's -graft-points reads it: "=" and "\" escaped.
std::string graftEscape(std::string_view path);

}  // namespace katalog
