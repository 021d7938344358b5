// nginx's locations as the build wrote them: the address table's own, and nginx picks for every
// address the row the site reads it as (a file it serves, or passed with the row's methods), and
// nothing for an address the site has no row for.
#include "AddressCases.h"

#include "protocol/SiteNginx.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace address_cases;

struct Location {
    bool exact;
    QString path;  // exact: the path; else the regular expression, anchored
    bool passed;
    QString methods;  // limit_except's, for a passed location
};

std::vector<Location> Locations(const QString& text)
{
    static const QRegularExpression location(QStringLiteral(R"re(location (=|~) (?:"(\^/.*\$)"|/(\S*)) \{\n((?:.*\n)*?)        \})re"));
    static const QRegularExpression limit(QStringLiteral(R"(limit_except ([A-Z ]+) \{)"));
    std::vector<Location> out;
    for (auto it = location.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString body = m.captured(4);
        out.push_back({m.captured(1) == QLatin1String("="), m.captured(1) == QLatin1String("=") ? m.captured(3) : m.captured(2),
                       body.contains(QLatin1String("proxy_pass http://veldoran_site;")), limit.match(body).captured(1)});
    }
    return out;
}

// The location nginx takes for a path (already decoded, without its leading "/"): an exact one
// first, else the first regular expression that matches; -1 for none (the last "location /").
int Choose(const std::vector<Location>& locations, const QString& path)
{
    for (size_t i = 0; i < locations.size(); ++i)
        if (locations[i].exact && locations[i].path == path)
            return int(i);
    for (size_t i = 0; i < locations.size(); ++i)
        if (!locations[i].exact && QRegularExpression(locations[i].path).match(QLatin1Char('/') + path).hasMatch())
            return int(i);
    return -1;
}

TEST(SiteNginx, TheBuildsLocationsAreTheTablesAndAgreeWithItsReader)
{
    QFile file(QStringLiteral(VELDORAN_NGINX_LOCATIONS));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_EQ(text.toStdString(), protocol::NginxLocations().toStdString());
    EXPECT_TRUE(text.endsWith(QLatin1String("        location / {\n            return 404;\n        }\n")));

    // One location a row, in the table's order, each served or passed as its row says.
    const std::vector<Location> locations = Locations(text);
    const auto table = protocol::SiteAddressTable();
    ASSERT_EQ(locations.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].pattern);
        EXPECT_EQ(locations[i].passed, table[i].servedBy == protocol::ServedBy::Site);
        if (locations[i].passed)
            EXPECT_EQ(locations[i].methods, table[i].methods & protocol::kPost ? QStringLiteral("GET POST") : QStringLiteral("GET"));
    }

    // nginx and the site's reader pick the same row for every address: the cases' paths (those
    // nginx itself would not refuse or rewrite first) and every writer's.
    std::vector<std::string> paths;
    for (const Case& c : Cases()) {
        const std::string path = c.target.substr(1, c.target.find('?') - 1);
        if (path.find("..") == std::string::npos && path.find("%2") == std::string::npos && path.find("%00") == std::string::npos)
            paths.push_back(*protocol::PercentDecoded(path, false));
    }
    for (const QString& written : {protocol::BoardPath(protocol::Wind::Off, protocol::BoardKind::Month, 2), protocol::PlayerPath(QStringLiteral("x")),
                                   protocol::RunReplayPath(7), protocol::NetMonthRemoteName(10, protocol::Wind::Off)})
        paths.push_back(written.section(QLatin1Char('?'), 0, 0).toStdString());
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::optional<protocol::Address> a = protocol::ReadPath(path);
        EXPECT_EQ(Choose(locations, QString::fromStdString(path)), a ? int(a->row - table.data()) : -1);
    }
}

}  // namespace
