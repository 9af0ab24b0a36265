#pragma once
// The requisites register consulted by INN at company registration.
#include "app/context.hpp"

#include <boost/json.hpp>

#include <optional>
#include <string>

namespace orvex::signin {

// {inn, legal_name, short_name, kpp, ogrn, legal_address, director_full_name, director_post,
// status}, or nothing when the register does not know the INN.
std::optional<boost::json::object> lookup_requisites(Context& ctx, const std::string& inn);

// Requisites sent with a registration: their INN is the typed one, KPP has 9 digits and OGRN 13
// (15 for a sole trader), when present.
bool requisites_valid(const boost::json::object& requisites, const std::string& inn);

}  // namespace orvex::signin
