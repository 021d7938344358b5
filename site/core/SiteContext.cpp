/*
 * Builds the shared context after making the configured path "/" at both ends, so that prefix and
 * every page link come from the same path.
 */
#include "site/core/SiteContext.h"

namespace site {

namespace {

SiteConfig WithFullPath(SiteConfig config)
{
    // Appending before prepending covers an empty path: "" becomes "/", and "site" becomes "site/"
    // and then "/site/".
    if (!config.prefix.endsWith(u'/'))
        config.prefix += u'/';
    if (!config.prefix.startsWith(u'/'))
        config.prefix.prepend(u'/');
    return config;
}

}  // namespace

SiteContext::SiteContext(SiteConfig settings)
    : config(WithFullPath(std::move(settings))), prefix(config.prefix.toStdString()), log(config.logPath, config.trustForwardedFor)
{
}

}  // namespace site
