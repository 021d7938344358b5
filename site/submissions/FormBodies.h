#pragma once
// The bodies a submission form posts: urlencoded, or multipart/form-data.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace site {

// A urlencoded form body as name → raw bytes (percent escapes undone, "+" a space; a broken
// escape is kept as sent).
std::vector<std::pair<std::string, std::string>> ParseFormBody(const std::string& body);

// The boundary a multipart/form-data Content-Type names; empty for any other type.
std::string MultipartBoundary(std::string_view contentType);
// A multipart/form-data body as name → the part's bytes, in order; parts without a name are skipped.
std::vector<std::pair<std::string, std::string>> ParseMultipartBody(std::string_view body, std::string_view boundary);

}  // namespace site
