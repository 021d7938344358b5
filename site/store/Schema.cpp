#include "site/store/Schema.h"

#include <string_view>

namespace site {

const std::vector<Migration>& Migrations()
{
    static const std::vector<Migration> steps = [] {
        std::vector<Migration> both;
        for (size_t i = 0; i < kSchemaSteps; ++i)
            both.push_back({sqlite::Schema()[i], postgres::Schema()[i]});
        return both;
    }();
    return steps;
}

int ReplaysKeptFromVersion()
{
    static const int version = [] {
        const SchemaSteps& steps = sqlite::Schema();
        for (size_t i = 0; i < steps.size(); ++i)
            if (std::string_view(steps[i]).find("CREATE TABLE run_replays") != std::string_view::npos)
                return int(i + 1);
        return 0;
    }();
    return version;
}

}  // namespace site
