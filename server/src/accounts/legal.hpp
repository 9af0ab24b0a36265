#pragma once
// The service's legal documents: the public pages "/legal/<doc_type>/" read them without a
// session, and the company consent names them.
#include <boost/json.hpp>

#include "app/context.hpp"
#include "http/router.hpp"

namespace orvex::accounts {

// Every document as {doc_type, title, version, published_at, url}, url being its page.
boost::json::array legal_documents_json(Context& ctx);

// GET /legal/documents and GET /legal/documents/{doc_type}; seeds the demo's two documents.
void register_legal_routes(http::Router& r, Context& ctx);

}  // namespace orvex::accounts
