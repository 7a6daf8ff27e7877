#include "katalog/serve/catalogue_view.hpp"

#include <fcntl.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <functional>
#include <thread>
#include <type_traits>
#include <utility>

#include "catalogue/category_files.hpp"
#include "katalog/serve/core_adapter.hpp"
#include "platform/io_stop.hpp"

namespace katalog::serve {

static_assert(alignof(catalogue::CdRecord) == 1 &&
                  std::is_trivially_copyable_v<catalogue::CdRecord>,
              "a category file's bytes are its records");

CategorySnapshot::CategorySnapshot(int category, std::string version,
                                   std::unique_ptr<std::byte[]> bytes, std::size_t count)
    : category_(category),
      version_(std::move(version)),
      bytes_(std::move(bytes)),
      // A record is bytes only (an implicit-lifetime aggregate), so the bytes read are records.
      records_(reinterpret_cast<const catalogue::CdRecord*>(bytes_.get()), count) {}

const std::vector<std::uint32_t>& CategorySnapshot::order(int sortKey) const {
    const auto k = static_cast<std::size_t>(sortKey);
    std::call_once(orderOnce_[k], [&] {
        if (sortKey != 0) {
            orders_[k] = keyOrder(records_, sortKey);
        }
    });
    return orders_[k];
}

void CategorySnapshot::sortAll() const {
    for (int key = 0; key <= SORT_KEYS; ++key) {
        (void)order(key);
    }
}

namespace {

// The bit a folded byte stands for: letters and digits their own, the rest shared by hash.
std::uint64_t letterBit(char ch) {
    constexpr unsigned LETTERS = 26;
    constexpr unsigned DIGITS = 10;
    constexpr unsigned REST = 64 - LETTERS - DIGITS;
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 'A' && byte <= 'Z') {
        return std::uint64_t{1} << (byte - 'A');
    }
    if (byte >= '0' && byte <= '9') {
        return std::uint64_t{1} << (LETTERS + byte - '0');
    }
    return std::uint64_t{1} << (LETTERS + DIGITS + byte % REST);
}

std::uint64_t lettersOf(std::string_view text) {
    std::uint64_t bits = 0;
    for (const char ch : text) {
        if (ch != ' ') {
            bits |= letterBit(ch);
        }
    }
    return bits;
}

}  // namespace

std::uint32_t CategorySnapshot::recordAt(int sortKey, std::size_t position) const {
    return sortKey == 0 ? static_cast<std::uint32_t>(position) : order(sortKey)[position];
}

const std::vector<std::uint64_t>& CategorySnapshot::lettersInOrder(int sortKey) const {
    if (sortKey == 0) {
        return letters_;
    }
    const auto k = static_cast<std::size_t>(sortKey);
    std::call_once(lettersOnce_[k], [&] {
        const std::vector<std::uint32_t>& places = order(sortKey);
        lettersInOrder_[k].reserve(places.size());
        for (const std::uint32_t r : places) {
            lettersInOrder_[k].push_back(letters_[r]);
        }
    });
    return lettersInOrder_[k];
}

std::optional<std::size_t> CategorySnapshot::find(int sortKey, std::size_t from,
                                                  const std::string& folded) const {
    if (folded.empty()) {
        return std::nullopt;
    }
    std::call_once(foldOnce_, [&] {
        // Measured first, so the rows take no more memory than their own bytes.
        std::size_t total = 0;
        std::string one;
        for (const catalogue::CdRecord& record : records_) {
            one.clear();
            appendFoldedPieces(record, one);
            total += one.size();
        }
        folded_.reserve(total);
        foldedEnd_.reserve(records_.size());
        letters_.reserve(records_.size());
        for (const catalogue::CdRecord& record : records_) {
            const std::size_t start = folded_.size();
            appendFoldedPieces(record, folded_);
            foldedEnd_.push_back(static_cast<std::uint32_t>(folded_.size()));
            letters_.push_back(lettersOf(std::string_view(folded_).substr(start)));
        }
    });
    const std::vector<std::uint64_t>& letters = lettersInOrder(sortKey);
    const std::string_view all(folded_);
    // The columns' blanks are all the row adds to its fields: a row whose fields lack a
    // letter of the text cannot hold it, and is passed over without being made.
    const std::uint64_t wanted = lettersOf(folded);
    for (std::size_t position = from; position < letters.size(); ++position) {
        if ((letters[position] & wanted) != wanted) {
            continue;
        }
        const std::uint32_t r = recordAt(sortKey, position);
        const std::uint32_t start = r == 0 ? 0 : foldedEnd_[r - 1];
        const std::string_view pieces = all.substr(start, foldedEnd_[r] - start);
        if (foldedRowOf(pieces).view().find(folded) != std::string_view::npos) {
            return position;
        }
    }
    return std::nullopt;
}

CatalogueView::CatalogueView(std::unique_ptr<runtime::FileSystem> files)
    : files_(std::move(files)), changes_(files_->directory()) {}

CatalogueView::~CatalogueView() {
    {
        const std::lock_guard guard(loaderMutex_);
        closing_ = true;
    }
    // Not under its mutex: the loader takes it to see what is left to load.
    if (loader_.joinable()) {
        loader_.join();
    }
    const std::lock_guard guard(sorterMutex_);
    if (sorter_.joinable()) {
        sorter_.join();
    }
}

namespace {

// Joins four numbers in hex: device 1, inode 255, size 4096 and change time 16 give
// "1-ff-1000-10". A replaced or resized file thus gets another version.
std::string versionOf(const runtime::FileStamp& stamp) {
    char text[80];
    std::snprintf(text, sizeof text, "%llx-%llx-%llx-%llx",
                  static_cast<unsigned long long>(stamp.identity.device),
                  static_cast<unsigned long long>(stamp.identity.inode),
                  static_cast<unsigned long long>(stamp.size),
                  static_cast<unsigned long long>(stamp.changedNs));
    return text;
}

}  // namespace

namespace {

// Opens the category's file (its folder's lock held) and hands it with its stamp to `fill`;
// the stamp when `fill` read all it wanted and the file stayed the same one throughout, none
// when it is missing, could not be read or changed meanwhile.
std::optional<runtime::FileStamp> readSteady(
    runtime::FileSystem& files, const std::string& name,
    const std::function<bool(int fd, const runtime::FileStamp& stamp)>& fill) {
    int fd = -1;
    try {
        fd = files.open(name, O_RDONLY | O_NOFOLLOW);
    } catch (const runtime::IoStop&) {
        return std::nullopt;
    }
    std::optional<runtime::FileStamp> steady;
    try {
        const std::optional<runtime::FileStamp> stamp = files.stampOf(fd);
        if (stamp && fill(fd, *stamp) && files.stampOf(fd) == stamp) {
            steady = stamp;
        }
    } catch (const runtime::IoStop&) {
        steady.reset();
    }
    try {
        files.close(fd, name);
    } catch (const runtime::IoStop&) {
        // Read only: a failing close loses nothing.
    }
    return steady;
}

}  // namespace

std::optional<CatalogueView::Slot> CatalogueView::read(int category, bool wait,
                                                       ViewProblem& problem) {
    const std::string name = catalogue::categoryFileName(category);
    const auto deadline = std::chrono::steady_clock::now() + (wait ? lockWait_ : lockWait_ * 0);
    const auto tryLock = [&] {
        const std::lock_guard files(filesMutex_);
        return files_->tryLockFolder();
    };
    runtime::FolderLock lock = tryLock();
    while (!lock.held() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lock = tryLock();
    }
    if (!lock.held()) {
        problem = ViewProblem::Busy;
        return std::nullopt;
    }
    const std::lock_guard files(filesMutex_);
    std::unique_ptr<std::byte[]> room;
    std::size_t count = 0;
    const std::optional<runtime::FileStamp> stamp =
        readSteady(*files_, name, [&](int fd, const runtime::FileStamp& at) {
            count = static_cast<std::size_t>(at.size) / catalogue::RECORD_SIZE;
            // Room left unwritten until the read fills it: zeroing the whole copy first
            // took longer than the read itself.
            const std::size_t bytes = count * catalogue::RECORD_SIZE;
            room = std::make_unique_for_overwrite<std::byte[]>(bytes);
            return files_->readAt(fd, room.get(), bytes, 0, name) == bytes;
        });
    if (!stamp) {
        problem = ViewProblem::Missing;
        return std::nullopt;
    }
    return Slot{std::make_shared<const CategorySnapshot>(category, versionOf(*stamp),
                                                         std::move(room), count),
                stamp};
}

std::optional<FilePage> CatalogueView::readPage(int category, std::size_t from, std::size_t count) {
    // Never waits: while another reader has the files, the page is served from its copy.
    const std::unique_lock files(filesMutex_, std::try_to_lock);
    if (!files.owns_lock()) {
        return std::nullopt;
    }
    const std::string name = catalogue::categoryFileName(category);
    const runtime::FolderLock lock = files_->tryLockFolder();
    if (!lock.held()) {
        return std::nullopt;
    }
    FilePage page;
    const std::optional<runtime::FileStamp> stamp =
        readSteady(*files_, name, [&](int fd, const runtime::FileStamp& at) {
            page.size = static_cast<std::size_t>(at.size) / catalogue::RECORD_SIZE;
            const std::size_t first = std::min(from, page.size);
            page.records.resize(std::min(count, page.size - first));
            const std::size_t bytes = page.records.size() * catalogue::RECORD_SIZE;
            const auto offset = static_cast<std::int64_t>(first * catalogue::RECORD_SIZE);
            return bytes == 0 ||
                   files_->readAt(fd, page.records.data(), bytes, offset, name) == bytes;
        });
    if (!stamp) {
        return std::nullopt;
    }
    page.version = versionOf(*stamp);
    return page;
}

std::optional<CategoryAnswer> CatalogueView::currentCopy(int category) {
    const auto k = static_cast<std::size_t>(category);
    // Taken before the file is looked at, so a change made meanwhile is looked at again.
    const std::uint64_t seen = changes_.count();
    {
        const std::lock_guard guard(slotMutex_);
        if (slots_[k].snapshot && slots_[k].checked == seen) {
            return CategoryAnswer{slots_[k].snapshot};
        }
    }
    const std::optional<runtime::FileStamp> now =
        files_->stampOf(catalogue::categoryFileName(category));
    const std::lock_guard guard(slotMutex_);
    if (slots_[k].snapshot && slots_[k].stamp == now) {
        slots_[k].checked = std::max(slots_[k].checked, seen);
        return CategoryAnswer{slots_[k].snapshot};
    }
    return std::nullopt;
}

void CatalogueView::loadBeside(int category) {
    const std::lock_guard guard(loaderMutex_);
    toLoad_ |= 1U << static_cast<unsigned>(category);
    if (loading_ || closing_) {
        return;
    }
    if (loader_.joinable()) {
        loader_.join();  // done with its last category: it only returns
    }
    loading_ = true;
    loader_ = std::thread([this] {
        for (;;) {
            int next = 0;
            {
                const std::lock_guard taking(loaderMutex_);
                if (toLoad_ == 0 || closing_) {
                    loading_ = false;
                    return;
                }
                next = std::countr_zero(toLoad_);
                toLoad_ &= toLoad_ - 1;
            }
            try {
                (void)this->category(next);
            } catch (const std::exception&) {
                // The next question reads it again, and answers for it.
            }
        }
    });
}

FilePage CatalogueView::filePage(int category, std::size_t from, std::size_t count) {
    FilePage page;
    if (auto answer = currentCopy(category)) {
        page.whole = *answer;
    } else if (std::optional<FilePage> alone = readPage(category, from, count)) {
        loadBeside(category);
        page = std::move(*alone);
    } else {
        page.whole = this->category(category);
    }
    return page;
}

CategoryAnswer CatalogueView::category(int category) {
    const auto k = static_cast<std::size_t>(category);
    if (auto answer = currentCopy(category)) {
        return *answer;
    }
    const std::lock_guard reload(reloadMutex_);
    if (auto answer = currentCopy(category)) {
        return *answer;
    }
    bool held = false;
    {
        const std::lock_guard guard(slotMutex_);
        held = slots_[k].snapshot != nullptr;
    }
    // With a whole copy at hand nobody waits for the lock: the copy is served meanwhile.
    ViewProblem problem = ViewProblem::None;
    std::optional<Slot> fresh = read(category, !held, problem);
    if (fresh) {
        // The copy's file order is served now; its sort orders are made beside it, the
        // previous copy's first.
        const std::lock_guard sorting(sorterMutex_);
        if (sorter_.joinable()) {
            sorter_.join();
        }
        sorter_ = std::thread([snapshot = fresh->snapshot] { snapshot->sortAll(); });
    }
    const std::lock_guard guard(slotMutex_);
    if (fresh) {
        slots_[k] = std::move(*fresh);
    } else if (!slots_[k].snapshot) {
        return CategoryAnswer{nullptr, problem};
    }
    return CategoryAnswer{slots_[k].snapshot};
}

}  // namespace katalog::serve
