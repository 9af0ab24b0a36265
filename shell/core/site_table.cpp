/*
 * Looks up and decompresses files held in arrays that the table only points into, so those arrays
 * must outlive the table and each SiteFile it hands out. find hashes a path to one slot and
 * returns the entry there, whose decode or decodeInto unpacks it. verify runs the same lookup for
 * every entry; at and find do not check offsets themselves.
 */
#include "site_table.h"

#include <brotli/decode.h>

#include <stdexcept>

#include "site_hash.h"

namespace orvex::shell {

bool brotliDecodeInto(std::string_view compressed, char* out, std::size_t outSize) {
    std::size_t decoded = outSize;
    const auto result = BrotliDecoderDecompress(
        compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()), &decoded,
        reinterpret_cast<std::uint8_t*>(out));
    // A shorter result would leave the end of the buffer unwritten, so the size must match
    // exactly.
    return result == BROTLI_DECODER_RESULT_SUCCESS && decoded == outSize;
}

bool SiteFile::decodeInto(char* out) const { return brotliDecodeInto(compressed(), out, rawSize_); }

std::optional<std::string> SiteFile::decode() const {
    std::string out(rawSize_, '\0');
    if (!decodeInto(out.data())) return std::nullopt;
    return out;
}

SiteFile SiteTable::at(std::size_t index) const {
    const SiteEntry& e = d_.entries[index];
    return SiteFile(std::string_view(d_.paths + e.pathOffset, e.pathLength), d_.blob + e.dataOffset,
                    e.dataLength, e.rawLength);
}

std::optional<SiteFile> SiteTable::find(std::string_view path) const {
    // Comes before perfectHashSlot, which would divide by zero if an empty table had no buckets or
    // slots.
    if (d_.entryCount == 0) return std::nullopt;
    const auto slot =
        perfectHashSlot(siteKeyHash(path), d_.displacements, d_.bucketCount, d_.slotCount);
    const std::uint32_t index = d_.slotTable[slot];
    if (index == kEmptySlot) return std::nullopt;
    const SiteEntry& e = d_.entries[index];
    // A path that is not a key can still land on a filled slot; without this comparison it would
    // get another entry's file.
    if (std::string_view(d_.paths + e.pathOffset, e.pathLength) != path) return std::nullopt;
    return at(index);
}

void SiteTable::verify() const {
    for (std::size_t i = 0; i < d_.entryCount; ++i) {
        const SiteEntry& e = d_.entries[i];
        // pathOffset is widened first, because a sum of two 32-bit values could wrap and pass the
        // check.
        if (std::uint64_t(e.pathOffset) + e.pathLength > d_.pathsSize ||
            e.dataOffset + e.dataLength > d_.blobSize) {
            throw std::runtime_error("site table: entry " + std::to_string(i) + " out of range");
        }
        // Must follow the range check, because hashing the path reads its bytes.
        const SiteFile file = at(i);
        const auto found = find(file.path());
        if (!found || found->compressed().data() != file.compressed().data()) {
            throw std::runtime_error("site table: key does not find its entry: " +
                                     std::string(file.path()));
        }
    }
}

}  // namespace orvex::shell
