/*
 * Provides the starting points for the site tests. QualifyingRun scans seeds from firstSeed with
 * RunFromSeed and returns the first run it yields. TestSite points the config at a temporary
 * folder, fixes the day and a short regenerate interval, and opens a SQLite store in that same
 * folder. It then starts the server and binds the HTTP client to the port that Start returned.
 */
#pragma once
// A site on 127.0.0.1 over a temporary folder, and a qualifying run made with the game's own code.
#include "site/Site.h"

#include "Runs.h"

#include <QDate>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

namespace sitetest {

// The first qualifying run from firstSeed on.
inline game::Replay QualifyingRun(uint32_t firstSeed, uint32_t seeds = 400)
{
    for (uint32_t seed = firstSeed; seed < firstSeed + seeds; ++seed)
        if (std::optional<game::Replay> run = RunFromSeed(seed))
            return *run;
    ADD_FAILURE() << "no qualifying seed from " << firstSeed;
    // If no seed in the range qualifies, the failure is recorded and the caller gets a default
    // Replay, so the test runs on and reports further failures.
    return {};
}

struct TestSite {
    explicit TestSite(site::SiteConfig config = {}, QDate today = QDate(2026, 3, 14))
    {
        publicDir = home.filePath(QStringLiteral("public"));
        QDir().mkpath(publicDir);
        config.publicDir = publicDir;
        config.logPath = home.filePath(QStringLiteral("site.log"));
        config.Today = [today] { return today; };
        config.regenerateIntervalMs = 10;
        server = std::make_unique<site::Site>(config, site::OpenSqliteStore(home.filePath(QStringLiteral("scores.sqlite"))));
        // Port 0 lets the system choose a free port, and Start returns the port it bound.
        port = server->Start(QStringLiteral("127.0.0.1"), 0);
        EXPECT_GT(port, 0);
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
    }
    httplib::Result Post(const std::string& body)
    {
        return client->Post("/veldoran_lank.cgi", body, "application/x-www-form-urlencoded");
    }
    std::string ResultOf(const httplib::Result& r) { return r ? r->get_header_value("X-Veldoran-Result") : "no answer"; }

    QTemporaryDir home;
    QString publicDir;
    std::unique_ptr<site::Site> server;
    int port = 0;
    std::unique_ptr<httplib::Client> client;
};

}  // namespace sitetest
