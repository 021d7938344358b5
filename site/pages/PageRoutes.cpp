/*
 * Maps a GET to a PageRequest by reading its target against the protocol's address table, then
 * choosing the page from the route of the row it matched. Only Found and BadQuery targets become
 * pages. A BadQuery target becomes a Bad request with a message, except a player name refused only
 * for control characters, which NameWithControls lets through to be looked up. Key builds the
 * cache key from just the fields its kind uses.
 */
#include "site/pages/PageRoutes.h"

#include <QByteArray>
#include <QStringDecoder>

#include <optional>

namespace site {

using Kind = PageRequest::Kind;

namespace {

PageRequest Bad(const QString& problem)
{
    PageRequest r;
    r.kind = Kind::Bad;
    r.problem = problem;
    return r;
}

// A player's name the table refuses for its control characters alone: still looked up, since no
// stored name holds one and its page says so (404), as for a name never sent; none for a name
// that is not UTF-8 or longer than a stored name can be.
std::optional<QString> NameWithControls(std::string_view query, int maxNameLength)
{
    const auto fields = protocol::ReadQuery(query);
    if (!fields)
        return std::nullopt;
    // The first name field decides; any later ones are ignored.
    for (const auto& [key, value] : *fields) {
        if (key != protocol::kPlayerNameField)
            continue;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString name = utf8.decode(QByteArrayView(value.data(), qsizetype(value.size())));
        // Refused if the name is not valid UTF-8, is over the byte bound, or has more code points
        // than maxNameLength; toUcs4 counts a surrogate pair as one.
        if (utf8.hasError() || value.size() > protocol::kMaxNameBytes || name.toUcs4().size() > maxNameLength)
            return std::nullopt;
        return name;
    }
    return std::nullopt;
}

}  // namespace

// Only the fields a kind uses go into its key, for example "board/<slug>/month/2". None and Bad
// get an empty key.
std::string PageRequest::Key() const
{
    switch (kind) {
    case Kind::Top:
        return "top";
    case Kind::Board:
        return "board/" + WindSlug(wind).toStdString() + (board == BoardKind::Overall ? "/overall/" : "/month/") +
               std::to_string(page);
    case Kind::Run:
        return "run/" + std::to_string(id);
    case Kind::Player:
        return "player/" + name.toStdString();
    case Kind::SendHowTo:
        return "send";
    case Kind::None:
    case Kind::Bad:
        break;
    }
    return {};
}

PageRequest PageRequestOf(const protocol::Target& target, std::string_view query, int maxNameLength)
{
    using Verdict = protocol::Target::Verdict;
    using Route = protocol::Route;
    PageRequest r;
    const protocol::Address& a = target.address;
    // Any other verdict leaves kind None, which is no page.
    if (target.verdict != Verdict::Found && target.verdict != Verdict::BadQuery)
        return r;
    const bool bad = target.verdict == Verdict::BadQuery;
    switch (a.row->route) {
    case Route::Top:
        r.kind = Kind::Top;
        break;
    case Route::Submit:
        r.kind = Kind::SendHowTo;
        break;
    case Route::Run:
        r.kind = Kind::Run;
        r.id = a.id;
        break;
    case Route::Board:
        if (bad)
            return Bad(QStringLiteral("ページ番号は 1 から始まる数で指定してください。"));
        r.kind = Kind::Board;
        r.wind = a.wind;
        r.board = a.board;
        r.page = a.page;
        break;
    case Route::Player:
        if (bad) {
            // Only a Name problem gets a second look; any other problem with a player query asks
            // for a name.
            if (target.problem != protocol::Target::Problem::Name)
                return Bad(QStringLiteral("名前を指定してください。"));
            const std::optional<QString> name = NameWithControls(query, maxNameLength);
            if (!name)
                return Bad(QStringLiteral("その名前の記録はありません。"));
            r.name = *name;
        } else {
            r.name = a.name;
        }
        r.kind = Kind::Player;
        break;
    // Routes that are not pages leave kind None.
    default:
        break;
    }
    return r;
}

PageRequest ParsePageRequest(std::string_view path, std::string_view query, int maxNameLength)
{
    // The decoded path is percent-encoded again, keeping "/", so ReadTarget reads it as a raw
    // target. The query is appended as it came.
    std::string target = "/" + QByteArray(path.data(), qsizetype(path.size())).toPercentEncoding("/").toStdString();
    if (!query.empty())
        target += "?" + std::string(query);
    return PageRequestOf(protocol::ReadTarget("GET", target, "/", maxNameLength), query, maxNameLength);
}

}  // namespace site
