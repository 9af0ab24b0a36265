#pragma once
// The merge rule of the appearance document: a patch object is merged key by key, nested objects
// merge recursively, a null value deletes the key, any other value replaces it. Keys the patch
// does not name stay as they are.
#include <boost/json.hpp>
#include <cstddef>

namespace orvex::appearance {

// The largest document, in bytes of its UTF-8 JSON text.
constexpr std::size_t kMaxDocumentBytes = 15'360;

void merge_patch(boost::json::object& document, const boost::json::object& patch);
// Bytes of the document written as compact JSON in UTF-8.
std::size_t document_bytes(const boost::json::object& document);

}  // namespace orvex::appearance
