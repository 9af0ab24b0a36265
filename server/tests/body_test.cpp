// The request-body reader: every field kind, its limits and the one 422 answer it gives.
#include "http/body.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

namespace json = boost::json;
using namespace orvex::http;

// Only three values are given, so the remaining settings come from defaults. The cases show what
// those are: blanks at the ends are cut, and text over the limit gets the general "Слишком длинный
// текст.". The limit of 5 counts characters: "Лифты" takes ten bytes in UTF-8 and still fits,
// while "Лифты!" has six characters and is refused.
const TextField kTitle{"title", 5, "Укажите название."};
// The final `false` turns trimming off, so " a b " comes back with both outer spaces. The fourth
// value replaces the general message for long text; "123456789" has nine characters against a
// limit of 8 and triggers it.
const TextField kSecret{"secret", 8, "Введите пароль.", "Слишком длинный пароль.", false};
// The refused values -1 and 101 lie right next to the limits. The three number forms also matter:
// Boost.JSON parses 12 as a signed integer, 3.0 as a double and 18446744073709551615 as an
// unsigned integer too large for a signed one, so the reader has to handle each form.
const IntegerField kStops{"stops", 0, 100, "Остановок — от 0 до 100."};
// The message is written with the minus sign "−", not a hyphen. The table compares messages
// exactly, so the same character must stand here and in the expected texts.
const NumberField kLat{"lat", -90, 90, "Широта — от −90 до 90."};
const BoolField kOn{"on", "Включено или нет?"};
// At most two ids: ["a7",12] fills the list exactly and passes, while three entries are refused.
// An absent list is not an error for `ids`, but it is for `required_ids`.
const IdsField kIds{"ids", 2, "Передайте список идентификаторов."};
// The 5 limits the length of one item: "a.jpg" has exactly five characters and passes, "long.jpg"
// has eight and is refused.
const TextListField kPhotos{"photos", 2, 5, "Неверный список фото."};
// The text is trimmed before it is compared with the choices, so " freight " is accepted and comes
// back as "freight".
const ChoiceField kKind{"kind", {"passenger", "freight"}, "Вид лифта: пассажирский или грузовой."};
const DateField kDay{"day"};
// The value read is in milliseconds since the Unix epoch. 10:00Z and 13:00+03:00 are the same
// moment, so both cases expect 1772359200000, which shows that the offset is applied and not
// dropped.
const TimeField kAt{"at"};
// This message covers faults of the list itself, such as three items or an item that is no object.
// A fault inside an item keeps the inner field's message, but is reported under "lifts".
const ObjectField kLifts{"lifts", 2, "Неверное описание лифта."};

struct Case {
    const char* name;
    const char* body;                         // the request body
    // The argument is a const Body, so the `auto&` in the table's lambdas becomes `const Body&`
    // and only const readers of Body can be called there.
    std::function<std::string(const Body&)> read;  // what the handler reads, as text
    std::string expected;                     // the value read, or "!field|message" for a 422
};

// The brackets make kept or cut spaces visible in a failure and keep an empty text, "[]", apart
// from a missing one, "none".
std::string opt(const std::optional<std::string>& v) { return v ? "[" + *v + "]" : "none"; }
// Serves integers, doubles, booleans and times alike. std::to_string sets the form of the expected
// texts: false becomes "0", and 55.75 becomes "55.750000" with six decimals.
template <class T>
std::string num(const std::optional<T>& v) {
    return v ? std::to_string(*v) : "none";
}
std::string list(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : ",") + i;
    return out;
}

// The rows for refused id lists dereference the result of `b.ids` without a check. That works
// because `ids` throws before there is anything to dereference; a row where the list is simply
// absent must test `has_value()` instead, as "ids absent" does.
const Case kCases[] = {
    // Text: trimmed, blank is none, the length counts characters, not bytes.
    {"text trimmed", R"({"title":"  Дом 1 "})", [](auto& b) { return opt(b.text(kTitle)); }, "[Дом 1]"},
    {"text blank is none", R"({"title":"   "})", [](auto& b) { return opt(b.text(kTitle)); }, "none"},
    {"text null is none", R"({"title":null})", [](auto& b) { return opt(b.text(kTitle)); }, "none"},
    {"text absent is none", R"({})", [](auto& b) { return opt(b.text(kTitle)); }, "none"},
    {"text of five Cyrillic letters fits", R"({"title":"Лифты"})",
     [](auto& b) { return opt(b.text(kTitle)); }, "[Лифты]"},
    {"text too long", R"({"title":"Лифты!"})", [](auto& b) { return opt(b.text(kTitle)); },
     "!title|Слишком длинный текст."},
    {"text not text", R"({"title":5})", [](auto& b) { return opt(b.text(kTitle)); },
     "!title|Значение должно быть текстом."},
    {"required text missing", R"({})", [](auto& b) { return b.required_text(kTitle); },
     "!title|Укажите название."},
    {"required text blank", R"({"title":" "})", [](auto& b) { return b.required_text(kTitle); },
     "!title|Укажите название."},
    {"untrimmed text keeps spaces", R"({"secret":" a b "})",
     [](auto& b) { return opt(b.text(kSecret)); }, "[ a b ]"},
    {"untrimmed text has its own long message", R"({"secret":"123456789"})",
     [](auto& b) { return opt(b.text(kSecret)); }, "!secret|Слишком длинный пароль."},
    // Integers: ranges, 3.0 counts, fractions and texts do not.
    {"integer", R"({"stops":12})", [](auto& b) { return num(b.integer(kStops)); }, "12"},
    {"integer from a whole double", R"({"stops":3.0})", [](auto& b) { return num(b.integer(kStops)); }, "3"},
    {"integer fraction", R"({"stops":2.5})", [](auto& b) { return num(b.integer(kStops)); },
     "!stops|Остановок — от 0 до 100."},
    {"integer below range", R"({"stops":-1})", [](auto& b) { return num(b.integer(kStops)); },
     "!stops|Остановок — от 0 до 100."},
    {"integer above range", R"({"stops":101})", [](auto& b) { return num(b.integer(kStops)); },
     "!stops|Остановок — от 0 до 100."},
    {"integer as text", R"({"stops":"7"})", [](auto& b) { return num(b.integer(kStops)); },
     "!stops|Остановок — от 0 до 100."},
    {"integer huge unsigned", R"({"stops":18446744073709551615})",
     [](auto& b) { return num(b.integer(kStops)); }, "!stops|Остановок — от 0 до 100."},
    {"required integer missing", R"({})", [](auto& b) { return std::to_string(b.required_integer(kStops)); },
     "!stops|Остановок — от 0 до 100."},
    // Numbers.
    {"number", R"({"lat":55.75})", [](auto& b) { return num(b.number(kLat)); }, "55.750000"},
    {"number out of range", R"({"lat":91})", [](auto& b) { return num(b.number(kLat)); },
     "!lat|Широта — от −90 до 90."},
    {"number as text", R"({"lat":"55"})", [](auto& b) { return num(b.number(kLat)); },
     "!lat|Широта — от −90 до 90."},
    // Booleans.
    {"boolean", R"({"on":false})", [](auto& b) { return num(b.boolean(kOn)); }, "0"},
    {"boolean as number", R"({"on":1})", [](auto& b) { return num(b.boolean(kOn)); },
     "!on|Включено или нет?"},
    {"required boolean missing", R"({})", [](auto& b) { return std::to_string(b.required_boolean(kOn)); },
     "!on|Включено или нет?"},
    {"flag only for true", R"({"x":"true"})", [](auto& b) { return std::to_string(b.flag("x")); }, "0"},
    // Id lists: texts on the wire; numbers from older clients become texts.
    {"ids", R"({"ids":["a7",12]})", [](auto& b) { return list(*b.ids(kIds)); }, "a7,12"},
    {"ids absent", R"({})", [](auto& b) { return std::to_string(b.ids(kIds).has_value()); }, "0"},
    {"ids too many", R"({"ids":["a","b","c"]})", [](auto& b) { return list(*b.ids(kIds)); },
     "!ids|Передайте список идентификаторов."},
    {"ids with an empty id", R"({"ids":["a",""]})", [](auto& b) { return list(*b.ids(kIds)); },
     "!ids|Передайте список идентификаторов."},
    {"ids not a list", R"({"ids":"a"})", [](auto& b) { return list(*b.ids(kIds)); },
     "!ids|Передайте список идентификаторов."},
    {"required ids missing", R"({})", [](auto& b) { return list(b.required_ids(kIds)); },
     "!ids|Передайте список идентификаторов."},
    // Text lists.
    {"texts", R"({"photos":["a.jpg"]})", [](auto& b) { return list(b.texts(kPhotos)); }, "a.jpg"},
    {"texts item too long", R"({"photos":["long.jpg"]})", [](auto& b) { return list(b.texts(kPhotos)); },
     "!photos|Неверный список фото."},
    {"texts empty item", R"({"photos":[""]})", [](auto& b) { return list(b.texts(kPhotos)); },
     "!photos|Неверный список фото."},
    // Choices.
    {"choice", R"({"kind":" freight "})", [](auto& b) { return opt(b.choice(kKind)); }, "[freight]"},
    {"choice unknown", R"({"kind":"cargo"})", [](auto& b) { return opt(b.choice(kKind)); },
     "!kind|Вид лифта: пассажирский или грузовой."},
    // Days and moments.
    {"date", R"({"day":"2026-02-28"})", [](auto& b) { return opt(b.date(kDay)); }, "[2026-02-28]"},
    {"date that is no day", R"({"day":"2026-02-30"})", [](auto& b) { return opt(b.date(kDay)); },
     "!day|Укажите дату в виде ГГГГ-ММ-ДД."},
    {"date in another shape", R"({"day":"28.02.2026"})", [](auto& b) { return opt(b.date(kDay)); },
     "!day|Укажите дату в виде ГГГГ-ММ-ДД."},
    {"time", R"({"at":"2026-03-01T10:00:00Z"})", [](auto& b) { return num(b.time(kAt)); },
     "1772359200000"},
    {"time with an offset", R"({"at":"2026-03-01T13:00:00+03:00"})",
     [](auto& b) { return num(b.time(kAt)); }, "1772359200000"},
    {"time garbled", R"({"at":"вчера"})", [](auto& b) { return num(b.time(kAt)); },
     "!at|Укажите время в формате ISO 8601."},
    // Nested objects report their failures under the outer field.
    {"nested objects", R"({"lifts":[{"stops":3},{"stops":4}]})",
     [](auto& b) {
         std::string out;
         // The numbers are joined as text, not added: 3 and 4 give "34". This proves that both
         // objects were read, and in their order, which a sum of 7 would not.
         for (const auto& l : b.objects(kLifts)) out += num(l.integer(kStops));
         return out;
     },
     "34"},
    {"nested failure names the outer field", R"({"lifts":[{"stops":-3}]})",
     [](auto& b) {
         // The value is dropped because only the exception matters. If -3 were accepted, the
         // lambda would return "read" and the comparison with the expected refusal would fail.
         for (const auto& l : b.objects(kLifts)) l.integer(kStops);
         return std::string("read");
     },
     "!lifts|Остановок — от 0 до 100."},
    {"nested item not an object", R"({"lifts":[5]})",
     [](auto& b) { return std::to_string(b.objects(kLifts).size()); },
     "!lifts|Неверное описание лифта."},
    {"nested list too long", R"({"lifts":[{},{},{}]})",
     [](auto& b) { return std::to_string(b.objects(kLifts).size()); },
     "!lifts|Неверное описание лифта."},
};

// One loop serves successes and refusals by turning both into a single text. Only ApiError is
// caught, so another kind of exception ends the test and the rows after it do not run.
TEST(BodyReader, ReadsEachKindAndRefusesWithTheFieldAndARussianMessage) {
    for (const auto& c : kCases) {
        // The parsed value is a temporary that is gone after this statement, yet `body` is read
        // below, so the test relies on Body keeping its object alive.
        Body body(json::parse(c.body).as_object());
        std::string got;
        try {
            got = c.read(body);
        } catch (const ApiError& e) {
            // These checks are EXPECT and not ASSERT, so one wrong row does not hide the results
            // of the others; the case name tells which row failed.
            EXPECT_EQ(e.status(), 422u) << c.name;
            EXPECT_EQ(e.code(), "validation_error") << c.name;
            // The answer carries the field name twice, at the top and inside "data", and both must
            // agree.
            EXPECT_EQ(e.extra().at("field"), json::value(e.extra().at("data").at("field"))) << c.name;
            // Gives, for example, "!title|Укажите название.". The leading "!" keeps a refusal
            // apart from a value that was read, so a row that expects one and gets the other fails
            // at the comparison below.
            got = "!" + std::string(e.extra().at("field").as_string()) + "|" + e.message_text();
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

}  // namespace
