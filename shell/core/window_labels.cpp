/*
 * Numbers new document windows from an atomic counter and matches window labels against "*"
 * patterns.
 */
#include "window_labels.h"

namespace orvex::shell {

std::string nextDocumentWindowLabel(std::atomic<std::uint64_t>& counter) {
    const std::uint64_t n = counter.fetch_add(1);
    return "document-" + std::to_string(n);
}

bool labelMatches(std::string_view pattern, std::string_view label) {
    // Iterative glob with one backtrack point, enough for "*" only.
    std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // The star first matches nothing; star and mark record where to resume.
            star = p++;
            mark = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            // The last star takes one more character: "*-2" on "a-1-2" fails at "1", then matches
            // from the second "-".
            p = star + 1;
            l = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace orvex::shell
