#pragma once
// The store's schema: its steps in order, each in both engines' SQL side by side (Schema.cpp). A
// store records how many it has applied and applies the rest when it opens.
#include <vector>

namespace site {

struct Migration {
    const char* sqlite;
    const char* postgres;
};
const std::vector<Migration>& Migrations();
// The schema version from which every accepted run's replay is kept.
int ReplaysKeptFromVersion();

}  // namespace site
