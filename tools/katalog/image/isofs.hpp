// The tool's only contact with libisofs: the library's set-up, ISO images read through its
// import (a master CD kept as a file, or an image just written), and a new image assembled
// from local files, files of imported images and texts, then handed out as a byte stream.
// Owns every libisofs handle; knows nothing of orders or catalogues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace katalog::isofs {

// A failed libisofs call: what was attempted, the library's reason, and what it queued.
class IsoError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// iso_init and iso_finish; one lives while any other object of this file does.
class Library {
  public:
    Library();
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

// A node of an image tree, owned by the image it came from; valid while that image lives.
struct Node {
    void* handle = nullptr;
};

enum class NodeKind { Directory, File, Other };

struct NodeInfo {
    std::string name;
    NodeKind kind = NodeKind::Other;
    std::uint64_t size = 0;  // bytes of a file, 0 for anything else
    Node node;
};

// An ISO image file as libisofs imports it: Rock Ridge names where the image has them.
class ImportedImage {
  public:
    explicit ImportedImage(const std::filesystem::path& path);
    ~ImportedImage();
    ImportedImage(const ImportedImage&) = delete;
    ImportedImage& operator=(const ImportedImage&) = delete;

    [[nodiscard]] Node root() const;
    [[nodiscard]] std::vector<NodeInfo> children(Node directory) const;
    // The node at a '/'-separated path from the root, names matched exactly.
    [[nodiscard]] std::optional<NodeInfo> find(const std::string& path) const;
    [[nodiscard]] std::string volumeId() const;
    // What libisofs could not read while it imported the image (a file or directory it
    // left out, a record it could not make sense of): the image is not whole.
    [[nodiscard]] const std::vector<std::string>& problems() const { return problems_; }
    // Where a file's data end in the image it came from, in bytes from the image's start:
    // beyond the image's size they were cut off.
    [[nodiscard]] static std::uint64_t dataEnd(Node file);

  private:
    std::vector<std::string> problems_;
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

// The content of a file node, read from the start.
class FileContent {
  public:
    explicit FileContent(Node file);
    ~FileContent();
    FileContent(const FileContent&) = delete;
    FileContent& operator=(const FileContent&) = delete;
    // Bytes read into `buffer`, 0 at the end.
    std::size_t read(char* buffer, std::size_t size);

  private:
    void* stream_;
};

// The image stream while libisofs's writer thread produces it.
class ImageStream {
  public:
    ~ImageStream();
    ImageStream(const ImageStream&) = delete;
    ImageStream& operator=(const ImageStream&) = delete;
    [[nodiscard]] std::uint64_t size() const;
    // Fills `buffer` (a multiple of 2048 bytes) and returns the bytes put in it; fewer than
    // asked only at the end. Throws when the writer thread failed.
    std::size_t read(unsigned char* buffer, std::size_t size);
    // Stops the writer thread; nothing more can be read.
    void cancel();
    // What went wrong while the image was made, though the stream went on: a source file
    // that could not be read is written as zeros, so any of these spoils the image.
    [[nodiscard]] static std::vector<std::string> problems();

  private:
    friend class NewImage;
    explicit ImageStream(void* source);
    void* source_;
    bool cancelled_ = false;
};

// An image being assembled: ISO 9660 with Rock Ridge and Joliet, MD5 of the session and of
// every file recorded in it. Folders deeper than ISO 9660's eight levels stay where they
// are in every tree, as xorriso writes them.
class NewImage {
  public:
    explicit NewImage(const std::string& volumeId);
    ~NewImage();
    NewImage(const NewImage&) = delete;
    NewImage& operator=(const NewImage&) = delete;

    [[nodiscard]] Node root() const;
    // The attributes (permissions, owner, times) come from `local` or `imported` when
    // given; a link at `local` is followed, so the directory is a directory whatever the
    // path stands for.
    Node addDirectory(Node parent, const std::string& name,
                      const std::optional<std::filesystem::path>& local,
                      std::optional<Node> imported);
    void addLocalFile(Node parent, const std::string& name, const std::filesystem::path& path);
    // A file of the master image at `master`, read from its own place in that file.
    void addImportedFile(Node parent, const std::string& name, const std::filesystem::path& master,
                         Node source);
    void addText(Node parent, const std::string& name, const std::string& bytes);
    // The writer thread starts at once; signals stay with the calling thread.
    std::unique_ptr<ImageStream> startWriting();

  private:
    void* image_;
};

}  // namespace katalog::isofs
