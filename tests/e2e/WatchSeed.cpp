// Seeds a running veldoran-site with accepted runs for the watching test: qualifying games made
// by the tests' pilot, posted as the game's page posts them, with codes of today. Writes each
// run's replay beside, as the site must give it back, and prints "<name> <score>" for each.
//   watch_seed PORT FOLDER NAME...   (the first name gets the best score)
#include "Runs.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <httplib.h>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const int port = std::atoi(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    std::vector<game::Replay> runs = sitetest::BranchingRuns(sitetest::kQualifyingSeed, size_t(argc - 3));
    if (runs.size() != size_t(argc - 3))
        return 1;
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.finalScore > b.finalScore; });
    httplib::Client client("127.0.0.1", port);
    for (int i = 0; i < argc - 3; ++i) {
        const QString name = QString::fromUtf8(argv[i + 3]);
        const std::string body = sitetest::SubmissionBody(
            sitetest::CodeFor(QDate::currentDate(), runs[size_t(i)].finalScore, {1, i, 1}) + name, runs[size_t(i)]);
        const httplib::Result r = client.Post("/veldoran_lank.cgi", body, "application/x-www-form-urlencoded");
        if (!r || r->get_header_value("X-Veldoran-Result") != "accepted") {
            fprintf(stderr, "%s was not accepted: %s\n", argv[i + 3], r ? r->get_header_value("X-Veldoran-Result").c_str() : "no answer");
            return 1;
        }
        QFile file(folder + QStringLiteral("/sent-%1.RPL").arg(i + 1));
        if (!file.open(QIODevice::WriteOnly) || file.write(game::EncodeReplay(runs[size_t(i)])) < 0)
            return 1;
        printf("%s %d\n", argv[i + 3], runs[size_t(i)].finalScore);
    }
    return 0;
}
