#pragma once
// The embedded site: every file of the built web client, Brotli-compressed into the program at
// build time, looked up by its exact site path ("/cabinet/index.html").

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::shell {

struct SiteEntry {
    std::uint32_t pathOffset;
    std::uint32_t pathLength;
    std::uint64_t dataOffset;
    std::uint32_t dataLength;  // compressed
    std::uint32_t rawLength;   // decompressed
};

// The generated source fills one of these with pointers into its constant arrays.
struct SiteTableData {
    const char* paths;
    std::uint64_t pathsSize;
    const char* blob;
    std::uint64_t blobSize;
    const SiteEntry* entries;
    std::uint32_t entryCount;
    const std::uint32_t* displacements;
    std::uint32_t bucketCount;
    const std::uint32_t* slotTable;
    std::uint32_t slotCount;
};

class SiteFile {
public:
    SiteFile(std::string_view path, const char* compressed, std::size_t compressedSize,
             std::size_t rawSize)
        : path_(path),
          compressed_(compressed),
          compressedSize_(compressedSize),
          rawSize_(rawSize) {}

    std::string_view path() const { return path_; }
    std::string_view compressed() const { return {compressed_, compressedSize_}; }
    std::size_t size() const { return rawSize_; }

    // Decompresses into out[0, size()); false when the stored bytes are damaged.
    bool decodeInto(char* out) const;
    // Decompressed bytes, or nullopt when the stored bytes are damaged.
    std::optional<std::string> decode() const;

private:
    std::string_view path_;
    const char* compressed_;
    std::size_t compressedSize_;
    std::size_t rawSize_;
};

class SiteTable {
public:
    explicit SiteTable(const SiteTableData& data) : d_(data) {}

    std::size_t size() const { return d_.entryCount; }
    // Constant-time lookup by exact key.
    std::optional<SiteFile> find(std::string_view path) const;
    // Entries in key order, for checks and benchmarks.
    SiteFile at(std::size_t index) const;

    // Every key finds its own entry and every entry's bytes lie inside the blob's claimed range.
    // Throws std::runtime_error naming the first fault.
    void verify() const;

private:
    SiteTableData d_;
};

// Brotli one-shot decoding into a buffer of the known decompressed size.
bool brotliDecodeInto(std::string_view compressed, char* out, std::size_t outSize);

}  // namespace orvex::shell
