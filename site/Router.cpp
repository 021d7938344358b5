#include "site/Router.h"

#include "site/core/Answers.h"
#include "site/AddressReaders.h"

#include <string>
#include <string_view>

namespace site {

void Router::Handle(const std::shared_ptr<const http::Request>& req, http::Respond respond)
{
    Route(req, [req, respond = std::move(respond)](http::Response answer) { respond(Finished(*req, std::move(answer))); });
}

void Router::Route(const std::shared_ptr<const http::Request>& req, http::Respond respond)
{
    const std::string& prefix = site_.prefix;
    const std::string& target = req->target;
    const size_t question = target.find('?');
    const std::string path = target.substr(0, question);
    const std::string_view query = question == std::string::npos ? std::string_view() : std::string_view(target).substr(question + 1);
    std::string name;
    const bool underSite = path.size() >= prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
                           PercentDecoded(std::string_view(path).substr(prefix.size()), name);
    if (req->method == "POST") {
        if (!underSite || name != protocol::kSubmitPath)
            return respond(Page(404, NotFoundPage()));
        return services_.submissions.Serve(req, std::move(respond));
    }
    if (req->method == "GET" || req->method == "HEAD") {
        if (!underSite) {
            // The site's path without its last "/" leads to its top page.
            if (path.size() + 1 == prefix.size() && prefix.compare(0, path.size(), path) == 0) {
                http::Response r = Page(301, NotFoundPage());
                r.headers.emplace_back("Location", prefix);
                return respond(std::move(r));
            }
            return respond(Page(404, NotFoundPage()));
        }
        if (const RunAddress run = ParseRunAddress(name, query); run.kind != RunAddress::Kind::None)
            return services_.runs.Serve(run, std::move(respond));
        const PageRequest page = ParsePageRequest(name, query, site_.config.limits.maxNameLength);
        if (page.kind != PageRequest::Kind::None)
            return services_.pages.Serve(page, std::move(respond));
        return respond(services_.files.Serve(name));
    }
    http::Response r = Page(405, NotFoundPage());
    r.headers.emplace_back("Allow", "GET, HEAD, POST");
    respond(std::move(r));
}

}  // namespace site
