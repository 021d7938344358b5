#pragma once
// A board a page at a time, and the page past its last.
#include "site/pages/RunRows.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace site {

struct BoardPageData {
    protocol::Wind wind = protocol::Wind::On;
    BoardKind kind = BoardKind::Overall;
    int64_t page = 1;            // 1-based, within BoardPageCount(total)
    int64_t total = 0;           // the runs on the whole board
    std::vector<RunRow> rows;    // the page's rows, ranked
};
QString BoardPage(const PageContext& context, const BoardPageData& data);
// A page number past a board's last page: says so and links to its first and last pages.
QString BoardPageMissing(const PageContext& context, protocol::Wind wind, BoardKind kind, int64_t total);

}  // namespace site
