#pragma once
// The thin router: one request to one service, by its method and address. A POST of the form's
// target goes to the submissions; a GET or HEAD of a run address to the runs, of a page's path
// to the pages, and of anything else under the site's path to the served folder's files. Every
// answer leaves through Finished (site/core/Answers.h): the policy headers, validators, 304.
#include "site/core/SiteContext.h"
#include "site/files/StaticFiles.h"
#include "site/pages/PageService.h"
#include "site/runs/RunService.h"
#include "site/submissions/SubmissionService.h"
#include "site/Http.h"

#include <memory>

namespace site {

class Router {
public:
    struct Services {
        SubmissionService& submissions;
        RunService& runs;
        PageService& pages;
        StaticFiles& files;
    };
    Router(SiteContext& site, Services services) : site_(site), services_(services) {}

    void Handle(const std::shared_ptr<const http::Request>& req, http::Respond respond);

private:
    void Route(const std::shared_ptr<const http::Request>& req, http::Respond respond);

    SiteContext& site_;
    Services services_;
};

}  // namespace site
