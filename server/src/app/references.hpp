#pragma once
// Reference checks: how an area learns whether other areas still name one of its records
// without reading their tables. An area that keeps ids of another area's records (tickets keep
// an object's and a lift's id) registers a count for that kind of record at registration; the
// owning area asks before it deletes one and refuses while the count is above zero.
//
//   ctx.references.add("object", "tickets", [](db::Connection& c, const std::string& company,
//                                               const std::string& id) { return ...; });
//   if (ctx.references.count(c, "object", company, id) > 0) throw http::conflict(...);
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"

namespace orvex {

// Rows of the registering area that name record `id` of `company_id`.
using ReferenceCount = std::function<std::int64_t(db::Connection&, const std::string& company_id,
                                                  const std::string& id)>;

class References {
public:
    // `kind`: the record kind as its owner names it ("object", "lift"); `area`: who refers.
    void add(std::string kind, std::string area, ReferenceCount count);
    // The sum over every check registered for `kind` (0 when none is).
    std::int64_t count(db::Connection& c, std::string_view kind, const std::string& company_id,
                       const std::string& id) const;
    // The areas with a check for `kind`, in registration order.
    std::vector<std::string> areas(std::string_view kind) const;

private:
    struct Check {
        std::string kind, area;
        ReferenceCount count;
    };
    std::vector<Check> checks_for(std::string_view kind) const;

    mutable std::mutex mutex_;
    std::vector<Check> checks_;
};

}  // namespace orvex
