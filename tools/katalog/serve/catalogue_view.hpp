// The catalogue as the web front end serves it: each category file read whole under the
// folder's lock into an immutable snapshot, replaced when the file on disk is a new one (by
// its identity, size and time), with the sort orders (made on a thread of their own once the
// copy is read, so its file order is served at once) and the search's folded rows built once
// per snapshot. A file is looked at again only once the folder's notices say it may have
// changed. Until a file's whole copy is read, a page of its own order is read alone.
// The files are only ever opened for reading.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/cd_record.hpp"
#include "platform/file_system.hpp"
#include "platform/folder_changes.hpp"

namespace katalog::serve {

inline constexpr int SERVED_CATEGORIES = 3;
inline constexpr int SORT_KEYS = 4;  // 0 is the file's own order

class CategorySnapshot {
  public:
    // `bytes` holds `count` records as the file holds them (a record's own layout).
    CategorySnapshot(int category, std::string version, std::unique_ptr<std::byte[]> bytes,
                     std::size_t count);

    [[nodiscard]] int category() const { return category_; }
    // Names this content: the same file gives the same version, in every run.
    [[nodiscard]] const std::string& version() const { return version_; }
    [[nodiscard]] std::span<const catalogue::CdRecord> records() const { return records_; }
    [[nodiscard]] std::size_t size() const { return records_.size(); }

    // The record at place `position` of the list sorted by `sortKey` (0: file order).
    [[nodiscard]] std::uint32_t recordAt(int sortKey, std::size_t position) const;
    // Makes every sort order now (the first page of one then never waits for it).
    void sortAll() const;
    // The first place at or after `from` in that order whose row holds `folded`
    // (foldedQuery's text).
    [[nodiscard]] std::optional<std::size_t> find(int sortKey, std::size_t from,
                                                  const std::string& folded) const;

  private:
    const std::vector<std::uint32_t>& order(int sortKey) const;

    int category_;
    std::string version_;
    std::unique_ptr<std::byte[]> bytes_;
    std::span<const catalogue::CdRecord> records_;
    // The sort orders; the file's own order needs none, a place there is its record.
    mutable std::array<std::once_flag, SORT_KEYS + 1> orderOnce_;
    mutable std::array<std::vector<std::uint32_t>, SORT_KEYS + 1> orders_;
    // Every record's folded row in pieces (appendFoldedPieces), one after another, and where
    // each ends; and the letters each holds, one bit for a letter or digit: a row that lacks
    // one of the text's is passed over without its text being read.
    mutable std::once_flag foldOnce_;
    mutable std::string folded_;
    mutable std::vector<std::uint32_t> foldedEnd_;
    mutable std::vector<std::uint64_t> letters_;
    // The same bits in each sort order's sequence, made at its first search, so a search
    // reads them one after another whatever the order.
    const std::vector<std::uint64_t>& lettersInOrder(int sortKey) const;
    mutable std::array<std::once_flag, SORT_KEYS + 1> lettersOnce_;
    mutable std::array<std::vector<std::uint64_t>, SORT_KEYS + 1> lettersInOrder_;
};

enum class ViewProblem : std::uint8_t { None, Missing, Busy };

struct CategoryAnswer {
    std::shared_ptr<const CategorySnapshot> snapshot;  // null with a problem
    ViewProblem problem = ViewProblem::None;
};

// A page of a category's own order as the file holds it now, for a category whose whole copy
// is not at hand yet: the page's records read alone, while the whole copy is read beside.
struct FilePage {
    CategoryAnswer whole;  // the copy to serve the page from, when the page was not read alone
    std::string version;
    std::size_t size = 0;                      // the file's records
    std::vector<catalogue::CdRecord> records;  // the page's, from its first place on
};

class CatalogueView {
  public:
    // Works in the folder `files` stands for; nothing is read before the first question.
    explicit CatalogueView(std::unique_ptr<runtime::FileSystem> files);

    // The category as its file is now, or the last whole copy while another program holds
    // the folder's lock; a problem only when no copy could ever be read.
    [[nodiscard]] CategoryAnswer category(int category);

    // The records at places from..from+count of the file's order, read alone when the whole
    // copy is not current, so the first page of a category just read never waits for the rest.
    [[nodiscard]] FilePage filePage(int category, std::size_t from, std::size_t count);

    // How long a reader waits for the folder's lock before it serves the copy it has.
    void setLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }

  private:
    struct Slot {
        std::shared_ptr<const CategorySnapshot> snapshot;
        std::optional<runtime::FileStamp> stamp;
        // The folder's count of changes when the file was last found to be the copy; 0 when
        // it was never looked at since.
        std::uint64_t checked = 0;
    };
    // The copy held, when it is the file as it is now.
    std::optional<CategoryAnswer> currentCopy(int category);
    // Reads the file under the folder's lock; empty when the lock stayed taken or the file
    // is gone.
    std::optional<Slot> read(int category, bool wait, ViewProblem& problem);
    // The page alone, when the folder and the file are free at once.
    std::optional<FilePage> readPage(int category, std::size_t from, std::size_t count);
    // Reads the whole copy on a thread of its own.
    void loadBeside(int category);

    std::mutex slotMutex_;    // held only to look at or change a slot
    std::mutex reloadMutex_;  // one reader of the whole files at a time
    std::mutex filesMutex_;   // held by whoever uses files_ beyond a stamp
    std::unique_ptr<runtime::FileSystem> files_;
    // Until the folder changes, the copies need no look at their files.
    runtime::FolderChanges changes_;
    std::array<Slot, SERVED_CATEGORIES + 1> slots_;
    std::chrono::milliseconds lockWait_{200};
    // Sorts the copy just read, one at a time; joined before the view goes.
    std::mutex sorterMutex_;
    std::thread sorter_;
    // Reads the whole copies pages were read alone from, the categories in `toLoad_`, one
    // after another; joined before the view goes.
    std::mutex loaderMutex_;
    std::thread loader_;
    unsigned toLoad_ = 0;  // a bit per category
    bool loading_ = false;
    bool closing_ = false;

  public:
    ~CatalogueView();
    CatalogueView(const CatalogueView&) = delete;
    CatalogueView& operator=(const CatalogueView&) = delete;
};

}  // namespace katalog::serve
