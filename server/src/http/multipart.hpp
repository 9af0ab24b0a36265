#pragma once
// multipart/form-data bodies (uploads): the parts refer into the request body.
#include <string>
#include <string_view>
#include <vector>

namespace orvex::http {

struct FormPart {
    std::string name;
    std::string filename;
    std::string content_type;
    bool is_file = false;
    std::string_view data;
};

// Throws ApiError 400 when the body is not a well-formed multipart body.
std::vector<FormPart> parse_multipart(std::string_view content_type_header, std::string_view body);

const FormPart* find_part(const std::vector<FormPart>& parts, std::string_view name);

}  // namespace orvex::http
