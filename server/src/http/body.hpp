#pragma once
// The one reader of request bodies. Each field is described once (its wire name, limits and
// Russian messages) in its area's fields header; a failed check is always 422
// {"error":"validation_error","message":...,"field":...} through http::invalid_field.
//
//   namespace fields {
//   inline const http::TextField title{"title", 200, "Укажите название объекта."};
//   }
//   http::Body body(req.json_object());
//   std::string title = body.required_text(fields::title);
//   auto note = body.text(fields::note);            // nullopt when absent, null or blank
#include <boost/json.hpp>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/errors.hpp"

namespace orvex::http {

// Text: trimmed (unless `trim` is off), at most `max_length` characters (code points).
struct TextField {
    std::string_view name;
    std::size_t max_length = 2000;
    std::string_view required_message = "Заполните поле.";
    std::string_view too_long_message = "Слишком длинный текст.";
    bool trim = true;
};

// A whole number within [min, max]; 3.0 counts as 3.
struct IntegerField {
    std::string_view name;
    std::int64_t min = std::numeric_limits<std::int64_t>::min();
    std::int64_t max = std::numeric_limits<std::int64_t>::max();
    std::string_view message = "Укажите целое число.";
};

// A finite number within [min, max].
struct NumberField {
    std::string_view name;
    double min = -std::numeric_limits<double>::max();
    double max = std::numeric_limits<double>::max();
    std::string_view message = "Укажите число.";
};

struct BoolField {
    std::string_view name;
    std::string_view message = "Укажите да или нет.";
};

// A list of ids; ids are texts on the wire (numbers are taken and turned into text).
struct IdsField {
    std::string_view name;
    std::size_t max_count = 1000;
    std::string_view message = "Передайте список идентификаторов.";
};

// A list of texts (file keys, labels): at most max_count items of at most max_length each.
struct TextListField {
    std::string_view name;
    std::size_t max_count = 100;
    std::size_t max_length = 2000;
    std::string_view message = "Неверный список.";
    bool allow_empty_items = false;
};

// One of the listed texts.
struct ChoiceField {
    std::string_view name;
    std::vector<std::string_view> values;
    std::string_view message = "Недопустимое значение.";
};

// "YYYY-MM-DD" (a real calendar day).
struct DateField {
    std::string_view name;
    std::string_view message = "Укажите дату в виде ГГГГ-ММ-ДД.";
};

// An ISO 8601 moment ("2026-03-01T10:00:00Z", "...+03:00"), read as milliseconds.
struct TimeField {
    std::string_view name;
    std::string_view message = "Укажите время в формате ISO 8601.";
};

// Nested objects (one, or a list of at most max_count).
struct ObjectField {
    std::string_view name;
    std::size_t max_count = 1000;
    std::string_view message = "Неверное значение.";
};

// "Значение должно быть текстом." and the like, for types the field's own message does not cover.
inline constexpr std::string_view kNotText = "Значение должно быть текстом.";

class Body {
public:
    // `report_as`: a nested body reports its failures under the outer field's name.
    explicit Body(boost::json::object object, std::string report_as = {});

    const boost::json::object& json() const { return object_; }
    // Present (null included) / present and not null.
    bool has(std::string_view name) const;
    bool given(std::string_view name) const;
    // The name a failure of this field is reported under.
    std::string field(std::string_view name) const;
    [[noreturn]] void fail(std::string_view name, std::string_view message) const;

    // Absent, null or (when trimmed) blank → nullopt.
    std::optional<std::string> text(const TextField& f) const;
    // Absent, null or blank → f.required_message.
    std::string required_text(const TextField& f) const;

    std::optional<std::int64_t> integer(const IntegerField& f) const;
    std::int64_t required_integer(const IntegerField& f) const;
    std::optional<double> number(const NumberField& f) const;
    std::optional<bool> boolean(const BoolField& f) const;
    bool required_boolean(const BoolField& f) const;
    // True only for an explicit true; anything else is false (switches like "allowDuplicate").
    bool flag(std::string_view name) const;

    // Absent or null → nullopt; not a list, a non-id item or too many → f.message.
    std::optional<std::vector<std::string>> ids(const IdsField& f) const;
    std::vector<std::string> required_ids(const IdsField& f) const;

    // Absent or null → an empty list.
    std::vector<std::string> texts(const TextListField& f) const;

    std::optional<std::string> choice(const ChoiceField& f) const;
    std::optional<std::string> date(const DateField& f) const;
    std::optional<std::int64_t> time(const TimeField& f) const;

    // Nested objects; their failures are reported under f.name.
    std::optional<Body> object(const ObjectField& f) const;
    std::vector<Body> objects(const ObjectField& f) const;

private:
    const boost::json::value* find(std::string_view name) const;  // nullptr for absent or null

    boost::json::object object_;
    std::string report_as_;
};

// Checks shared with query parameters.
std::string trim_text(std::string_view text);
std::size_t text_length(std::string_view utf8);  // in code points
bool is_iso_date(std::string_view text);

}  // namespace orvex::http
