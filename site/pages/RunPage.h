#pragma once
// One run's page: its ranks, its name, its date and how to watch its replay.
#include "site/pages/RunRows.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace site {

struct RunPageData {
    RunRow run;
    int64_t overallRank = 0;  // within its wind; 0: unknown
    int64_t monthRank = 0;    // among its wind's runs made in the same month
};
QString RunPage(const PageContext& context, const RunPageData& data);

}  // namespace site
