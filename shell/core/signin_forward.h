#pragma once
// Brings an outside sign-in back into the embedded site: the identity provider returns to the
// public site's /login page, which the main window must not load; the shell opens the embedded
// /login/ page with the same query instead.

#include <optional>
#include <string>
#include <string_view>

namespace orvex::shell {

struct AddressParts {
    std::string scheme;
    std::optional<std::string> host;  // lower-cased; nullopt when the address has none
    std::string path;
    std::optional<std::string> query;  // the text after "?", as it stands
};

// A plain split of an absolute address; nullopt when it has no scheme.
std::optional<AddressParts> splitAddress(std::string_view address);

// The address to open in the main window instead of `address`, or nullopt to let the navigation
// go ahead. `localOrigin` has no trailing "/".
std::optional<std::string> signInForwardTarget(std::string_view address,
                                               std::string_view publicSiteHost,
                                               std::string_view localOrigin);

}  // namespace orvex::shell
