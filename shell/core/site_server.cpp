/*
 * Cuts a request path at its first "?" or "#", whichever comes earlier.
 */
#include "site_server.h"

namespace orvex::shell {

std::string_view pathWithoutQuery(std::string_view pathAndQuery) {
    const auto cut = pathAndQuery.find_first_of("?#");
    return cut == std::string_view::npos ? pathAndQuery : pathAndQuery.substr(0, cut);
}

}  // namespace orvex::shell
