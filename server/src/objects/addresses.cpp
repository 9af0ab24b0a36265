/*
 * Looks up typed address text in a fixed table of streets and computes a map point for each house
 * from its number. Both text lookups take the same path: read_query splits the text into words and
 * a house number, matches tests them against each street, and house_hit or street_hit builds the
 * answer. suggest_addresses collects several hits, while clean_address stops at the first street
 * that matches. Streets are tried in table order, and directory_streets and directory_house share
 * that order as their index.
 */
#include "objects/addresses.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "app/context.hpp"
#include "objects/rules.hpp"

namespace orvex::objects {

namespace {

// A house point lies on a straight line: house n is n - 1 steps of dlat and dlon from house 1. A
// negative step makes the numbers run south or west.
struct Street {
    const char* city;   // "г Томск"
    const char* kind;   // "ул", "пр-кт"
    const char* name;   // "Ленина"
    double lat, lon;    // house 1
    double dlat, dlon;  // per house number
    int houses;         // highest number
};

// Order matters: it ranks the suggestions, decides which street clean_address takes when several
// match, and gives directory_house its index.
const Street kStreets[] = {
    {"г Томск", "пр-кт", "Ленина", 56.4520, 84.9490, 0.00080, 0.00002, 250},
    {"г Томск", "пр-кт", "Фрунзе", 56.4680, 84.9620, 0.00010, 0.00120, 240},
    {"г Томск", "пр-кт", "Кирова", 56.4640, 84.9420, -0.00010, 0.00090, 70},
    {"г Томск", "пр-кт", "Комсомольский", 56.4760, 84.9700, 0.00020, 0.00080, 80},
    {"г Томск", "ул", "Красноармейская", 56.4560, 84.9600, 0.00070, 0.00010, 160},
    {"г Томск", "ул", "Нахимова", 56.4560, 84.9500, 0.00005, 0.00070, 40},
    {"г Томск", "ул", "Учебная", 56.4540, 84.9650, -0.00010, 0.00050, 50},
    {"г Томск", "ул", "Пушкина", 56.4930, 84.9600, 0.00020, 0.00060, 80},
    {"г Томск", "тракт", "Иркутский", 56.4800, 84.9900, 0.00020, 0.00040, 200},
    {"г Томск", "тракт", "Московский", 56.4800, 84.9400, 0.00005, -0.00040, 120},
    {"г Северск", "пр-кт", "Коммунистический", 56.5950, 84.8800, 0.00080, 0.00001, 160},
    {"г Северск", "ул", "Мира", 56.6050, 84.8600, 0.00005, 0.00070, 40},
};

// Words that name the kind of place, dropped before matching.
const std::set<std::string> kNoise = {"г",   "город",    "ул",       "улица",  "д",   "дом",
                                      "пр",  "пр-кт",    "проспект", "тракт",  "обл", "область",
                                      "пер", "переулок", "корп",     "к",      "стр", "россия",
                                      "р-н", "томская",  "пл",       "площадь"};

// Splits at white space and punctuation (keeping "-" and "/" inside words) and lower-cases.
std::vector<std::string> raw_words(const std::string& text) {
    std::vector<std::string> words;
    std::string current;
    const auto flush = [&] {
        if (!current.empty()) words.push_back(normalize_number(current));
        current.clear();
    };
    for (char ch : text) {
        // Bytes from 0x80 up belong to UTF-8 letters such as Cyrillic and stay in the word. The
        // cast keeps them from reaching isspace as negative values, which is undefined.
        unsigned char u = static_cast<unsigned char>(ch);
        if (u < 0x80 && (std::isspace(u) || ch == ',' || ch == '.' || ch == ';' || ch == '"' ||
                         ch == '(' || ch == ')'))
            flush();
        else
            current.push_back(ch);
    }
    // The last word has no separator after it, so it is added here.
    flush();
    return words;
}

// Only the first byte is tested, so "42/1" counts as a house number too.
bool is_house_number(const std::string& w) {
    return !w.empty() && std::isdigit(static_cast<unsigned char>(w[0]));
}

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

struct Query {
    std::vector<std::string> words;  // without the house number
    std::optional<std::string> house;
};

// The first number is the house wherever it stands, and later numbers are dropped: "Ленина 42 5"
// gives house 42.
Query read_query(const std::string& text) {
    Query q;
    for (auto& w : address_words(text)) {
        if (is_house_number(w) && !q.house)
            q.house = w;
        else if (!is_house_number(w))
            q.words.push_back(w);
    }
    return q;
}

// Every query word is the beginning of a word of the street (its name or city).
bool matches(const Street& s, const Query& q, bool& names_street) {
    auto street_words = raw_words(std::string(s.city) + " " + s.name);
    auto name = normalize_number(s.name);
    names_street = false;
    // Text with nothing but a number or noise words matches no street.
    if (q.words.empty()) return false;
    for (const auto& w : q.words) {
        bool found = false;
        for (const auto& sw : street_words)
            if (starts_with(sw, w)) found = true;
        if (!found) return false;
        // The city alone is not enough: "томск" fits the city word of many streets but begins none
        // of their names, so the result is false. "том лен" finds Ленина.
        if (starts_with(name, w)) names_street = true;
    }
    return names_street;
}

std::string street_value(const Street& s) {
    return std::string(s.city) + ", " + s.kind + " " + s.name;
}

// The guid is a hash of the full text, so the same house gets the same guid on each call. Ленина
// 42 lies 41 steps from house 1: 56.4520 + 41 * 0.00080 = 56.4848.
AddressHit house_hit(const Street& s, const std::string& house) {
    int number = std::atoi(house.c_str());
    AddressHit hit;
    hit.value = street_value(s) + ", д " + house;
    hit.house_guid = "local-" + sha256_hex(hit.value).substr(0, 32);
    hit.lat = s.lat + s.dlat * (number - 1);
    hit.lon = s.lon + s.dlon * (number - 1);
    hit.qc_geo = 0;
    return hit;
}

// Uses the point of house 1 and leaves house_guid empty.
AddressHit street_hit(const Street& s) {
    AddressHit hit;
    hit.value = street_value(s);
    hit.lat = s.lat;
    hit.lon = s.lon;
    hit.qc_geo = 2;
    return hit;
}

}  // namespace

// The noise list is in lower case, so words are compared after raw_words has lowered them. "г.
// Томск, пр-кт Ленина, д. 42" leaves "томск", "ленина" and "42".
std::vector<std::string> address_words(const std::string& text) {
    std::vector<std::string> out;
    for (auto& w : raw_words(text))
        if (!kNoise.count(w)) out.push_back(w);
    return out;
}

std::vector<AddressHit> suggest_addresses(const std::string& text, std::size_t count) {
    std::vector<AddressHit> hits;
    auto q = read_query(text);
    for (const auto& s : kStreets) {
        bool names = false;
        if (!matches(s, q, names)) continue;
        int number = q.house ? std::atoi(q.house->c_str()) : 0;
        if (q.house && number >= 1 && number <= s.houses) {
            // Typing "4" gives 4 and 40 to 49 on Ленина, but only 4 and 40 on Нахимова, which ends
            // at 40. A number beyond the street's range adds no hit for that street.
            hits.push_back(house_hit(s, *q.house));
            // Neighbouring numbers that begin with what was typed ("4" → 40, 41, …).
            for (int n = number * 10; n < number * 10 + 10 && n <= s.houses && hits.size() < count;
                 ++n)
                hits.push_back(house_hit(s, std::to_string(n)));
        } else if (!q.house) {
            hits.push_back(street_hit(s));
        }
        if (hits.size() >= count) break;
    }
    // Matters when `count` is 0, since the first hit is added before the size is checked.
    if (hits.size() > count) hits.resize(count);
    return hits;
}

std::vector<DirectoryStreet> directory_streets() {
    std::vector<DirectoryStreet> out;
    for (const auto& s : kStreets) out.push_back({street_value(s), s.houses});
    return out;
}

// `index` must be below the size of directory_streets(); neither it nor `number` is checked here.
AddressHit directory_house(std::size_t index, int number) {
    return house_hit(kStreets[index], std::to_string(number));
}

std::optional<AddressHit> clean_address(const std::string& text) {
    auto q = read_query(text);
    for (const auto& s : kStreets) {
        bool names = false;
        if (!matches(s, q, names)) continue;
        if (q.house) {
            int number = std::atoi(q.house->c_str());
            if (number >= 1 && number <= s.houses) return house_hit(s, *q.house);
        }
        // The first matching street settles the answer: "Ленина 300" is past 250, so it gives the
        // street's point and no later street is tried.
        return street_hit(s);
    }
    return std::nullopt;
}

}  // namespace orvex::objects
