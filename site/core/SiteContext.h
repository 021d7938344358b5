#pragma once
// What every service of the site shares: its settings, its path, its date and its log. Made once
// by the site and passed by reference; the lowest floor of the site with the standard answers.
#include "site/core/PageFrame.h"
#include "site/core/SiteConfig.h"
#include "site/core/SiteLog.h"

#include <QDate>

#include <string>

namespace site {

struct SiteContext {
    // The path made "/" at both ends; the log opened where the settings say.
    explicit SiteContext(SiteConfig settings);

    SiteConfig config;
    std::string prefix;  // config.prefix as bytes: the site's path, "/" at both ends
    SiteLog log;

    QDate Today() const { return config.Today ? config.Today() : QDate::currentDate(); }
    // Where the pages stand: links under the site's path, commands under its address, today's month.
    PageContext Pages() const { return {config.prefix, config.address, Today()}; }
};

}  // namespace site
