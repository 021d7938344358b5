/*
 * Lists request targets with the method each arrives by and what protocol::ReadTarget is expected
 * to make of it: a verdict, the route of the row it lands on, and for a refused query the problem
 * found. Cases() builds the list afresh on each call. Its rows are grouped as one accepted address
 * per route, near misses that fall to another row or to none, paths outside the plain files,
 * methods a row does not take, and queries that fail. A row with no route expects no row at all,
 * and one with no problem expects Problem::None.
 */
#pragma once
// Request targets and how the site's address table reads them, shared by the reader's test and
// the test that nginx's locations pass on the same addresses.
#include "protocol/SiteAddresses.h"

#include <optional>
#include <string>
#include <vector>

namespace address_cases {

using protocol::Route;
using Verdict = protocol::Target::Verdict;
using Problem = protocol::Target::Problem;

// One expectation. The defaults let the Found, NotFound and WrongMethod rows leave out the
// problem, and the NotFound rows leave out the route too.
struct Case {
    const char* method;
    std::string target;
    Verdict verdict;
    // Empty when the reader should match no row; the tests then check that the address's row
    // pointer is null.
    std::optional<Route> route = std::nullopt;
    Problem problem = Problem::None;
};

inline std::vector<Case> Cases()
{
    // A complete FindRunReplay target. Later rows append one part to it, so each refused row
    // differs from an accepted address by that part alone. With "&date=03-14-2026" it is Found,
    // while "&date=2026-03-14" or the impossible "02-30-2026" fail as Fields. A second "&name=b"
    // or a cut escape "%2" makes the query Malformed, as a repeated page does for boards.
    const std::string find = "/runs/find.RPL?wind=on&score=5000&name=a";
    // Boundaries read off the rows: a run id of 18 nines is found but one of 19 digits is not, and
    // "/runs/0" and "/runs/012.RPL" are refused. A page of 0, 01, +2 or 1000000000 fails as
    // Problem::Page. An absent or empty name is Problem::NoName, while a name whose bytes are not
    // UTF-8 or hold a line break is Problem::Name. A query after the Submit row's address, even
    // one with the broken escape "%zz", still gives Found.
    return {
        // Each row's own address.
        {"POST", "/veldoran_lank.cgi", Verdict::Found, Route::Submit},
        {"GET", "/veldoran_lank.cgi?x=%zz", Verdict::Found, Route::Submit},
        {"GET", "/", Verdict::Found, Route::Top},
        {"HEAD", "/index.html?utm=x&page=9", Verdict::Found, Route::Top},
        {"GET", "/boards/off/month?page=3&utm=x", Verdict::Found, Route::Board},
        {"GET", "/player?name=%E5%90%8D+%E5%89%8D", Verdict::Found, Route::Player},
        {"GET", "/runs/999999999999999999", Verdict::Found, Route::Run},
        {"GET", "/runs/12.RPL", Verdict::Found, Route::RunReplay},
        {"GET", "/runs/find?wind=off&score=0042&name=%E5%90%8D", Verdict::Found, Route::FindRun},
        {"GET", find + "&date=03-14-2026", Verdict::Found, Route::FindRunReplay},
        {"GET", "/veldoran_net_nowind_12.txt", Verdict::Found, Route::NetList},
        {"GET", "/veldoran%5Fnet.txt?cache=1", Verdict::Found, Route::NetList},
        {"GET", "/veldoran_net_ver.txt", Verdict::Found, Route::VersionList},
        {"GET", "/veldoran.zip", Verdict::Found, Route::Package},
        {"GET", "/veldoran.zip.sig", Verdict::Found, Route::PackageSignature},
        {"GET", "/robots.txt", Verdict::Found, Route::PublicFile},
        // Near misses: another row, or none.
        {"GET", "/veldoran_net_13.txt", Verdict::Found, Route::PublicFile},
        {"GET", "/Index.html", Verdict::Found, Route::PublicFile},
        {"GET", "/runs/0", Verdict::NotFound},
        {"GET", "/runs/012.RPL", Verdict::NotFound},
        {"GET", "/runs/1000000000000000000", Verdict::NotFound},
        {"GET", "/runs/12/", Verdict::NotFound},
        {"GET", "/boards/on/daily", Verdict::NotFound},
        {"GET", "/boards/on/overall/", Verdict::NotFound},
        // Nothing outside the served folder's plain files: traversal, escapes, hidden names.
        {"GET", "/../secret.txt", Verdict::NotFound},
        {"GET", "/%2e%2e/secret.txt", Verdict::NotFound},
        {"GET", "/sub%2Finner.txt", Verdict::NotFound},
        {"GET", "/.hidden.txt", Verdict::NotFound},
        {"GET", "/-n.txt", Verdict::NotFound},
        {"GET", "/a%00.txt", Verdict::NotFound},
        {"GET", "/runs/1%2", Verdict::NotFound},
        {"GET", "/" + std::string(129, 'a'), Verdict::NotFound},
        // A method the row does not take.
        {"POST", "/runs/12", Verdict::WrongMethod, Route::Run},
        {"DELETE", "/", Verdict::WrongMethod, Route::Top},
        {"PUT", "/veldoran_lank.cgi", Verdict::WrongMethod, Route::Submit},
        // Queries that do not hold.
        {"GET", "/boards/on/overall?page=0", Verdict::BadQuery, Route::Board, Problem::Page},
        {"GET", "/boards/on/overall?page=01", Verdict::BadQuery, Route::Board, Problem::Page},
        {"GET", "/boards/on/overall?page=+2", Verdict::BadQuery, Route::Board, Problem::Page},
        {"GET", "/boards/on/overall?page=1000000000", Verdict::BadQuery, Route::Board, Problem::Page},
        {"GET", "/boards/on/overall?page=2&page=3", Verdict::BadQuery, Route::Board, Problem::Malformed},
        {"GET", "/boards/on/overall?page=2&x=%4", Verdict::BadQuery, Route::Board, Problem::Malformed},
        {"GET", "/boards/on/overall?page=2&flag", Verdict::BadQuery, Route::Board, Problem::Malformed},
        {"GET", "/boards/on/overall?page=2&&", Verdict::BadQuery, Route::Board, Problem::Malformed},
        {"GET", "/player", Verdict::BadQuery, Route::Player, Problem::NoName},
        {"GET", "/player?name=", Verdict::BadQuery, Route::Player, Problem::NoName},
        {"GET", "/player?name=%FF%FE", Verdict::BadQuery, Route::Player, Problem::Name},
        {"GET", "/player?name=a%0D%0Ab", Verdict::BadQuery, Route::Player, Problem::Name},
        {"GET", "/player?name=" + std::string(33, 'n'), Verdict::BadQuery, Route::Player, Problem::Name},
        {"GET", "/runs/find.RPL", Verdict::BadQuery, Route::FindRunReplay, Problem::Fields},
        {"GET", find + "&x=1", Verdict::BadQuery, Route::FindRunReplay, Problem::Fields},
        {"GET", "/runs/find?wind=sideways&score=5000&name=a", Verdict::BadQuery, Route::FindRun, Problem::Fields},
        {"GET", "/runs/find?wind=on&score=%2B5000&name=a", Verdict::BadQuery, Route::FindRun, Problem::Fields},
        {"GET", "/runs/find?wind=on&score=1234567890&name=a", Verdict::BadQuery, Route::FindRun, Problem::Fields},
        {"GET", find + "&date=2026-03-14", Verdict::BadQuery, Route::FindRunReplay, Problem::Fields},
        {"GET", find + "&date=02-30-2026", Verdict::BadQuery, Route::FindRunReplay, Problem::Fields},
        {"GET", find + "%E3%81", Verdict::BadQuery, Route::FindRunReplay, Problem::Fields},
        {"GET", find + "%2", Verdict::BadQuery, Route::FindRunReplay, Problem::Malformed},
        {"GET", find + "&name=b", Verdict::BadQuery, Route::FindRunReplay, Problem::Malformed},
        {"GET", find + std::string(1024, '&'), Verdict::BadQuery, Route::FindRunReplay, Problem::Malformed},
    };
}

}  // namespace address_cases
