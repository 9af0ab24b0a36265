// The ticket JSON written straight from rows must be byte for byte what serializing the ticket
// object gives, whatever the stored columns hold: lists in and out of the serializer's own form,
// text that needs escaping, missing values and times far from today.
#include "db/database.hpp"
#include "tickets/tickets.hpp"
#include "tickets/writer.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;
using orvex::db::Row;
using orvex::db::Value;

// Position matters: base_values() gives its values in this same order, and column() turns a name
// into the one index used for both lists. A column added, dropped or moved here needs the same
// change there, or values end up under the wrong names.
const std::vector<std::string> kColumns = {
    "id",
    "company_id",
    "short_number",
    "object_id",
    "object_name",
    "lift_id",
    "lift_name",
    "lift_number",
    "entrance",
    "description",
    "ticket_type",
    "status",
    "field_stage",
    "event_time",
    "resolution_time",
    "created_at",
    "updated_at",
    "accepted_at",
    "en_route_at",
    "arrived_at",
    "en_route_eta_at",
    "evacuated_at",
    "creator_id",
    "creator_name",
    "assigned_mechanic_id",
    "assigned_mechanic_name",
    "photos",
    "timeline",
    "completion_report",
    "completion_report_media_urls",
    "source",
    "source_recording_id",
    "chat_id",
    "change_stamp",
};

// Builds a fresh row of values on each call, so a case can overwrite its copy without touching the
// next case. The times are milliseconds since 1970: 1767225600000 is 2026-01-01T00:00:00.000Z, and
// updated_at, 59999 ms later, must come out as 00:00:59.999.
std::vector<Value> base_values() {
    return {
        std::string("5b0c8f7e-2a31-4c55-9d1e-0f6a7b8c9d01"),
        std::string("demo"),
        std::int64_t{100042},
        std::string("17"),
        std::string("г. Новосибирск, ул. Ленина, д. 5"),
        std::string("31"),
        std::string("Подъезд 2"),
        nullptr,
        std::string("2"),
        std::string("Застрял лифт"),
        std::string("stuck"),
        std::string("in_progress"),
        std::string("onSite"),
        std::int64_t{1767225600000},
        nullptr,
        std::int64_t{1767225600123},
        std::int64_t{1767225659999},
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        std::string("2"),
        std::string("Смирнова Ольга"),
        std::string("3"),
        nullptr,
        std::string("[]"),
        std::string(
            R"([{"id":"e1","type":"created","timestamp":"2026-01-01T00:00:00.000Z","actor":"Смирнова"}])"),
        nullptr,
        std::string("[]"),
        std::string("manual"),
        nullptr,
        std::string("c-9"),
        std::int64_t{5}};
}

// A name that is not in kColumns throws, so a misspelled column in a case fails the test instead
// of quietly comparing the unchanged base row.
std::size_t column(const std::string& name) {
    for (std::size_t i = 0; i < kColumns.size(); ++i)
        if (kColumns[i] == name) return i;
    throw std::out_of_range(name);
}

// Starts from base_values() and overwrites only the named columns; {"field_stage", nullptr}
// replaces the value at index 12 and leaves the other 33. If a name is given twice, the later
// value wins.
Row row_with(std::vector<std::pair<std::string, Value>> changes) {
    auto values = base_values();
    for (auto& [name, v] : changes) values[column(name)] = std::move(v);
    return Row(std::make_shared<const std::vector<std::string>>(kColumns), std::move(values));
}

// A new writer and an empty string for each call keep the cases independent; reuse of one writer
// is tested on its own further down.
std::string written(const Row& row) {
    orvex::tickets::TicketWriter writer;
    std::string out;
    writer.append(out, row);
    return out;
}

// No expected text is written out by hand. The reference is ticket_json() followed by the
// Boost.JSON serializer, so a deliberate change to the ticket object moves the expectation with
// it, and the writer has to follow.
TEST(TicketWriter, WritesWhatSerializingTheTicketGives) {
    struct Case {
        const char* what;
        // The columns that differ from the base row; an empty list compares the base row itself.
        std::vector<std::pair<std::string, Value>> changes;
    };
    // The list cases are of three kinds: text already in the serializer's form, text that parses
    // to the same value but is spelled differently, and text that does not parse. For example,
    // ["a\/b"] is valid but serializes as ["a/b"], so copying the column unchanged would give
    // other bytes. Forty nested brackets pass Boost.JSON's default parse depth of 32. Among the
    // times, -62135596800001 is one millisecond before year 1, 253402300800000 is the first moment
    // of year 10000, and 951782400000 is 29 February 2000.
    const std::vector<Case> cases = {
        {"as stored by the server", {}},
        {"no field stage (the last field takes its place)", {{"field_stage", nullptr}}},
        {"text with quotes, backslashes and controls",
         {{"description", std::string("a \"b\" \\ c\n\t\r\b\f \x01 \x1f \x7f /")}}},
        {"missing text reads as empty", {{"object_name", nullptr}, {"description", nullptr}}},
        {"a number in a text column", {{"lift_number", std::int64_t{7}}, {"entrance", 2.5}}},
        {"times before 1970 and after 9999",
         {{"event_time", std::int64_t{-1}},
          {"resolution_time", std::int64_t{-62135596800001}},
          {"accepted_at", std::int64_t{253402300800000}},
          {"arrived_at", std::int64_t{0}},
          {"evacuated_at", std::int64_t{951782400000}}}},
        {"a time stored as text", {{"en_route_at", std::string("1767225600000")}}},
        {"list with blanks", {{"photos", std::string(R"([ "a.jpg" , {"url": "b"} ])")}}},
        {"list with an escaped slash", {{"photos", std::string(R"(["a\/b"])")}}},
        {"list with an escaped letter", {{"photos", std::string(R"(["\u0041"])")}}},
        {"list with an escaped accent", {{"photos", std::string(R"(["\u00e9"])")}}},
        {"list with an upper-case escape", {{"photos", std::string(R"(["\u001F"])")}}},
        {"list with a long escape of a short one", {{"photos", std::string(R"(["\u000a"])")}}},
        {"list with the serializer's escapes",
         {{"photos", std::string(R"(["a\"b\\c\n\t\u0001\u001f"])")}}},
        {"list with integers", {{"photos", std::string(R"([1,-2,0,123456789012345678])")}}},
        {"list with a fraction", {{"photos", std::string(R"([1.5])")}}},
        {"list with an exponent", {{"photos", std::string(R"([1e3])")}}},
        {"list with minus zero", {{"photos", std::string(R"([-0])")}}},
        {"list with a huge integer", {{"photos", std::string(R"([123456789012345678901])")}}},
        {"list with literals and nesting",
         {{"timeline", std::string(R"([{"a":[true,false,null,{}],"b":[]},[[[]]]])")}}},
        {"list with a repeated key", {{"timeline", std::string(R"([{"a":1,"b":2,"a":3}])")}}},
        {"list that is not an array", {{"photos", std::string(R"({"a":1})")}}},
        {"list that is not JSON", {{"photos", std::string("[1,")}, {"timeline", std::string("x")}}},
        {"list with bad UTF-8", {{"photos", std::string("[\"\xC3\x28\"]")}}},
        {"list with an encoded surrogate", {{"timeline", std::string("[\"\xED\xA0\x80\"]")}}},
        {"list with a raw control", {{"photos", std::string("[\"\x01\"]")}}},
        // Long runs of plain ASCII and of two-byte letters are scanned several bytes at once:
        // a byte that needs the long way inside or right after such a run.
        {"list with long runs of letters and digits",
         {{"timeline",
           std::string("[{\"actor\":\"Смирнова Ольга Игоревна\",\"at\":\"2026-01-01T00:00:00.000Z\"}]")}}},
        {"list with an escape after a long run",
         {{"photos", std::string(R"(["abcdefghijklmnop\u00e9","ЖЖЖЖЖЖЖЖ\/"])")}}},
        {"list with a raw control inside a long run",
         {{"photos", std::string("[\"abcdefghij\x01klmnopqr\"]")}}},
        {"list with a blank after a string's closing quote inside a run",
         {{"photos", std::string(R"(["ab" ,"cdefghijklmnop"])")}}},
        {"list with an escaped slash inside a run",
         {{"photos", std::string(R"(["abcdefg\/hijklmnop"])")}}},
        {"list with an overlong letter after Cyrillic",
         {{"photos", std::string("[\"Ольга\xC0\x80\xC1\xBF\"]")}}},
        {"list with a letter cut short after Cyrillic",
         {{"photos", std::string("[\"Ольга\xD0\"]")}}},
        {"list with a bad continuation after Cyrillic",
         {{"timeline", std::string("[\"Ол\xD0\x28га\"]")}}},
        {"list with a high byte inside an ASCII run",
         {{"photos", std::string("[\"abcdef\xFFghijklmn\"]")}}},
        {"list nested too deep", {{"photos", std::string(40, '[') + std::string(40, ']')}}},
        {"list with trailing text", {{"photos", std::string("[] ")}}},
        {"empty list column", {{"photos", std::string()}, {"timeline", nullptr}}},
    };
    for (const auto& c : cases) {
        // The same Row goes to both sides, so a difference can only come from how it is turned
        // into text. EXPECT_EQ lets the loop go on after a mismatch, and c.what names the case
        // that failed.
        auto row = row_with(c.changes);
        EXPECT_EQ(written(row), json::serialize(orvex::tickets::ticket_json(row))) << c.what;
    }
}

// Covers what written() cannot: append() must add to the text already in the string, and nothing
// remembered from one row may show up in the next.
TEST(TicketWriter, OneWriterServesManyRows) {
    orvex::tickets::TicketWriter writer;
    std::string out, expected;
    // The stage goes from missing to present and back to missing, so the writer has to change the
    // field layout in both directions. A layout kept from the row before would show in the second
    // or third ticket.
    for (auto stage : {Value(nullptr), Value(std::string("enRoute")), Value(nullptr)}) {
        auto row = row_with({{"field_stage", stage}});
        writer.append(out, row);
        expected += json::serialize(orvex::tickets::ticket_json(row));
    }
    // The expected tickets are joined with nothing between them, so append() may not add a
    // separator or a line end of its own.
    EXPECT_EQ(out, expected);
}

}  // namespace
