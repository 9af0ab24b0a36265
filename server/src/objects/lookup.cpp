// Address directory and map answers (lookup.hpp).
#include "objects/lookup.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include "objects/addresses.hpp"
#include "objects/rules.hpp"
#include "objects/sql.hpp"

namespace orvex::objects {

namespace json = boost::json;

std::size_t suggestion_count(const std::optional<std::string>& n) {
    // Takes one or two digits and clamps the number to 1 to 20: "7" gives 7, "0" gives 1 and "50"
    // gives 20. Longer or non-digit input, such as "100" or "-3", gives the default of 5. The
    // length limit also keeps stoul from overflowing.
    if (n && !n->empty() && n->size() < 3 && std::all_of(n->begin(), n->end(), ::isdigit))
        return std::clamp<std::size_t>(std::stoul(*n), 1, 20);
    return 5;
}

json::array suggestions(const std::string& text, std::size_t count) {
    json::array out;
    if (trim(text).size() < 3) return out;
    for (const auto& hit : suggest_addresses(text, count)) {
        json::object s{
            {"value", hit.value}, {"lat", hit.lat}, {"lon", hit.lon}, {"qcGeo", hit.qc_geo}};
        // The key is left out when the directory has no house code, unlike in clean_addresses,
        // which sends null.
        if (hit.house_guid) s["houseGuid"] = *hit.house_guid;
        out.push_back(std::move(s));
    }
    return out;
}

json::array geocode(db::Connection& c, const std::string& company_id, const std::string& text) {
    json::array out;
    std::set<std::string> labels;
    // The directory's hit goes first, and its label is remembered so that a stored address with
    // the same text is not listed twice.
    if (auto hit = clean_address(text)) {
        labels.insert(hit->value);
        out.push_back(json::object{{"label", hit->value}, {"lat", hit->lat}, {"lon", hit->lon}});
    }
    auto wanted = address_words(text);
    // Without this, text that has no words would equal any stored address that has none either.
    if (wanted.empty()) return out;
    for (const auto& row : c.query(sql::kPlacedAddresses, {company_id}))
        if (address_words(row.text("address")) == wanted &&
            labels.insert(row.text("address")).second)
            out.push_back(json::object{{"label", row.text("address")},
                                       {"lat", row.real("lat")},
                                       {"lon", row.real("lon")}});
    return out;
}

json::array clean_addresses(const http::Body& body) {
    auto it = body.json().find("addresses");
    if (it == body.json().end() || !it->value().is_array())
        body.fail("addresses", "Передайте список адресов.");
    const auto& list = it->value().as_array();
    if (list.size() > 100) body.fail("addresses", "Не больше 100 адресов за один запрос.");
    json::array out;
    // Gives one result per entry in the same order, so a client can pair them by index. An entry
    // that is not text is handled as an empty string instead of failing the list.
    for (const auto& v : list) {
        std::string text = v.is_string() ? std::string(v.as_string()) : std::string();
        if (auto hit = clean_address(text))
            out.push_back(json::object{{"houseGuid", hit->house_guid ? json::value(*hit->house_guid)
                                                                     : json::value(nullptr)},
                                       {"value", hit->value},
                                       {"qc", hit->house_guid ? 0 : 1}});
        else
            out.push_back(json::object{{"houseGuid", nullptr}, {"value", trim(text)}, {"qc", 2}});
    }
    return out;
}

void check_bbox(const std::string& bbox) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        auto end = bbox.find(',', start);
        auto piece = bbox.substr(start, end == std::string::npos ? std::string::npos : end - start);
        char* stop = nullptr;
        std::strtod(piece.c_str(), &stop);
        // strtod stops at the first character it cannot use, so the end must be reached: "12x"
        // fails. The test for an empty piece refuses an empty string and a trailing comma, as in
        // "1,2,3,".
        if (piece.empty() || stop != piece.c_str() + piece.size())
            throw http::invalid_field("bbox", "Укажите область четырьмя числами.");
        ++parts;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // Reached once each piece has been read as a number, so this refuses lists that are too short
    // or too long, such as "1,2,3".
    if (parts != 4) throw http::invalid_field("bbox", "Укажите область четырьмя числами.");
}

}  // namespace orvex::objects
