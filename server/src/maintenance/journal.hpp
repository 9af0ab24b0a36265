#pragma once
// The printed maintenance journal: completed rows of the chosen period, house or lift, each lift
// on its own pages, voided rows struck through with their reason, and the certification sheet.
#include <boost/json.hpp>
#include <optional>
#include <string>

#include "accounts/caller.hpp"
#include "app/context.hpp"

namespace orvex::pdf {
class Document;
}

namespace orvex::maintenance {

// The PDF bytes. 404 {"error": "no records"} without printable rows, "no records, planned only"
// when the period holds only planned ones. A real export (not a preview) notes the rows printed.
std::string export_journal(Context& ctx, const accounts::Caller& who,
                           const boost::json::object& body, bool preview);

// What every printed journal shares: dates as "07.03.2025" (other text unchanged), the period
// line "с … по …" (either end alone; empty without both), and the closing certification sheet
// with the journal number and both signatories of the company profile (blank when unnamed).
std::string dotted_date(const std::string& date);
std::string period_text(const std::optional<std::string>& from,
                        const std::optional<std::string>& to);
void certification_sheet(pdf::Document& doc, db::Connection& c, const std::string& company_id,
                         const std::string& number);

}  // namespace orvex::maintenance
