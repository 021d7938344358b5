#pragma once
// The store's schema: its steps in order, each written for both engines (sqlite/SqliteSchema.cpp,
// postgres/PostgresSchema.cpp). A store records how many it has applied and applies the rest when
// it opens.
#include <array>
#include <cstddef>
#include <vector>

namespace site {

// The steps there are; each engine lists every one, so a step added to one engine alone does
// not build.
inline constexpr size_t kSchemaSteps = 4;
using SchemaSteps = std::array<const char*, kSchemaSteps>;

namespace sqlite {
const SchemaSteps& Schema();
}
namespace postgres {
const SchemaSteps& Schema();
}

// The steps side by side, for the tests and the benchmarks that build a store of an older version.
struct Migration {
    const char* sqlite;
    const char* postgres;
};
const std::vector<Migration>& Migrations();
// The schema version from which every accepted run's replay is kept.
int ReplaysKeptFromVersion();

}  // namespace site
