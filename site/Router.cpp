/*
 * Routes each HTTP request to the service that answers it. Handle wraps the responder so every
 * answer, whoever gives it, passes through Finished with its request. Dispatch checks the method,
 * reads the target against the site prefix, and then hands submissions, run lookups, pages and
 * files each to their own service, or answers by itself.
 */
#include "site/Router.h"

#include "site/core/Answers.h"

#include "protocol/SiteAddresses.h"

#include <string>
#include <string_view>

namespace site {

using Route = protocol::Route;
using Verdict = protocol::Target::Verdict;

namespace {

// The text after the first '?', or empty when there is none: "/a?b=1?c" gives "b=1?c".
std::string_view Query(std::string_view target)
{
    const size_t question = target.find('?');
    return question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
}

}  // namespace

void Router::Handle(const std::shared_ptr<const http::Request>& req, http::Respond respond)
{
    // The request is captured by shared pointer, so it outlives Dispatch for services that answer
    // later from another thread.
    Dispatch(req, [req, respond = std::move(respond)](http::Response answer) { respond(Finished(*req, std::move(answer))); });
}

void Router::Dispatch(const std::shared_ptr<const http::Request>& req, http::Respond respond)
{
    const bool post = req->method == "POST";
    // Any method but GET, HEAD and POST gets 405 with an Allow header.
    if (!post && req->method != "GET" && req->method != "HEAD") {
        http::Response r = Page(405, NotFoundPage());
        r.headers.emplace_back("Allow", "GET, HEAD, POST");
        return respond(std::move(r));
    }
    const protocol::Target target =
        protocol::ReadTarget(req->method, req->target, site_.prefix, site_.config.limits.maxNameLength);
    const protocol::AddressRow* row = target.address.row;
    if (post) {
        // A POST is accepted only to the submit address. The verdict is tested first, so row is
        // read only when the target was found.
        if (target.verdict != Verdict::Found || row->route != Route::Submit)
            return respond(Page(404, NotFoundPage()));
        return services_.submissions.Serve(req, std::move(respond));
    }
    switch (target.verdict) {
    case Verdict::AddSlash: {
        // The site's path without its last "/" leads to its top page.
        http::Response r = Page(301, NotFoundPage());
        r.headers.emplace_back("Location", site_.prefix);
        return respond(std::move(r));
    }
    case Verdict::NotFound:
    case Verdict::WrongMethod:
        return respond(NotFoundUnder(req->target));
    case Verdict::Found:
    // A bad query still reaches its route, so the page or run service decides how to answer it.
    case Verdict::BadQuery:
        break;
    }
    switch (row->route) {
    case Route::RunReplay:
    case Route::FindRun:
    case Route::FindRunReplay:
        return services_.runs.Serve(target, std::move(respond));
    case Route::Submit:
    case Route::Top:
    case Route::Board:
    case Route::Player:
    case Route::Run:
        return services_.pages.Serve(PageRequestOf(target, Query(req->target), site_.config.limits.maxNameLength),
                                     std::move(respond));
    case Route::NetList:
    case Route::VersionList:
    case Route::Package:
    case Route::PackageSignature:
    case Route::PublicFile:
        break;
    }
    // Net lists, version lists, packages, their signatures and public files are all served as
    // files from the address's path.
    return respond(services_.files.Serve(protocol::PathOf(*row, target.address).toStdString()));
}

http::Response Router::NotFoundUnder(const std::string& target) const
{
    // Under the site's path, said on a page of the site; anywhere else, plainly.
    const std::string_view path = std::string_view(target).substr(0, target.find('?'));
    // A target under the prefix whose remainder does not pass PercentDecoded gets the plain 404,
    // like any target outside the site.
    if (path.substr(0, site_.prefix.size()) == site_.prefix && protocol::PercentDecoded(path.substr(site_.prefix.size()), false)) {
        const PageContext context = site_.Pages();
        return NotFound(&context);
    }
    return Page(404, NotFoundPage());
}

}  // namespace site
