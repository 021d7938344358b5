/*
 * Picks the engine from the address's form: a PostgreSQL URI or keyword string opens PostgreSQL,
 * anything else a SQLite file. A new store gets a pool of 8 connections, an existing one 1.
 */
#include "site/store/Store.h"

namespace site {

bool IsPostgresAddress(const QString& where)
{
    // Any path containing "host=" or "dbname=" counts as a PostgreSQL address.
    return where.startsWith(QLatin1String("postgresql://")) || where.startsWith(QLatin1String("postgres://")) ||
           where.contains(QLatin1String("dbname=")) || where.contains(QLatin1String("host="));
}

std::unique_ptr<ScoreStore> OpenStore(const QString& where, const StoreDeadlines& deadlines)
{
    return IsPostgresAddress(where) ? OpenPostgresStore(where, 8, deadlines) : OpenSqliteStore(where, deadlines);
}

std::unique_ptr<ScoreStore> OpenExistingStore(const QString& where, const StoreDeadlines& deadlines)
{
    return IsPostgresAddress(where) ? OpenExistingPostgresStore(where, 1, deadlines)
                                    : OpenExistingSqliteStore(where, deadlines);
}

}  // namespace site
