#pragma once
// What the pages for people share: a run as a page lists it, the table of runs, and the links,
// names, dates and titles written the same on every page. Each page is made from plain data the
// page maker read from the store, so the pages are rendered (and tested) without one. Japanese,
// in the site's look, no script; every text that came from outside (a name above all) is escaped
// where it is written, and no outside text ever passes through a QString::arg marker.
#include "protocol/SiteProtocol.h"
#include "site/core/PageFrame.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace site {

// One run as a page lists it.
struct RunRow {
    int64_t id = 0;       // its page is runs/<id>
    int64_t rank = 0;     // on the board it is listed on; 0: not shown
    QString name;
    int32_t score = 0;
    QDate madeOn;
    protocol::Wind wind = protocol::Wind::On;
    QDateTime acceptedAt;  // invalid for runs stored before the time was kept
    bool hasReplay = false;
};

// 風あり / 風なし.
QString WindText(protocol::Wind wind);
// A date as the pages write it (yyyy/MM/dd); a dash when unknown.
QString DateText(const QDate& date);
// "2026年3月".
QString MonthText(const QDate& date);
// The heading of a board: overall or this month's, and its wind.
QString BoardTitle(const PageContext& context, BoardKind kind, protocol::Wind wind);
// An href under the site's path; path is the site's own (never outside text unencoded).
QString Href(const PageContext& context, const QString& path);
QString Link(const PageContext& context, const QString& path, const QString& html, const QString& cssClass = {});
// A name as text, isolated from the text around it so no direction mark in it turns its neighbours.
QString NameHtml(const QString& name);
QString PlayerLink(const PageContext& context, const QString& name);
QString ScoreLink(const PageContext& context, const RunRow& row);

// The columns a table of runs shows.
struct Columns {
    bool rank = true;
    bool wind = false;
};
QString RunsTable(const PageContext& context, const std::vector<RunRow>& rows, Columns columns, const QString& id = {});

}  // namespace site
