// The parts every printed journal shares (maintenance, inspections, keys): dates, the period line
// and the certification sheet with the company profile's signatories.
#include <boost/json.hpp>

#include "maintenance/journal.hpp"
#include "pdf/pdf.hpp"

namespace orvex::maintenance {

namespace json = boost::json;

namespace {

// Formats the parts common to printed journals: dates, the period line and the sheet that closes
// the document. The sheet reads the signatories JSON from the company profile, picks one entry per
// role and turns it into fixed lines of text. Missing or malformed profile data never stops the
// print; it ends as blanks to be filled in by hand.
struct Signatory {
    std::string name, position;
};

// "operation" and "maintenance" of the company profile's signatories; absent ones stay blank.
Signatory signatory(const json::value& all, const char* key) {
    const auto* one = all.is_object() ? all.as_object().if_contains(key) : nullptr;
    if (!one || !one->is_object()) return {};
    auto text = [&](const char* f) {
        // A missing field and one that is not a string both become empty text, which
        // signatory_line() prints as a blank.
        const auto* s = one->as_object().if_contains(f);
        return s && s->is_string() ? std::string(s->as_string()) : std::string();
    };
    return Signatory{text("fullName"), text("position")};
}

std::string signatory_line(const Signatory& s) {
    const std::string blank = "________________________";
    return "Ф.И.О.: " + (s.name.empty() ? blank : s.name) +
           "\nДолжность: " + (s.position.empty() ? blank : s.position) +
           "\nПодпись: ________________";
}

}  // namespace

std::string dotted_date(const std::string& date) {  // "2025-03-07" → "07.03.2025"
    // Only the length is tested, so "2025-03" or an empty text comes back unchanged, while ten
    // characters are cut by position without checking that they are digits.
    if (date.size() != 10) return date;
    return date.substr(8, 2) + "." + date.substr(5, 2) + "." + date.substr(0, 4);
}

std::string period_text(const std::optional<std::string>& from,
                        const std::optional<std::string>& to) {
    // The joining space depends on `from`: both ends give "с 01.03.2025 по 31.03.2025", the end
    // alone gives "по 31.03.2025".
    return (from ? "с " + dotted_date(*from) : std::string()) +
           (to ? std::string(from ? " " : "") + "по " + dotted_date(*to) : std::string());
}

void certification_sheet(pdf::Document& doc, db::Connection& c, const std::string& company_id,
                         const std::string& number) {
    // Stays null when the company has no profile row, the same value a parse error sets below, so
    // both cases print blank signatories.
    json::value all;
    if (auto row =
            c.query_one("SELECT signatories FROM org_profiles WHERE company_id = ?", {company_id})) {
        boost::system::error_code ec;
        all = json::parse(row->text("signatories"), ec);
        if (ec) all = nullptr;
    }
    // Starts a new page itself, so a caller adds no break before it and calls it before finishing
    // the document.
    doc.page_break();
    doc.title("Лист заверения");
    if (!number.empty()) doc.field("Номер журнала", number);
    doc.heading("Ответственный за организацию эксплуатации лифтов");
    doc.paragraph(signatory_line(signatory(all, "operation")));
    doc.heading("Ответственный за техническое обслуживание и ремонт лифтов");
    doc.paragraph(signatory_line(signatory(all, "maintenance")));
}

}  // namespace orvex::maintenance
