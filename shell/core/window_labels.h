#pragma once
// Labels of the shell's windows: "main", and "document-N" for each window a page opens.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvex::shell {

// Process-wide; changed only by fetch-and-add, so two requests at once get different labels.
inline std::atomic<std::uint64_t> NEXT_WINDOW{1};

// Takes the next number from `counter` (its value before the addition) and names the window.
std::string nextDocumentWindowLabel(std::atomic<std::uint64_t>& counter = NEXT_WINDOW);

// Window patterns of a permission set: "*" stands for any run of characters.
bool labelMatches(std::string_view pattern, std::string_view label);

}  // namespace orvex::shell
