#pragma once
// The bodies a submission form posts as multipart/form-data (a urlencoded body is read by
// ParseFormBody, site/AddressReaders.h).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace site {

// The boundary a multipart/form-data Content-Type names; empty for any other type.
std::string MultipartBoundary(std::string_view contentType);
// A multipart/form-data body as name → the part's bytes, in order; parts without a name are skipped.
std::vector<std::pair<std::string, std::string>> ParseMultipartBody(std::string_view body, std::string_view boundary);

}  // namespace site
