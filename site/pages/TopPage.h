#pragma once
// The top page: this month's best and the overall best of each wind, and the newest runs.
#include "site/pages/RunRows.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace site {

struct TopPageData {
    struct Board {
        std::vector<RunRow> rows;  // the best few, ranked
        int64_t total = 0;         // the runs on the whole board
    };
    Board monthBest[2];    // this month's, indexed by wind: [0] on, [1] off
    Board overallBest[2];
    std::vector<RunRow> newest;  // the newest accepted runs, both winds
};
QString TopPage(const PageContext& context, const TopPageData& data);

}  // namespace site
