#pragma once
// The thin router: one request to one service, by the row of the address table
// (protocol/SiteAddresses.h) its target reads as. A POST of the form's target goes to the
// submissions; a GET or HEAD of a run's replay or a find to the runs, of a page to the pages, and
// of a file's row to the served folder's files. Every
// answer leaves through Finished (site/core/Answers.h): the policy headers, validators, 304.
#include "site/core/SiteContext.h"
#include "site/files/StaticFiles.h"
#include "site/pages/PageService.h"
#include "site/runs/RunService.h"
#include "site/submissions/SubmissionService.h"
#include "site/http/Http.h"

#include <memory>
#include <string>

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
    void Dispatch(const std::shared_ptr<const http::Request>& req, http::Respond respond);
    // 404: on a page of the site under the site's path, plainly anywhere else.
    http::Response NotFoundUnder(const std::string& target) const;

    SiteContext& site_;
    Services services_;
};

}  // namespace site
