/*
 * Closes an OpenFile's descriptor when the OpenFile is destroyed. Looks up request headers by name
 * without regard to case, keeping every match in the order it arrived.
 */
#include "site/http/Message.h"

#include <strings.h>
#include <unistd.h>

namespace site::http {

OpenFile::~OpenFile()
{
    if (fd >= 0)
        close(fd);
}

std::vector<std::string> Request::Headers(std::string_view name) const
{
    std::vector<std::string> values;
    for (const auto& [n, v] : headers)
        if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0)
            values.push_back(v);
    return values;
}

std::string Request::Header(std::string_view name) const
{
    std::vector<std::string> values = Headers(name);
    return values.empty() ? std::string() : values.back();
}

}  // namespace site::http
