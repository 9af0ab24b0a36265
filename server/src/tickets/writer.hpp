#pragma once
// Tickets as JSON text written straight from their rows, for answers of many tickets.
#include "db/database.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::tickets {

// Writes tickets as JSON text straight from their rows, byte for byte what serializing
// ticket_json() gives, without building the tree. One writer serves the rows of one query.
class TicketWriter {
public:
    TicketWriter();
    ~TicketWriter();
    TicketWriter(const TicketWriter&) = delete;
    TicketWriter& operator=(const TicketWriter&) = delete;
    void append(std::string& out, const db::Row& row);

private:
    struct Columns;
    void append_array(std::string& out, std::string_view text);
    std::unique_ptr<Columns> columns_;
    const std::vector<std::string>* columns_names_ = nullptr;
    unsigned char arena_[4096];
};

// A column as Row::text reads it; `scratch` holds the text of a number.
std::string_view text_of(const db::Value& v, std::string& scratch);

// A JSON string, escaped as boost::json::serialize escapes it.
void append_string(std::string& out, std::string_view s);

}  // namespace orvex::tickets
