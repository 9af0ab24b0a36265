// POST /__test/files sets download switches; /__test/files/counters reads and resets counters.
#include "files/test_switches.hpp"

#include <map>
#include <mutex>

#include "http/body.hpp"
#include "http/response.hpp"

namespace orvex::files {

namespace json = boost::json;
using namespace orvex::http;

namespace {

// Numbers for one key or, under "", for all downloads. Two downloads started and one ended give
// total 2, in_flight 1, peak 2.
struct Counters {
    std::int64_t total = 0, in_flight = 0, peak = 0;
};

// Guards the flag and both maps below, which handlers on several io threads may reach at once. It
// is not recursive, so code that holds it must not call change() or the lookups that lock it.
std::mutex g_mutex;
bool g_enabled = false;
std::map<std::string, DownloadSwitches> g_switches;  // "" is for all keys
std::map<std::string, Counters> g_counters;          // "" counts every key

// The last argument turns trimming off, so spaces in a key stay part of it and it is matched as
// sent.
const TextField kKey{"key", 200, "Укажите ключ файла.", "Слишком длинный текст.", false};
const ChoiceField kRanges{"ranges", {"on", "off", "drop"}};
const BoolField kSegmented{"segmented"};
const IntegerField kSlowMs{"slowMs", 0, 60000};
const IntegerField kSlowChunk{"slowChunk", 1, 16 << 20};
const IntegerField kCutAt{"cutAt", 0};
const BoolField kReset{"reset"};

json::object counters_json(const Counters& c) {
    return {{"total", c.total}, {"inFlight", c.in_flight}, {"peak", c.peak}};
}

// Moves the "" entry and the key's own entry together under one lock, so a reader never sees one
// without the other. A delta of -1 leaves total alone and cannot raise the peak.
void change(const std::string& key, int delta) {
    std::lock_guard lock(g_mutex);
    for (const auto& k : {std::string(), key}) {
        auto& c = g_counters[k];
        if (delta > 0) ++c.total;
        c.in_flight += delta;
        c.peak = std::max(c.peak, c.in_flight);
        // With an empty key both loop items name the same entry; stopping here keeps the download
        // from being counted twice.
        if (key.empty()) break;
    }
}

}  // namespace

bool download_test_surface() {
    std::lock_guard lock(g_mutex);
    return g_enabled;
}

// A key's own entry replaces the general one as a whole; the two are not merged. If "" has slow_ms
// 500 and key "a" only has ranges off, "a" gets slow_ms 0.
DownloadSwitches download_switches(const std::string& key) {
    std::lock_guard lock(g_mutex);
    if (auto it = g_switches.find(key); it != g_switches.end()) return it->second;
    if (auto it = g_switches.find(""); it != g_switches.end()) return it->second;
    return {};
}

DownloadCount::DownloadCount(const std::string& key) : key_(key) { change(key_, +1); }

DownloadCount::~DownloadCount() {
    if (open_) change(key_, -1);
}

std::string DownloadCount::release() {
    // From here the callback does the decrement, so the destructor must not do it again.
    open_ = false;
    // The callback holds its own copy of the key because it can run after this object is gone.
    return on_written([key = key_] { change(key, -1); });
}

void register_download_test_routes(Router& r) {
    // Leaving here keeps g_enabled false, which is what download_test_surface() reports.
    if (!r.test_control()) return;
    {
        std::lock_guard lock(g_mutex);
        g_enabled = true;
        g_switches.clear();
        g_counters.clear();
    }
    // {"key"?, "ranges"?: on|off|drop, "segmented"?, "slowMs"?, "slowChunk"?, "cutAt"?, "reset"?}
    r.add_test_control("POST", "/files", [](Request& req) {
        const Body b(req.json_object());
        auto key = b.text(kKey).value_or("");
        std::lock_guard lock(g_mutex);
        if (b.boolean(kReset).value_or(false)) {
            if (key.empty())
                g_switches.clear();
            else
                g_switches.erase(key);
        }
        // Makes a default entry when there is none, also right after a reset by key. Fields left
        // out of the request keep what the entry already holds.
        auto& s = g_switches[key];
        if (auto v = b.choice(kRanges)) {
            // One choice sets both flags, so "on" clears them and they are never both true.
            s.ranges_off = *v == "off";
            s.drop_ranges = *v == "drop";
        }
        if (auto v = b.boolean(kSegmented)) s.segmented_off = !*v;
        if (auto v = b.integer(kSlowMs)) s.slow_ms = *v;
        if (auto v = b.integer(kSlowChunk)) s.slow_chunk = *v;
        // integer() returns nothing for null and for absent alike, so the JSON is asked directly:
        // null removes the cut, an absent field leaves it.
        if (b.json().contains("cutAt")) {
            if (b.json().at("cutAt").is_null())
                s.cut_at.reset();
            else
                s.cut_at = b.integer(kCutAt);
        }
        return ok(
            json::object{{"key", key},
                         {"ranges", s.drop_ranges  ? "drop"
                                    : s.ranges_off ? "off"
                                                   : "on"},
                         {"segmented", !s.segmented_off},
                         {"slowMs", s.slow_ms},
                         {"slowChunk", s.slow_chunk},
                         {"cutAt", s.cut_at ? json::value(*s.cut_at) : json::value(nullptr)}});
    });
    r.add_test_control("DELETE", "/files", [](Request&) {
        std::lock_guard lock(g_mutex);
        g_switches.clear();
        return no_content();
    });
    r.add_test_control("GET", "/files/counters", [](Request& req) {
        std::lock_guard lock(g_mutex);
        // A key not counted so far answers with zeros.
        return ok(counters_json(g_counters[req.query("key").value_or("")]));
    });
    // Totals and peaks start again; downloads still running stay counted as in flight.
    r.add_test_control("DELETE", "/files/counters", [](Request&) {
        std::lock_guard lock(g_mutex);
        // An entry with total 9, in flight 2 and peak 5 becomes 0, 2 and 2.
        for (auto& [k, c] : g_counters) {
            c.total = 0;
            c.peak = c.in_flight;
        }
        return no_content();
    });
}

}  // namespace orvex::files
