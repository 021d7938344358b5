#pragma once
// The runs sent under a name, best first.
#include "site/pages/RunRows.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace site {

struct PlayerPageData {
    QString name;
    std::vector<RunRow> runs;  // best first
    bool more = false;         // more runs were sent under the name than listed
};
QString PlayerPage(const PageContext& context, const PlayerPageData& data);

}  // namespace site
