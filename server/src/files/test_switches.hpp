#pragma once
// The test surface's switches for stored-file downloads (per key or for all) and the download
// counters the end-to-end flows read. Without --test-control nothing here is consulted.
#include <cstdint>
#include <optional>
#include <string>

#include "http/router.hpp"

namespace orvex::files {

struct DownloadSwitches {
    bool ranges_off = false;     // a range request gets the whole file (200)
    bool drop_ranges = false;    // a range request: the connection closes before any answer
    bool segmented_off = false;  // range answers without "X-Orvex-Segmented"
    std::int64_t slow_ms = 0;    // pause between body chunks
    std::int64_t slow_chunk = 65536;
    std::optional<std::int64_t> cut_at;  // the body stops after this many bytes
};

// The switches for one key: its own when set, else those for all keys.
DownloadSwitches download_switches(const std::string& key);

// Counts one download of `key` as started; the returned id (for http::kWrittenHeader) ends it.
// Ends it at once when destroyed without `release` (an error answer).
class DownloadCount {
public:
    explicit DownloadCount(const std::string& key);
    ~DownloadCount();
    DownloadCount(const DownloadCount&) = delete;
    DownloadCount& operator=(const DownloadCount&) = delete;
    std::string release();

private:
    std::string key_;
    bool open_ = true;
};

bool download_test_surface();
void register_download_test_routes(http::Router& r);

}  // namespace orvex::files
