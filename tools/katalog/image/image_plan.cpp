/*
 * Turns an order report and a folder of master CDs into a plan of the disc image: where each
 * title's files lie, what name they get in the image, how much they take and what is wrong. For
 * each title the CD number picks a master and the catalogue's DOS path is walked down on it,
 * through the file system for a folder or through libisofs for an image. Both walks fill the same
 * entry list, so sizes, name clashes and listings are handled alike afterwards. Problems are
 * collected as diagnostics rather than ending the planning, so a caller must look for errors
 * before it uses the plan.
 */
#include "katalog/image/image_plan.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <system_error>

#include "katalog/base/text_output.hpp"
#include "order/marking.hpp"
#include "text/cp437.hpp"

namespace katalog {

namespace {

namespace fs = std::filesystem;

// Changes only A to Z and does not depend on the locale, so the bytes of a multi-byte UTF-8
// character pass through unchanged.
char lowerAscii(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), lowerAscii);
    return lower;
}

// An empty text counts as no number, which lets callers go on without a check of their own for it.
bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// A text of the catalogue as a file name or a line of the UTF-8 listing.
std::string utf8Of(std::string_view cp437) {
    return runtime::cp437ToUtf8(cp437);
}

// The listing as the customer's UTF-8 editor opens it: its line ends stay line ends.
std::string utf8OfText(std::string_view cp437) {
    // Only the stretches between line ends are converted; each CR or LF is copied as it is. For
    // "a\r\nb" the loop converts "a", copies CR, converts an empty stretch, copies LF, then
    // converts "b" and copies nothing more, since the end of the text was reached.
    std::string out;
    std::size_t start = 0;
    while (start < cp437.size()) {
        const std::size_t end = std::min(cp437.find_first_of("\r\n", start), cp437.size());
        runtime::cp437ToUtf8(cp437.substr(start, end - start), out);
        out.append(cp437.substr(end, end < cp437.size() ? 1 : 0));
        start = end + 1;
    }
    return out;
}

// The label goes into the field of each finding about the title. It holds the category and update
// number besides the name, so two titles of the same name can be told apart.
std::string titleLabel(const OrderedTitle& title) {
    return utf8Of(title.record.name.view()) + " (" + categoryName(title.category) + ", update " +
           std::to_string(title.record.update.get()) + ")";
}

Diagnostic titleFinding(const std::string& tagPath, const PlannedTitle& planned, Severity severity,
                        std::string message) {
    return {severity, tagPath, 0, 0, planned.label, std::move(message)};
}

// One step down a DOS path: the entry of `names` that `wanted` means. An exact match wins;
// otherwise exactly one entry may match in another case.
struct Step {
    std::optional<std::size_t> index;
    std::vector<std::string> ambiguous;
};

// With the names "Doom" and "DOOM", the wanted "DOOM" gives index 1 although "Doom" was noted
// before it, while "doom" gives no index and both names as ambiguous. With "Doom" alone, "doom"
// gives index 0.
Step matchComponent(const std::vector<std::string>& names, std::string_view wanted) {
    Step step;
    std::vector<std::size_t> caseless;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == wanted) {
            step.index = i;
            return step;
        }
        if (equalIgnoringCase(names[i], wanted)) {
            caseless.push_back(i);
        }
    }
    if (caseless.size() == 1) {
        step.index = caseless.front();
    } else {
        for (const std::size_t i : caseless) {
            step.ambiguous.push_back(names[i]);
        }
    }
    return step;
}

std::string joinNames(const std::vector<std::string>& names, std::string_view separator) {
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty()) {
            joined += separator;
        }
        joined += name;
    }
    return joined;
}

std::string dosPathText(const std::vector<std::string>& components) {
    return "\\" + joinNames(components, "\\");
}

// Why a walk down a master stopped, for the diagnostic.
std::string walkFailure(const std::vector<std::string>& components, std::size_t depth,
                        const Step& step, const std::string& masterText) {
    // The whole wanted path is shown even when an early step failed; `depth` is the position of
    // the component that did not match. For GAMES and DOOM with depth 1 the text says that
    // \GAMES\DOOM is missing, that \GAMES is there and that DOOM is not. At depth 0 nothing was
    // reached, so that last part is left out.
    const std::string wanted = dosPathText(components);
    if (!step.ambiguous.empty()) {
        return "the directory " + wanted + " is ambiguous on the master " + masterText + ": " +
               joinNames(step.ambiguous, ", ") + " all match " + components[depth];
    }
    std::string text = "no directory " + wanted + " on the master " + masterText;
    if (depth > 0) {
        std::vector<std::string> reached(components.begin(),
                                         components.begin() + static_cast<long>(depth));
        text += " (" + dosPathText(reached) + " is there, " + components[depth] + " is not)";
    }
    return text;
}

// A filled `failure` means the walk stopped early: the entries are then incomplete and must not be
// used as the title's contents.
struct LocalWalk {
    std::vector<TitleEntry> entries;
    std::vector<std::string> skipped;
    std::string failure;
};

// Directories still to be read, each with its path inside the title.
using PendingDirectories = std::vector<std::pair<fs::path, std::string>>;

// A directory's entries in name order; false, with the failure, where it cannot be read.
bool readChildren(const fs::path& directory, std::vector<fs::directory_entry>& children,
                  std::string& failureText) {
    // The error code is tested in the loop condition as well as after it, because a failed
    // increment also moves the iterator to the end: without the second test, a half-read directory
    // would look complete.
    std::error_code failure;
    for (fs::directory_iterator it(directory, failure), end; !failure && it != end;
         it.increment(failure)) {
        children.push_back(*it);
    }
    if (failure) {
        failureText = directory.string() + ": " + failure.message();
        return false;
    }
    // The file system gives entries in no fixed order; sorting makes the plan and its messages the
    // same for the same master.
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a.path() < b.path(); });
    return true;
}

// A file with its size and time as the plan finds them, which the copy is checked against.
bool addLocalFile(LocalWalk& walk, const fs::directory_entry& child, const std::string& path) {
    std::error_code failure;
    const std::uintmax_t size = child.file_size(failure);
    if (failure) {
        walk.failure = child.path().string() + ": " + failure.message();
        return false;
    }
    const fs::file_time_type modified = child.last_write_time(failure);
    if (failure) {
        walk.failure = child.path().string() + ": " + failure.message();
        return false;
    }
    walk.entries.push_back({path, false, size, child.path(), {}, modified});
    return true;
}

// Paths in the entries are relative to the title's top and joined with "/", so a file in a
// subdirectory is "DATA/LEVEL1.DAT" whatever the master's own path is.
bool addLocalChild(LocalWalk& walk, const fs::directory_entry& child, const std::string& relative,
                   PendingDirectories& below) {
    std::string path = relative;
    if (!path.empty()) {
        path += "/";
    }
    path += child.path().filename().string();
    std::error_code failure;
    // The status is that of the entry itself, not of what a link points to. A link inside a title
    // therefore lands among the skipped names, and the walk can neither leave the title through a
    // link nor run in circles.
    const fs::file_status status = child.symlink_status(failure);
    if (fs::is_directory(status)) {
        walk.entries.push_back({path, true, 0, child.path(), {}});
        below.emplace_back(child.path(), path);
    } else if (fs::is_regular_file(status)) {
        return addLocalFile(walk, child, path);
    } else {
        walk.skipped.push_back(path);
    }
    return true;
}

// False where the directory stops the walk.
bool walkLocalDirectory(LocalWalk& walk, const fs::path& directory, const std::string& relative,
                        PendingDirectories& pending) {
    std::vector<fs::directory_entry> children;
    if (!readChildren(directory, children, walk.failure)) {
        return false;
    }
    // Subdirectories are gathered apart from `pending` so that they can be reversed as a group.
    // The caller takes from the back: for subdirectories A and B the stack gets B, then A, so A is
    // read next, and A's own subdirectories come before B.
    PendingDirectories below;
    for (const fs::directory_entry& child : children) {
        if (!addLocalChild(walk, child, relative, below)) {
            return false;
        }
    }
    // Depth first in name order: each directory's own entries, then its subdirectories.
    std::reverse(below.begin(), below.end());
    pending.insert(pending.end(), below.begin(), below.end());
    return true;
}

// Lists what lies below `top`; the top directory itself gets no entry. A directory's entry comes
// before those of its contents, since it is added while its parent is read.
LocalWalk walkLocal(const fs::path& top) {
    LocalWalk walk;
    PendingDirectories pending{{top, ""}};
    while (!pending.empty()) {
        // The pair is copied, not referenced: pop_back destroys the element, and the walk below
        // pushes onto the same vector.
        const auto [directory, relative] = pending.back();
        pending.pop_back();
        if (!walkLocalDirectory(walk, directory, relative, pending)) {
            return walk;
        }
    }
    return walk;
}

struct ImportedWalk {
    std::vector<TitleEntry> entries;
    std::vector<std::string> skipped;
};

// Gives the entries the same order as walkLocal does, so a title is listed alike from a folder and
// from an image. The entries carry a libisofs node in place of a local path.
ImportedWalk walkImported(const isofs::ImportedImage& image, isofs::Node top) {
    ImportedWalk walk;
    std::vector<std::pair<isofs::Node, std::string>> pending{{top, ""}};
    while (!pending.empty()) {
        auto [directory, relative] = pending.back();
        pending.pop_back();
        std::vector<isofs::NodeInfo> children = image.children(directory);
        std::sort(children.begin(), children.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        std::vector<std::pair<isofs::Node, std::string>> below;
        for (const isofs::NodeInfo& child : children) {
            const std::string path = relative.empty() ? child.name : relative + "/" + child.name;
            if (child.kind == isofs::NodeKind::Directory) {
                walk.entries.push_back({path, true, 0, {}, child.node});
                below.emplace_back(child.node, path);
            } else if (child.kind == isofs::NodeKind::File) {
                walk.entries.push_back({path, false, child.size, {}, child.node});
            } else {
                walk.skipped.push_back(path);
            }
        }
        std::reverse(below.begin(), below.end());
        pending.insert(pending.end(), below.begin(), below.end());
    }
    return walk;
}

// Directories are entered with 0 bytes, so only the contents of files count towards a title's
// size.
std::uint64_t sumBytes(const std::vector<TitleEntry>& entries) {
    std::uint64_t total = 0;
    for (const TitleEntry& entry : entries) {
        total += entry.bytes;
    }
    return total;
}

// Goes down one component at a time from the master's top, then lists everything below the
// directory reached. The source, the entries and `found` are set only at the end, so a title that
// fails on the way stays not found and without entries.
void findOnFolder(PlannedTitle& planned, const std::vector<std::string>& components,
                  const std::string& tagPath, std::vector<Diagnostic>& findings) {
    fs::path at = planned.master->path;
    std::string shown = planned.master->path.string();
    for (std::size_t depth = 0; depth < components.size(); ++depth) {
        std::vector<std::string> names;
        std::vector<fs::path> paths;
        std::error_code failure;
        for (fs::directory_iterator it(at, failure), end; !failure && it != end;
             it.increment(failure)) {
            // This test follows links, so a directory on the way to the title may be a link; links
            // inside the title are left out by addLocalChild.
            if (it->is_directory(failure)) {
                names.push_back(it->path().filename().string());
                paths.push_back(it->path());
            }
        }
        if (failure) {
            findings.push_back(titleFinding(tagPath, planned, Severity::Error,
                                            at.string() + ": " + failure.message()));
            return;
        }
        // The two lists are sorted separately yet must stay in step, as the index found in `names`
        // is used in `paths`. They do because all the paths share one parent, so their order is
        // decided by the file names alone.
        std::sort(paths.begin(), paths.end());
        std::sort(names.begin(), names.end());
        const Step step = matchComponent(names, components[depth]);
        if (!step.index) {
            findings.push_back(
                titleFinding(tagPath, planned, Severity::Error,
                             walkFailure(components, depth, step, planned.master->path.string())));
            return;
        }
        at = paths[*step.index];
        shown += "/" + names[*step.index];
        // Set at every level, so after the last one it holds the title's directory name as the
        // master spells it. A catalogue path ending in "doom" that matched "Doom" gives "Doom" in
        // the image.
        planned.imageName = names[*step.index];
    }
    LocalWalk walk = walkLocal(at);
    if (!walk.failure.empty()) {
        findings.push_back(titleFinding(tagPath, planned, Severity::Error, walk.failure));
        return;
    }
    for (const std::string& skipped : walk.skipped) {
        findings.push_back(titleFinding(tagPath, planned, Severity::Warning,
                                        std::string(shown).append("/").append(skipped).append(
                                            " is neither a file nor a directory: left out")));
    }
    planned.localDirectory = at;
    planned.sourceText = shown;
    planned.entries = std::move(walk.entries);
    planned.found = true;
}

// The image of a master CD read once, with its size and time as they were then. A master
// libisofs could not read whole is an error for every title on it: what it left out may be
// any title's.
void readMaster(Master& master) {
    std::error_code failure;
    master.imageBytes = fs::file_size(master.path, failure);
    master.imageModified = fs::last_write_time(master.path, failure);
    if (failure) {
        master.imageError = master.path.string() + ": " + failure.message();
        return;
    }
    try {
        // The image is kept in a local pointer until its problems have been checked, so
        // `master.image` is set only for one that was read whole.
        auto image = std::make_shared<isofs::ImportedImage>(master.path);
        if (!image->problems().empty()) {
            master.imageError =
                "the master " + master.path.string() +
                " cannot be read whole (libisofs: " + joinNames(image->problems(), "; ") +
                "): make it again from its CD";
            return;
        }
        master.image = std::move(image);
    } catch (const isofs::IsoError& e) {
        master.imageError = e.what();
    }
}

// A master image cut short (a copy that did not finish) still shows its directories; the
// files whose data lay past its end would come out as zeros.
std::optional<std::string> pastTheEnd(const Master& master, const std::vector<TitleEntry>& entries,
                                      const std::string& inside) {
    std::vector<const TitleEntry*> cut;
    std::uint64_t reaches = 0;
    for (const TitleEntry& entry : entries) {
        if (entry.directory) {
            continue;
        }
        const std::uint64_t end = isofs::ImportedImage::dataEnd(entry.imported);
        // A file ending exactly at the last byte is still whole. For an image of 5000 bytes, an
        // end of 5000 passes and 5001 is cut.
        if (end > master.imageBytes) {
            // Only the first cut file in walk order is named, with the byte it reaches to; the
            // others are counted. With three cut files the text names one and counts two more.
            if (cut.empty()) {
                reaches = end;
            }
            cut.push_back(&entry);
        }
    }
    if (cut.empty()) {
        return std::nullopt;
    }
    std::string text = "the master " + master.path.string() + " is cut short: it ends at byte " +
                       std::to_string(master.imageBytes) + ", but " + inside + "/" +
                       cut.front()->relative + " reaches to byte " + std::to_string(reaches);
    if (cut.size() > 1) {
        text += " (and " + counted(cut.size() - 1, "more file") + " past its end)";
    }
    return text;
}

// The counterpart of findOnFolder for a master that is an image: the same matching step by step
// and the same fields set at the end. The master is read when the first title needs it and then
// serves the later ones.
void findOnImage(PlannedTitle& planned, Master& master, const std::vector<std::string>& components,
                 const std::string& tagPath, std::vector<Diagnostic>& findings) {
    if (!master.image && master.imageError.empty()) {
        readMaster(master);
    }
    if (!master.image) {
        findings.push_back(titleFinding(tagPath, planned, Severity::Error, master.imageError));
        return;
    }
    const isofs::ImportedImage& image = *master.image;
    // The walk starts at the root with an empty name. The catalogue path has at least one
    // component by now, so the root itself is not taken as a title.
    isofs::NodeInfo at{"", isofs::NodeKind::Directory, 0, image.root()};
    std::string inside;
    for (std::size_t depth = 0; depth < components.size(); ++depth) {
        // Files are left out before matching, so a file with the wanted name cannot be chosen or
        // make a directory's name ambiguous. `names` is built from this list in the same order,
        // which lets one index serve both.
        std::vector<isofs::NodeInfo> directories;
        for (const isofs::NodeInfo& child : image.children(at.node)) {
            if (child.kind == isofs::NodeKind::Directory) {
                directories.push_back(child);
            }
        }
        std::vector<std::string> names;
        names.reserve(directories.size());
        for (const isofs::NodeInfo& child : directories) {
            names.push_back(child.name);
        }
        const Step step = matchComponent(names, components[depth]);
        if (!step.index) {
            findings.push_back(
                titleFinding(tagPath, planned, Severity::Error,
                             walkFailure(components, depth, step, master.path.string())));
            return;
        }
        at = directories[*step.index];
        inside += "/" + at.name;
        planned.imageName = at.name;
    }
    ImportedWalk walk = walkImported(image, at.node);
    // Checked before anything is stored, so a title with files beyond the image's end is an error
    // and counts as not found.
    if (const auto cut = pastTheEnd(master, walk.entries, inside)) {
        findings.push_back(titleFinding(tagPath, planned, Severity::Error, *cut));
        return;
    }
    for (const std::string& skipped : walk.skipped) {
        findings.push_back(titleFinding(
            tagPath, planned, Severity::Warning,
            master.path.string().append(":").append(inside).append("/").append(skipped).append(
                " is neither a file nor a directory: left out")));
    }
    planned.importedDirectory = at;
    // xorrisoCommands cuts the path inside the image out of this text by the length of the
    // master's path and one colon, so a change to this form has to be made there too.
    planned.sourceText = master.path.string() + ":" + inside;
    planned.entries = std::move(walk.entries);
    planned.found = true;
}

std::string foundMoreThanOnce(const std::string& number, const std::vector<Master>& candidates) {
    std::vector<std::string> names;
    names.reserve(candidates.size());
    for (const Master& master : candidates) {
        names.push_back(master.path.filename().string());
    }
    return "master CD " + number + " is there more than once: " + joinNames(names, ", ");
}

// The one master a title's CD number names, or none, told, where it names none or several.
Master* masterOf(const PlannedTitle& planned, const PlanRequest& request,
                 std::map<std::string, std::vector<Master>>& masters,
                 std::vector<Diagnostic>& findings) {
    const std::string_view cdNumber = planned.title.record.cdNumber.view();
    const auto number = cdNumberDigits(cdNumber);
    if (!number) {
        findings.push_back(
            titleFinding(request.tagPath, planned, Severity::Error,
                         "the CD number \"" + utf8Of(cdNumber) + "\" has no digits"));
        return nullptr;
    }
    // The keys of the map come from cdNumberDigits as well, through masterEntryNumber, so both
    // sides of the lookup have the same form.
    const auto candidates = masters.find(*number);
    if (candidates == masters.end()) {
        findings.push_back(titleFinding(
            request.tagPath, planned, Severity::Error,
            "no master CD " + *number + " in " + request.mastersFolder.string() +
                " (a folder or .iso file named " + *number + " or CD" + *number + ")"));
        return nullptr;
    }
    // Several masters of one number are an error rather than a choice of the first: a folder "7"
    // beside "CD7.iso" stops every title on CD 7, with both names told.
    if (candidates->second.size() > 1) {
        findings.push_back(titleFinding(request.tagPath, planned, Severity::Error,
                                        foundMoreThanOnce(*number, candidates->second)));
        return nullptr;
    }
    return &candidates->second.front();
}

// A directory to walk down to on the master: one that stays inside it, and not its top.
bool namesADirectory(const PlannedTitle& planned, const PlanRequest& request,
                     const std::optional<std::vector<std::string>>& components,
                     std::vector<Diagnostic>& findings) {
    // No value and an empty list mean different things: the first is a path with "..", the second
    // one that names only the top, such as "C:\". Taking the top would put the whole CD in the
    // image as one title.
    if (!components) {
        findings.push_back(titleFinding(request.tagPath, planned, Severity::Error,
                                        "the directory \"" +
                                            utf8Of(planned.title.record.directory.view()) +
                                            "\" climbs out of its master with \"..\""));
        return false;
    }
    if (components->empty()) {
        findings.push_back(titleFinding(request.tagPath, planned, Severity::Error,
                                        "the catalogue names no directory for it"));
        return false;
    }
    return true;
}

void findTitle(PlannedTitle& planned, const PlanRequest& request,
               std::map<std::string, std::vector<Master>>& masters,
               std::vector<Diagnostic>& findings) {
    const auto components = dosPathComponents(utf8Of(planned.title.record.directory.view()));
    // A first name from the catalogue's spelling, which the walk replaces with the master's. It is
    // all a title has when no master is found.
    if (components && !components->empty()) {
        planned.imageName = components->back();
    }
    Master* const master = masterOf(planned, request, masters, findings);
    // The master is looked for first, so a title without one gets only that error, and its
    // directory is judged once a master is known.
    if (master == nullptr || !namesADirectory(planned, request, components, findings)) {
        return;
    }
    // This points into the caller's map of masters. The map must outlive the plan, and its lists
    // must not grow while the plan is in use.
    planned.master = master;
    if (master->isImage) {
        findOnImage(planned, *master, *components, request.tagPath, findings);
    } else {
        findOnFolder(planned, *components, request.tagPath, findings);
    }
    // A title that was not found has no entries, so its size comes out as 0.
    planned.bytes = sumBytes(planned.entries);
}

void checkSize(const PlannedTitle& planned, const std::string& tagPath,
               std::vector<Diagnostic>& findings) {
    const std::int64_t real = kilobytes(planned.bytes);
    const std::int64_t listed = planned.title.record.sizeKb.get();
    const std::string what = "its files take " + std::to_string(real) + " kB, the catalogue says " +
                             std::to_string(listed) + " kB";
    // A listed size of zero or less gives no base for a percentage and would divide by zero, so
    // any real size above 0 is reported without one.
    if (listed <= 0) {
        if (real > 0) {
            findings.push_back(titleFinding(tagPath, planned, Severity::Warning, what));
        }
        return;
    }
    // The share is signed and relative to the listed size. With 1000 kB listed, 1300 kB real gives
    // 0.3, told as "30% more" if that is beyond the tolerance, and 700 kB gives -0.3, told as "30%
    // less". A share exactly at the tolerance passes.
    const double share = static_cast<double>(real - listed) / static_cast<double>(listed);
    if (std::abs(share) > SIZE_TOLERANCE) {
        const auto percent = static_cast<long long>(std::lround(std::abs(share) * 100.0));
        findings.push_back(titleFinding(
            tagPath, planned, Severity::Warning,
            what + " (" + std::to_string(percent) + "% " + (share > 0 ? "more" : "less") + ")"));
    }
}

void checkNames(const std::vector<PlannedTitle>& titles, const std::string& tagPath,
                std::vector<Diagnostic>& findings) {
    // Joliet and plain ISO 9660 readers ignore case, so names that differ only in case clash.
    std::map<std::string, const PlannedTitle*> taken;
    for (const PlannedTitle& planned : titles) {
        // A title not found has its error already; its name would be a guess.
        if (!planned.found) {
            continue;
        }
        const std::string key = lowerCase(planned.imageName);
        if (key == lowerCase(LISTING_CP437_NAME) || key == lowerCase(LISTING_UTF8_NAME)) {
            findings.push_back(titleFinding(
                tagPath, planned, Severity::Error,
                "/" + planned.imageName + " in the image is the name of the order listing"));
            continue;
        }
        // The first title keeps the name, and each later one is reported against it: with "Doom",
        // "DOOM" and "doom" the second and third both name the first.
        const auto [at, inserted] = taken.emplace(key, &planned);
        if (!inserted) {
            findings.push_back(titleFinding(tagPath, planned, Severity::Error,
                                            "lands on /" + planned.imageName +
                                                " in the image, as " + at->second->label +
                                                " does"));
        }
    }
}

// Pads to a width in bytes: the order text is code page 437, one byte a character.
std::string padBytesRight(std::string text, std::size_t width) {
    // A longer text is kept whole and pushes the rest of its line to the right; nothing is cut.
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

std::string padBytesLeft(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string titlesWord(std::size_t count) {
    // The singular goes with counts ending in 1 except those ending in 11: 1, 21 and 101 give
    // "naslov", while 0, 2, 11 and 111 give "naslova".
    return count % 10 == 1 && count % 100 != 11 ? "naslov" : "naslova";
}

// One character outside this set makes shellQuote put the whole text in quotes, so a character may
// be added only if the shell never treats it specially.
bool shellSafe(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           std::string_view("/._-+=:,@%").find(ch) != std::string_view::npos;
}

std::string extractionFolder(const fs::path& output) {
    return output.string() + ".extract";
}

}  // namespace

// For the file "CD12.iso" the suffix goes first, then "CD", and "12" remains; the folder "12"
// gives the same number. A folder "12.iso" keeps its suffix and gives none, and neither does
// "cd.iso", where no digits would be left.
std::optional<std::string> masterEntryNumber(std::string_view entryName, bool isFile) {
    std::string_view name = entryName;
    if (isFile) {
        constexpr std::string_view SUFFIX = ".iso";
        if (name.size() <= SUFFIX.size() ||
            !equalIgnoringCase(name.substr(name.size() - SUFFIX.size()), SUFFIX)) {
            return std::nullopt;
        }
        name.remove_suffix(SUFFIX.size());
    }
    if (name.size() > 2 && equalIgnoringCase(name.substr(0, 2), "cd")) {
        name.remove_prefix(2);
    }
    if (!allDigits(name)) {
        return std::nullopt;
    }
    return cdNumberDigits(name);
}

// "C:\GAMES\.\DOOM" gives GAMES and DOOM: the drive, empty components and "." drop out, so a path
// with or without a leading backslash reads the same. Any ".." refuses the path, even in "A\..\B",
// which would stay inside the master.
std::optional<std::vector<std::string>> dosPathComponents(std::string_view dosPath) {
    if (dosPath.size() >= 2 && dosPath[1] == ':' &&
        ((dosPath[0] >= 'A' && dosPath[0] <= 'Z') || (dosPath[0] >= 'a' && dosPath[0] <= 'z'))) {
        dosPath.remove_prefix(2);
    }
    std::vector<std::string> components;
    std::size_t start = 0;
    // The bound is inclusive so that an empty path and one ending in a separator still end
    // cleanly: the last, empty component is read and dropped, and `start` then passes the size.
    while (start <= dosPath.size()) {
        std::size_t end = dosPath.find_first_of("\\/", start);
        if (end == std::string_view::npos) {
            end = dosPath.size();
        }
        std::string component(dosPath.substr(start, end - start));
        // Trailing spaces go before the tests below, so ".. " is refused like ".." and a component
        // of spaces alone counts as empty.
        while (!component.empty() && component.back() == ' ') {
            component.pop_back();
        }
        if (component == "..") {
            return std::nullopt;
        }
        if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    return components;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first, as std::equal reads as many characters from `b` as `a`
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

std::map<std::string, std::vector<Master>> findMasters(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    // This iterator throws when the folder cannot be read; makeImage has checked before that the
    // folder is there.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path() < b.path(); });
    std::map<std::string, std::vector<Master>> masters;
    for (const fs::directory_entry& entry : entries) {
        std::error_code failure;
        const bool isDirectory = entry.is_directory(failure);
        const bool isFile = !isDirectory && entry.is_regular_file(failure);
        if (!isDirectory && !isFile) {
            continue;
        }
        const auto number = masterEntryNumber(entry.path().filename().string(), isFile);
        if (number) {
            // Images are only noted here, not opened; readMaster does that when a title needs one.
            // Entries arrive in path order, so the names in a "more than once" message do too.
            masters[*number].push_back({*number, entry.path(), isFile, nullptr, ""});
        }
    }
    return masters;
}

std::string capacityProblem(const std::string& text) {
    const std::string range =
        "a capacity is whole kilobytes, 1 to " + std::to_string(MAX_IMAGE_CAPACITY_KB);
    if (!allDigits(text)) {
        return "\"" + text + "\" is not a number of kilobytes: " + range;
    }
    // Leading zeros are dropped and the rest is compared as text, so a number of any length is
    // judged without overflow. "000700" becomes "700"; "000" becomes empty and is out of range, as
    // 0 is. For texts of equal length the order of the digits is the order of the numbers.
    const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
    const std::string digits = text.substr(first);
    const std::string largest = std::to_string(MAX_IMAGE_CAPACITY_KB);
    if (digits.empty() || digits.size() > largest.size() ||
        (digits.size() == largest.size() && digits > largest)) {
        return text + " kB is out of range: " + range;
    }
    return "";
}

std::int64_t kilobytes(std::uint64_t bytes) {
    // Rounds up, so any content takes at least 1 kB: 0 gives 0, 1 and 1024 give 1, 1025 gives 2.
    return static_cast<std::int64_t>((bytes + 1023) / 1024);
}

// Goes on after an error, so one run tells everything wrong with the order. The masters are taken
// by non-const reference because images are read into them on the way.
ImagePlan planImage(const OrderReport& report, const PlanRequest& request,
                    std::map<std::string, std::vector<Master>>& masters) {
    ImagePlan plan;
    plan.capacityKb = request.capacityKb;
    // The tag file's name without its folder and last extension: "orders/ana.tag" gives "ana".
    plan.volumeId = fs::path(request.tagPath).stem().string();
    if (plan.volumeId.empty()) {
        plan.volumeId = "NARUDZBA";
    }
    std::vector<Diagnostic>& findings = plan.diagnostics;
    if (!report.valid) {
        findings.push_back({Severity::Error, request.tagPath, 0, 0, "",
                            "the telephone checksum does not match: the file is not valid"});
    }
    // A mark the catalogue no longer answers is a title the disc would lack: as in
    // katalog order, that refuses the order rather than burning a disc without it.
    DiagnosticList unanswered = unansweredMarks(report, request.tagPath);
    std::move(unanswered.shown().begin(), unanswered.shown().end(), std::back_inserter(findings));
    if (report.titles.empty()) {
        findings.push_back({Severity::Error, request.tagPath, 0, 0, "", "the order has no titles"});
    }
    for (const OrderedTitle& title : report.titles) {
        PlannedTitle planned;
        planned.title = title;
        planned.label = titleLabel(title);
        findTitle(planned, request, masters, findings);
        if (planned.found) {
            checkSize(planned, request.tagPath, findings);
            plan.totalBytes += planned.bytes;
        }
        // Titles that were not found are kept in the plan as well, so its list matches the
        // report's title for title; they add nothing to the total.
        plan.titles.push_back(std::move(planned));
    }
    checkNames(plan.titles, request.tagPath, findings);
    // The bytes are summed first and rounded once, so the total can be below the sum of the
    // rounded titles: two titles of 1 byte show 1 kB each and 1 kB together. The two listings are
    // not counted in it.
    const std::int64_t totalKb = kilobytes(plan.totalBytes);
    if (!order::fitsWithin(totalKb, plan.capacityKb)) {
        // With a capacity of 700000 kB, a total of 700012 is told as 12 kB more, and one of 700000
        // as exactly the capacity, with the rule that an order must stay below it.
        const std::int64_t over = totalKb - plan.capacityKb;
        findings.push_back(
            {Severity::Error, request.tagPath, 0, 0, "",
             "the titles take " + std::to_string(totalKb) + " kB, " +
                 (over == 0 ? std::string("exactly") : std::to_string(over) + " kB more than") +
                 " the capacity of " + std::to_string(plan.capacityKb) + " kB" +
                 (over == 0 ? ": an order must stay below it" : "")});
    }
    // The listings come last because they show the volume name, the titles' sizes and the total.
    // The UTF-8 one is converted after its columns were padded, since padding counts bytes and a
    // converted character can take several.
    plan.listingCp437 = orderListing(report, plan, "\r\n");
    plan.listingUtf8 = utf8OfText(orderListing(report, plan, "\n"));
    return plan;
}

std::string orderListing(const OrderReport& report, const ImagePlan& plan,
                         std::string_view newline) {
    const std::string nl(newline);
    std::string text = "Narudzba: " + plan.volumeId + nl;
    text += "Kupac: " + report.block.customerName.str() + nl + nl;
    text += padBytesRight("Kategorija", 20) + padBytesRight("Naslov", 42) +
            padBytesLeft("Velicina", 11) + "  CD" + nl;
    for (const PlannedTitle& planned : plan.titles) {
        text += padBytesRight(categoryName(planned.title.category), 20) +
                padBytesRight(planned.title.record.name.str(), 42) +
                padBytesLeft(std::to_string(kilobytes(planned.bytes)) + " kB", 11) + "  " +
                planned.title.record.cdNumber.str() + nl;
    }
    text += nl + "Ukupno: " + std::to_string(plan.titles.size()) + " " +
            titlesWord(plan.titles.size()) + ", " + std::to_string(kilobytes(plan.totalBytes)) +
            " kB" + nl;
    return text;
}

// makeImage calls this only for a plan without errors, so each title has been found and has a
// source to show.
std::string formatPlan(const ImagePlan& plan, const fs::path& output) {
    std::string text = "Image " + output.string() + ", volume " + plan.volumeId + ", " +
                       counted(plan.titles.size(), "title") + ":\n";
    for (const PlannedTitle& planned : plan.titles) {
        text += "  " + planned.sourceText + " -> /" + planned.imageName + "  " +
                std::to_string(kilobytes(planned.bytes)) + " kB\n";
    }
    text += "  (the order, code page 437) -> /" + std::string(LISTING_CP437_NAME) + "  " +
            std::to_string(kilobytes(plan.listingCp437.size())) + " kB\n";
    text += "  (the order, UTF-8) -> /" + std::string(LISTING_UTF8_NAME) + "  " +
            std::to_string(kilobytes(plan.listingUtf8.size())) + " kB\n";
    const std::int64_t totalKb = kilobytes(plan.totalBytes);
    text += "Total: " + std::to_string(totalKb) + " kB of " + std::to_string(plan.capacityKb) +
            " kB (" + std::to_string(plan.capacityKb - totalKb) + " kB free)\n";
    text += "The same tree with xorriso (the order listing left out):\n";
    return text + xorrisoCommands(plan, output);
}

// Returns the extraction commands, one line for each title from an image, followed by the one
// command that builds the disc. That order matters, because the last command reads the folders the
// earlier ones make.
std::string xorrisoCommands(const ImagePlan& plan, const fs::path& output) {
    std::string extract;
    std::string graft = "xorriso -as mkisofs -R -J -V " + shellQuote(plan.volumeId) + " -o " +
                        shellQuote(output.string()) + " -graft-points";
    for (const PlannedTitle& planned : plan.titles) {
        std::string source = planned.localDirectory.string();
        std::error_code failure;
        if (fs::is_symlink(planned.localDirectory, failure)) {
            // mkisofs would put the link itself in the image; the title is what it names.
            const fs::path target = fs::canonical(planned.localDirectory, failure);
            // Where the link cannot be resolved, the path stays as it was found.
            if (!failure) {
                source = target.string();
            }
        }
        if (planned.importedDirectory) {
            // mkisofs reads only local files: a title inside an image is extracted first.
            source = extractionFolder(output) + "/" + planned.imageName;
            const std::string inside =
                planned.sourceText.substr(planned.master->path.string().size() + 1);
            extract += "xorriso -osirrox on -indev " + shellQuote(planned.master->path.string()) +
                       " -extract " + shellQuote(inside) + " " + shellQuote(source) + "\n";
        }
        // The escaping is done inside the quoting because the shell takes its quotes off before
        // mkisofs splits the text at "=". A directory "A=B" becomes "/A\=B=" and its source, with
        // single quotes around the whole.
        graft += " " + shellQuote(graftEscape("/" + planned.imageName) + "=" + graftEscape(source));
    }
    return extract + graft + "\n";
}

std::string shellQuote(std::string_view text) {
    // An empty text needs quotes as well, or the argument would vanish from the command.
    if (!text.empty() && std::all_of(text.begin(), text.end(), shellSafe)) {
        return std::string(text);
    }
    std::string quoted = "'";
    for (const char ch : text) {
        // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped
        // quote is put in and the quoting opened again: it's becomes 'it'\''s'.
        quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    }
    return quoted + "'";
}

std::string graftEscape(std::string_view path) {
    std::string escaped;
    for (const char ch : path) {
        // The backslash is escaped along with "=", so one that belongs to a name is not read as
        // the start of an escape.
        if (ch == '=' || ch == '\\') {
            escaped += '\\';
        }
        escaped += ch;
    }
    return escaped;
}

}  // namespace katalog
