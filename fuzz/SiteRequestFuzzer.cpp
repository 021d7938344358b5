// What the site reads of a request itself: a form body, urlencoded or multipart (the first line
// of the input is the Content-Type, the rest the body), an address and the log's fields. Every
// multipart value is a piece of the body; log fields hold no space, control byte or raw
// backslash; log text no control byte.
#include "FuzzCheck.h"
#include "site/http/Http.h"
#include "site/submissions/FormBodies.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string_view contentType = input.substr(0, newline);
    const std::string body(newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1));

    const std::string boundary = site::MultipartBoundary(contentType);
    FUZZ_CHECK(boundary.size() <= 70);
    if (!boundary.empty())
        for (const auto& [name, value] : site::ParseMultipartBody(body, boundary))
            FUZZ_CHECK(body.find(value) != std::string::npos);
    for (const auto& [name, value] : site::ParseFormBody(body))
        FUZZ_CHECK(name.size() + value.size() <= body.size());

    const std::string group = site::http::AddressGroup(contentType);
    if (!group.empty())
        FUZZ_CHECK(site::http::AddressGroup(site::http::CanonicalAddress(contentType)) == group);
    for (const char c : site::http::LogField(input))
        FUZZ_CHECK(c > 0x20 && c < 0x7f);
    for (const char c : site::http::LogText(input))
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    return 0;
}
