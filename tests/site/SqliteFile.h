#pragma once
// A statement run straight on a site's SQLite file, as an operator or a fault would change it.
#include <QString>
#include <sqlite3.h>
#include <string>

namespace sitetest {

// A running site writes the store too (its list writer's records): waits for its lock as it would.
inline bool ExecSql(const QString& database, const std::string& sql)
{
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(database.toUtf8().constData(), &db) == SQLITE_OK &&
                    sqlite3_busy_timeout(db, 10000) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

}  // namespace sitetest
