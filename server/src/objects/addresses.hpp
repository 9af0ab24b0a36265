#pragma once
// A small address directory standing in for the outside suggestion and geocoding services:
// the streets of the demo cities with computed house points, and the company's own objects.
#include <optional>
#include <string>
#include <vector>

namespace orvex::objects {

struct AddressHit {
    std::string value;                      // "г Томск, пр-кт Ленина, д 42"
    std::optional<std::string> house_guid;  // houses only
    double lat = 0, lon = 0;
    int qc_geo = 0;  // 0 house point, 2 street
};

// Suggestions for typed text, houses first; at most `count`.
std::vector<AddressHit> suggest_addresses(const std::string& text, std::size_t count);

// The directory's reading of a whole address: the house when the text names one, else the
// street, else nothing.
std::optional<AddressHit> clean_address(const std::string& text);

// One street of the directory as the map draws it: its first and last house points.
struct DirectoryStreet {
    std::string value;  // "г Томск, пр-кт Ленина"
    int houses = 0;
};
std::vector<DirectoryStreet> directory_streets();
// The directory's house `number` (from 1) of street `index` of directory_streets().
AddressHit directory_house(std::size_t index, int number);

// Lower case, punctuation and address abbreviations ("г", "ул", "д", …) removed.
std::vector<std::string> address_words(const std::string& text);

}  // namespace orvex::objects
