#pragma once
// The company's named lists: districts and cities, each a set of names unique per company
// regardless of case and spaces. Objects name them by id and lose the reference when one goes.
// HTTP lives in named_list_routes.cpp.
#include <boost/json.hpp>
#include <string>

#include "db/database.hpp"

namespace orvex::objects {

struct NamedList {
    const char* collection;  // the wire's collection and the change notice ("districts")
    const char* permission;  // to change it
    const char* name_required;
    const char* exists;
    const char* missing;
    // Its statements (the table is fixed per list, never taken from a request).
    const char* select_all;
    const char* select_names;
    const char* select_one;
    const char* insert;
    const char* rename;
    const char* remove;
};

extern const NamedList kDistricts;
extern const NamedList kCities;

boost::json::array list_names(db::Connection& c, const NamedList& list,
                              const std::string& company_id);
// 409 "name_taken" when the name is in use; 404 with the list's message for an unknown id.
boost::json::object add_name(db::Connection& c, const NamedList& list,
                             const std::string& company_id, const std::string& name,
                             std::int64_t now_ms);
boost::json::object rename(db::Connection& c, const NamedList& list, const std::string& company_id,
                           const std::string& id, const std::string& name);
void remove_name(db::Connection& c, const NamedList& list, const std::string& company_id,
                 const std::string& id);

}  // namespace orvex::objects
