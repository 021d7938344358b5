/*
 * Turns a PageRequest into a rendered CachedPage by reading the ScoreStore and filling the data of
 * the matching page renderer. MakePage dispatches on the request's kind to one helper per
 * store-backed page. Each helper reads only what its page lists and sets the status: 200, or 404
 * for a board page past the last, an unknown run id, or a name with no runs. Store exceptions pass
 * through to the caller.
 */
#include "site/pages/PageMaker.h"

namespace site {

using protocol::Wind;

namespace {

// Rank 0 stands for an unranked row, as on the newest list, a player's page and a run's own page.
RunRow RowOf(const StoredScore& s, int64_t rank = 0)
{
    return {s.id, rank, s.name, s.score, s.madeOn, s.wind, s.acceptedAt, s.hasReplay};
}

// Rows ranked from the rank of the first on.
std::vector<RunRow> Ranked(const std::vector<StoredScore>& scores, int64_t firstRank)
{
    std::vector<RunRow> rows;
    rows.reserve(scores.size());
    // Ranks follow position: with firstRank 101 the rows are ranked 101, 102, 103 and so on.
    for (const StoredScore& s : scores)
        rows.push_back(RowOf(s, firstRank + int64_t(rows.size())));
    return rows;
}

// For each wind, slot 0 for On and 1 for Off, this takes the top rows and the count of the current
// month and of all time. The newest runs are listed unranked.
CachedPage Top(ScoreStore& store, const PageContext& context)
{
    TopPageData data;
    const int year = context.today.year(), month = context.today.month();
    for (Wind wind : {Wind::On, Wind::Off}) {
        const int i = wind == Wind::On ? 0 : 1;
        data.monthBest[i] = {Ranked(store.BestOfMonth(wind, year, month, kTopPageRows), 1), store.CountOfMonth(wind, year, month)};
        data.overallBest[i] = {Ranked(store.Best(wind, kTopPageRows), 1), store.Count(wind)};
    }
    for (const StoredScore& s : store.Newest(kTopPageNewest))
        data.newest.push_back(RowOf(s));
    return {200, TopPage(context, data).toStdString()};
}

CachedPage Board(ScoreStore& store, const PageContext& context, const PageRequest& request)
{
    const int year = context.today.year(), month = context.today.month();
    const bool overall = request.board == BoardKind::Overall;
    BoardPageData data;
    data.wind = request.wind;
    data.kind = request.board;
    // The total serves both to check the page number and to show the count; the month board is
    // always the month of context.today.
    data.total = overall ? store.Count(request.wind) : store.CountOfMonth(request.wind, year, month);
    // A page past the last is answered with 404 before any rows are read.
    if (request.page > BoardPageCount(data.total))
        return {404, BoardPageMissing(context, request.wind, request.board, data.total).toStdString()};
    data.page = request.page;
    // Page 2 skips kBoardPageRows rows, and its ranks start at offset + 1.
    const int64_t offset = (request.page - 1) * kBoardPageRows;
    data.rows = Ranked(overall ? store.Best(request.wind, kBoardPageRows, offset)
                               : store.BestOfMonth(request.wind, year, month, kBoardPageRows, offset),
                       offset + 1);
    return {200, BoardPage(context, data).toStdString()};
}

CachedPage Run(ScoreStore& store, const PageContext& context, const PageRequest& request)
{
    const std::optional<StoredScore> run = store.Run(request.id);
    if (!run)
        return {404, NotFoundPage(&context).toStdString()};
    RunPageData data{RowOf(*run)};
    // With no ranks found, the rank fields keep RunPageData's defaults.
    if (const std::optional<Ranks> ranks = store.RanksOfRun(request.id)) {
        data.overallRank = ranks->overall;
        data.monthRank = ranks->month;
    }
    return {200, RunPage(context, data).toStdString()};
}

CachedPage Player(ScoreStore& store, const PageContext& context, const PageRequest& request)
{
    PlayerPageData data;
    data.name = request.name;
    // One row more than shown is asked for, to learn whether more exist without counting: 101 rows
    // back sets more and cuts the list to 100.
    for (const StoredScore& s : store.RunsOf(request.name, kPlayerPageRows + 1))
        data.runs.push_back(RowOf(s));
    data.more = data.runs.size() > size_t(kPlayerPageRows);
    if (data.more)
        data.runs.resize(kPlayerPageRows);
    // An unknown name still gets the rendered player page, which says it has no runs, but with
    // status 404.
    return {data.runs.empty() ? 404 : 200, PlayerPage(context, data).toStdString()};
}

}  // namespace

CachedPage MakePage(ScoreStore& store, const PageContext& context, const PageRequest& request)
{
    switch (request.kind) {
    case PageRequest::Kind::Top:
        return Top(store, context);
    case PageRequest::Kind::Board:
        return Board(store, context, request);
    case PageRequest::Kind::Run:
        return Run(store, context, request);
    case PageRequest::Kind::Player:
        return Player(store, context, request);
    // These two pages ask nothing of the store.
    case PageRequest::Kind::SendHowTo:
        return {200, SendHowToPage(context).toStdString()};
    case PageRequest::Kind::Bad:
        return {400, BadPageRequestPage(context, request.problem).toStdString()};
    // None and any kind not listed fall through to 404.
    case PageRequest::Kind::None:
        break;
    }
    return {404, NotFoundPage(&context).toStdString()};
}

}  // namespace site
