// The reference-check registry of app/references.hpp.
#include "app/references.hpp"

namespace orvex {

void References::add(std::string kind, std::string area, ReferenceCount count) {
    std::lock_guard lock(mutex_);
    checks_.push_back({std::move(kind), std::move(area), std::move(count)});
}

std::vector<References::Check> References::checks_for(std::string_view kind) const {
    std::lock_guard lock(mutex_);
    std::vector<Check> out;
    for (const auto& check : checks_)
        if (check.kind == kind) out.push_back(check);
    return out;
}

std::int64_t References::count(db::Connection& c, std::string_view kind,
                               const std::string& company_id, const std::string& id) const {
    std::int64_t total = 0;
    // Called without the lock: a check runs SQL and may take as long as it needs.
    for (const auto& check : checks_for(kind)) total += check.count(c, company_id, id);
    return total;
}

std::vector<std::string> References::areas(std::string_view kind) const {
    std::vector<std::string> out;
    for (const auto& check : checks_for(kind)) out.push_back(check.area);
    return out;
}

}  // namespace orvex
