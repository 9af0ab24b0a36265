#pragma once
// Pure rules of the register, kept apart from SQL so they can be tested on their own.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::objects {

// A lift number as duplicates are found by: every white space removed, lower case (ASCII and
// Cyrillic letters).
std::string normalize_number(std::string_view number);

// Trimmed text; empty becomes nothing.
std::optional<std::string> trimmed_or_null(std::optional<std::string> text);
std::string trim(std::string_view text);

// The new order of a list after a reorder request. The requested ids take, in the requested
// order, the places they held before; ids not in the request stay where they were. Returns
// nothing when the request names an unknown id or an id twice.
std::optional<std::vector<std::string>> reorder_keeping_slots(
    const std::vector<std::string>& current, const std::vector<std::string>& requested);

// One lift of an add request, with the numbers it is checked by.
struct NumberedLift {
    std::optional<std::string> factory_number;
    std::optional<std::string> registration_number;
};

// A number that an earlier lift of the same request already has: the later lift's index and
// the number as it was written.
struct RepeatInRequest {
    std::size_t index;
    std::string number;
};
std::vector<RepeatInRequest> repeats_in_request(const std::vector<NumberedLift>& lifts);

}  // namespace orvex::objects
