#include "katalog/image/isofs.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/file_system.hpp"

#define LIBISOFS_WITHOUT_LIBBURN 1
#include <libisofs.h>

namespace katalog::isofs {

namespace {

// Messages of this severity and above wait in libisofs's queue until a failure collects
// them; nothing is printed by the library itself.
char QUEUE_SEVERITY[] = "SORRY";
char PRINT_SEVERITY[] = "NEVER";
char PRINT_ID[] = "katalog";
char LOCAL_CHARSET[] = "UTF-8";
char ALL_SEVERITIES[] = "ALL";
char SPOILING_SEVERITY[] = "SORRY";
char NO_SEVERITY[] = "NEVER";
constexpr std::uint64_t ISO_BLOCK_BYTES = 2048;

std::string queuedMessages() {
    std::string text;
    char message[ISO_MSGS_MESSAGE_LEN];
    char severity[80];
    int code = 0;
    int imageId = 0;
    while (iso_obtain_msgs(ALL_SEVERITIES, &code, &imageId, message, severity) == 1) {
        if (!text.empty()) {
            text += "; ";
        }
        text += message;
    }
    return text;
}

std::vector<std::string> obtainMessages(char* minimumSeverity) {
    std::vector<std::string> found;
    char message[ISO_MSGS_MESSAGE_LEN];
    char severity[80];
    int code = 0;
    int imageId = 0;
    while (iso_obtain_msgs(minimumSeverity, &code, &imageId, message, severity) == 1) {
        found.emplace_back(message);
    }
    return found;
}

void discardQueuedMessages() {
    char message[ISO_MSGS_MESSAGE_LEN];
    char severity[80];
    int code = 0;
    int imageId = 0;
    iso_obtain_msgs(NO_SEVERITY, &code, &imageId, message, severity);
}

[[noreturn]] void fail(const std::string& what, int code) {
    std::string text = what + ": " + iso_error_to_msg(code);
    const std::string queued = queuedMessages();
    if (!queued.empty()) {
        text += " (" + queued + ")";
    }
    throw IsoError(text);
}

void check(int result, const std::string& what) {
    if (result < 0) {
        fail(what, result);
    }
}

IsoNode* nodeOf(Node node) {
    return static_cast<IsoNode*>(node.handle);
}

IsoDir* dirOf(Node node) {
    return reinterpret_cast<IsoDir*>(nodeOf(node));
}

// The stream becomes the new file's; where the file cannot be added, it is let go.
IsoFile* addStreamAsFile(IsoImage* image, Node parent, const std::string& name, IsoStream* stream) {
    IsoFile* file = nullptr;
    const int result = iso_image_add_new_file(image, dirOf(parent), name.c_str(), stream, &file);
    if (result < 0) {
        iso_stream_unref(stream);
        fail("cannot add the file " + name, result);
    }
    return file;
}

IsoFile* addMemoryFile(IsoImage* image, Node parent, const std::string& name,
                       const std::string& bytes) {
    // The memory stream frees its buffer with free().
    auto* buffer = static_cast<unsigned char*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (buffer == nullptr) {
        throw IsoError("out of memory for " + name);
    }
    std::copy_n(bytes.data(), bytes.size(), buffer);
    IsoStream* stream = nullptr;
    // The stream owns the buffer from here on, which the analyzer cannot see.
    // NOLINTBEGIN(clang-analyzer-unix.Malloc)
    const int made = iso_memory_stream_new(buffer, bytes.size(), &stream);
    if (made < 0) {
        std::free(buffer);
        fail("cannot hold the text " + name, made);
    }
    return addStreamAsFile(image, parent, name, stream);
    // NOLINTEND(clang-analyzer-unix.Malloc)
}

// Where a file of a loaded image starts, in bytes from the image's start, when its parts
// (a file past 4 GiB has several) follow one another without a gap.
std::optional<std::uint64_t> contiguousStart(IsoFile* file) {
    int count = 0;
    struct iso_file_section* sections = nullptr;
    if (iso_file_get_old_image_sections(file, &count, &sections, 0) != 1 || count < 1) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> start =
        static_cast<std::uint64_t>(sections[0].block) * ISO_BLOCK_BYTES;
    std::uint64_t next = *start;
    for (int i = 0; i < count; ++i) {
        if (static_cast<std::uint64_t>(sections[i].block) * ISO_BLOCK_BYTES != next) {
            start.reset();
            break;
        }
        next += sections[i].size;
    }
    std::free(sections);  // NOLINT(cppcoreguidelines-no-malloc): libisofs allocated it
    return start;
}

void copyAttributes(IsoNode* from, IsoNode* to) {
    iso_node_set_permissions(to, iso_node_get_permissions(from));
    iso_node_set_mtime(to, iso_node_get_mtime(from));
    iso_node_set_atime(to, iso_node_get_atime(from));
    iso_node_set_ctime(to, iso_node_get_ctime(from));
}

NodeInfo describe(IsoNode* node) {
    NodeInfo info;
    info.name = iso_node_get_name(node);
    info.node = Node{node};
    switch (iso_node_get_type(node)) {
        case LIBISO_DIR:
            info.kind = NodeKind::Directory;
            break;
        case LIBISO_FILE:
            info.kind = NodeKind::File;
            info.size =
                static_cast<std::uint64_t>(iso_file_get_size(reinterpret_cast<IsoFile*>(node)));
            break;
        default:
            info.kind = NodeKind::Other;
            break;
    }
    return info;
}

// libisofs opens the image by its name and waits there on a FIFO or a device; it is
// looked at first without waiting.
void refuseUnlessRegular(const std::filesystem::path& path, const std::string& what) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw IsoError(what + ": " + std::strerror(errno));
    }
    struct stat status {};
    const bool known = ::fstat(fd, &status) == 0;
    ::close(fd);
    if (known && !S_ISREG(status.st_mode)) {
        throw IsoError(what + ": it is " + runtime::kindOfFile(status.st_mode) +
                       ", not a regular file");
    }
}

burn_source* sourceOf(void* source) {
    return static_cast<burn_source*>(source);
}

}  // namespace

Library::Library() {
    check(iso_init(), "libisofs cannot start");
    iso_set_msgs_severities(QUEUE_SEVERITY, PRINT_SEVERITY, PRINT_ID);
    // Names on disk and in the images are UTF-8 whatever the process's locale says.
    iso_set_local_charset(LOCAL_CHARSET, 0);
}

Library::~Library() {
    iso_finish();
}

struct ImportedImage::Handles {
    IsoImage* image = nullptr;
    ~Handles() {
        if (image != nullptr) {
            iso_image_unref(image);
        }
    }
};

ImportedImage::ImportedImage(const std::filesystem::path& path)
    : handles_(std::make_unique<Handles>()) {
    const std::string what = "cannot read " + path.string() + " as an ISO image";
    refuseUnlessRegular(path, what);
    IsoDataSource* source = nullptr;
    check(iso_data_source_new_from_file(path.c_str(), &source), what);
    IsoReadOpts* options = nullptr;
    int result = iso_read_opts_new(&options, 0);
    if (result >= 0) {
        result = iso_image_new("master", &handles_->image);
    }
    if (result >= 0) {
        discardQueuedMessages();
        result = iso_image_import(handles_->image, source, options, nullptr);
        // The import goes on past a file or directory it cannot read, leaving it out.
        problems_ = obtainMessages(SPOILING_SEVERITY);
    }
    if (options != nullptr) {
        iso_read_opts_free(options);
    }
    iso_data_source_unref(source);
    check(result, what);
}

ImportedImage::~ImportedImage() = default;

Node ImportedImage::root() const {
    return Node{iso_image_get_root(handles_->image)};
}

std::vector<NodeInfo> ImportedImage::children(Node directory) const {
    std::vector<NodeInfo> found;
    IsoDirIter* iterator = nullptr;
    check(iso_dir_get_children(dirOf(directory), &iterator), "cannot list a directory");
    IsoNode* child = nullptr;
    while (iso_dir_iter_next(iterator, &child) == 1) {
        found.push_back(describe(child));
    }
    iso_dir_iter_free(iterator);
    return found;
}

std::optional<NodeInfo> ImportedImage::find(const std::string& path) const {
    IsoNode* node = nullptr;
    if (iso_image_path_to_node(handles_->image, path.c_str(), &node) != 1 || node == nullptr) {
        return std::nullopt;
    }
    return describe(node);
}

std::uint64_t ImportedImage::dataEnd(Node file) {
    int count = 0;
    struct iso_file_section* sections = nullptr;
    std::uint64_t end = 0;
    if (iso_file_get_old_image_sections(reinterpret_cast<IsoFile*>(nodeOf(file)), &count, &sections,
                                        0) == 1) {
        for (int i = 0; i < count; ++i) {
            end = std::max(end, static_cast<std::uint64_t>(sections[i].block) * ISO_BLOCK_BYTES +
                                    sections[i].size);
        }
        std::free(sections);  // NOLINT(cppcoreguidelines-no-malloc): libisofs allocated it
    }
    return end;
}

std::string ImportedImage::volumeId() const {
    const char* id = iso_image_get_volume_id(handles_->image);
    return id == nullptr ? "" : id;
}

FileContent::FileContent(Node file)
    : stream_(iso_file_get_stream(reinterpret_cast<IsoFile*>(nodeOf(file)))) {
    auto* stream = static_cast<IsoStream*>(stream_);
    iso_stream_ref(stream);
    const int result = iso_stream_open(stream);
    if (result < 0) {
        iso_stream_unref(stream);
        fail("cannot open a file of the image", result);
    }
}

FileContent::~FileContent() {
    auto* stream = static_cast<IsoStream*>(stream_);
    iso_stream_close(stream);
    iso_stream_unref(stream);
}

std::size_t FileContent::read(char* buffer, std::size_t size) {
    const int result = iso_stream_read(static_cast<IsoStream*>(stream_), buffer, size);
    check(result, "cannot read a file of the image");
    return static_cast<std::size_t>(result);
}

ImageStream::ImageStream(void* source) : source_(source) {}

ImageStream::~ImageStream() {
    burn_source* source = sourceOf(source_);
    if (!cancelled_) {
        // An unfinished writer thread must stop before its data go.
        source->cancel(source);
    }
    source->free_data(source);
    std::free(source);  // NOLINT(cppcoreguidelines-no-malloc): libisofs allocated it
}

std::uint64_t ImageStream::size() const {
    burn_source* source = sourceOf(source_);
    return static_cast<std::uint64_t>(source->get_size(source));
}

std::size_t ImageStream::read(unsigned char* buffer, std::size_t size) {
    burn_source* source = sourceOf(source_);
    const int result = source->read_xt(source, buffer, static_cast<int>(size));
    if (result < 0) {
        fail("the image could not be made", ISO_WRITE_ERROR);
    }
    return static_cast<std::size_t>(result);
}

std::vector<std::string> ImageStream::problems() {
    return obtainMessages(SPOILING_SEVERITY);
}

void ImageStream::cancel() {
    burn_source* source = sourceOf(source_);
    source->cancel(source);
    cancelled_ = true;
}

NewImage::NewImage(const std::string& volumeId) : image_(nullptr) {
    IsoImage* image = nullptr;
    check(iso_image_new(volumeId.c_str(), &image), "cannot start an image");
    image_ = image;
    iso_image_set_volume_id(image, volumeId.c_str());
    iso_image_set_application_id(image, const_cast<char*>("katalog"));
}

NewImage::~NewImage() {
    iso_image_unref(static_cast<IsoImage*>(image_));
}

Node NewImage::root() const {
    return Node{iso_image_get_root(static_cast<IsoImage*>(image_))};
}

Node NewImage::addDirectory(Node parent, const std::string& name,
                            const std::optional<std::filesystem::path>& local,
                            std::optional<Node> imported) {
    auto* image = static_cast<IsoImage*>(image_);
    const std::string what = "cannot add the directory " + name;
    // Taken by the path's stat, not libisofs's lstat: a title's directory may be a link.
    struct stat localStatus {};
    if (local && ::stat(local->c_str(), &localStatus) != 0) {
        throw IsoError(what + ": " + local->string() + ": " + std::strerror(errno));
    }
    IsoDir* directory = nullptr;
    check(iso_image_add_new_dir(image, dirOf(parent), name.c_str(), &directory), what);
    auto* node = reinterpret_cast<IsoNode*>(directory);
    if (local) {
        iso_node_set_permissions(node, localStatus.st_mode & 07777);
        iso_node_set_uid(node, localStatus.st_uid);
        iso_node_set_gid(node, localStatus.st_gid);
        iso_node_set_mtime(node, localStatus.st_mtime);
        iso_node_set_atime(node, localStatus.st_atime);
        iso_node_set_ctime(node, localStatus.st_ctime);
    } else if (imported) {
        copyAttributes(nodeOf(*imported), node);
    } else {
        iso_node_set_permissions(node, 0555);
    }
    return Node{node};
}

void NewImage::addLocalFile(Node parent, const std::string& name,
                            const std::filesystem::path& path) {
    // libisofs opens the file by its name when it writes it, and would wait there on a FIFO
    // put in the file's place since it was planned.
    refuseUnlessRegular(path, "cannot add the file " + path.string());
    // libisofs takes local paths only in their absolute form.
    const std::string absolute = std::filesystem::absolute(path).string();
    check(iso_tree_add_new_node(static_cast<IsoImage*>(image_), dirOf(parent), name.c_str(),
                                absolute.c_str(), nullptr),
          "cannot add the file " + path.string());
}

void NewImage::addImportedFile(Node parent, const std::string& name,
                               const std::filesystem::path& master, Node source) {
    auto* sourceFile = reinterpret_cast<IsoFile*>(nodeOf(source));
    auto* image = static_cast<IsoImage*>(image_);
    const std::string what = "cannot take the file " + name + " from its master";
    const off_t size = iso_file_get_size(sourceFile);
    IsoNode* node = nullptr;
    if (size == 0) {
        node = reinterpret_cast<IsoNode*>(addMemoryFile(image, parent, name, ""));
    } else {
        // The file's bytes are read as a stretch of the master file at the file's place
        // there. The master's own stream will not do: libisofs takes two files of loaded
        // images for one file when they sit on the same blocks with the same size, whichever
        // image each came from, and writes the first one's bytes for both.
        const std::optional<std::uint64_t> offset = contiguousStart(sourceFile);
        if (!offset) {
            throw IsoError(what + ": its parts are not one stretch of the master");
        }
        const std::string absolute = std::filesystem::absolute(master).string();
        check(iso_tree_add_new_cut_out_node(image, dirOf(parent), name.c_str(), absolute.c_str(),
                                            static_cast<off_t>(*offset), size, &node),
              what);
    }
    copyAttributes(nodeOf(source), node);
    iso_node_set_uid(node, iso_node_get_uid(nodeOf(source)));
    iso_node_set_gid(node, iso_node_get_gid(nodeOf(source)));
}

void NewImage::addText(Node parent, const std::string& name, const std::string& bytes) {
    IsoFile* file = addMemoryFile(static_cast<IsoImage*>(image_), parent, name, bytes);
    auto* node = reinterpret_cast<IsoNode*>(file);
    iso_node_set_permissions(node, 0444);
    const std::time_t now = std::time(nullptr);
    iso_node_set_mtime(node, now);
    iso_node_set_atime(node, now);
    iso_node_set_ctime(node, now);
}

std::unique_ptr<ImageStream> NewImage::startWriting() {
    IsoWriteOpts* options = nullptr;
    check(iso_write_opts_new(&options, 0), "cannot set up the image");
    iso_write_opts_set_rockridge(options, 1);
    iso_write_opts_set_joliet(options, 1);
    iso_write_opts_set_joliet_long_names(options, 1);
    // Joliet names without ";1", as genisoimage and xorriso write them; the plain ISO 9660
    // names keep it, which DOS expects.
    iso_write_opts_set_omit_version_numbers(options, 2);
    // The MD5s are found through AAIP attributes, so readers such as xorriso -check_md5
    // need them written.
    iso_write_opts_set_aaip(options, 1);
    iso_write_opts_set_record_md5(options, 1, 1);
    // A folder below ISO 9660's eighth level stays in its place, as xorriso keeps it:
    // relocated to the root, as libisofs does by default, it is a stray directory there
    // for libarchive and isoinfo -R.
    iso_write_opts_set_allow_deep_paths(options, 1);
    // Rock Ridge without file serial numbers, as genisoimage writes it: a file taken from a
    // master image keeps the number it had there, which a file of another source may
    // have too, and libarchive extracts two files of one number as one file twice.
    iso_write_opts_set_rrip_version_1_10(options, 1);

    // The writer thread inherits this mask: Ctrl+C and the other stops reach only the
    // caller, which decides what becomes of the half-written image.
    // Whatever the planning left in the queue is not this image's.
    discardQueuedMessages();

    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    burn_source* source = nullptr;
    const int result =
        iso_image_create_burn_source(static_cast<IsoImage*>(image_), options, &source);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    iso_write_opts_free(options);
    check(result, "cannot start writing the image");
    return std::unique_ptr<ImageStream>(new ImageStream(source));
}

}  // namespace katalog::isofs
