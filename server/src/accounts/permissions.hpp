#pragma once
// The one catalogue of permission names, company modules and built-in staff roles.
#include <string>
#include <string_view>
#include <vector>

namespace orvex::accounts {

struct PermissionInfo {
    std::string_view name;
    std::string_view label;
};
const std::vector<PermissionInfo>& permission_catalogue();
bool is_known_permission(std::string_view name);

struct StaffRole {
    std::string_view slug;
    std::string_view label;
    std::string_view description;
    bool object_scoped;
    std::vector<std::string> permissions;  // the role's default set
};
// The nine built-in staff roles, in display order.
const std::vector<StaffRole>& staff_roles();
const StaffRole* find_staff_role(std::string_view slug);
// Trims and reads "ukrepresentative" / "uk-representative" as "uk_representative".
std::string normalize_role_slug(std::string_view slug);

// Company modules that can be switched on.
const std::vector<std::string_view>& module_catalogue();
// Role slugs that count as performers (field engineers).
const std::vector<std::string_view>& performer_role_slugs();

}  // namespace orvex::accounts
