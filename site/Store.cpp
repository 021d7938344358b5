/*
 * Lists the schema steps, each as SQL text for SQLite and for PostgreSQL, and opens a store of the
 * right engine by looking at the text of its address.
 */
#include "site/Store.h"

namespace site {

// Both texts of a step build the same table and the two indexes in the lists' order (score DESC,
// id). They differ in how ids are generated, and PostgreSQL also stamps accepted_at by default.
const std::vector<Migration>& Migrations()
{
    // Dates are stored as yyyy-mm-dd text in both engines, so a month is a range of the index.
    static const std::vector<Migration> steps = {
        {R"(CREATE TABLE scores (
               id INTEGER PRIMARY KEY AUTOINCREMENT,
               code TEXT NOT NULL UNIQUE,
               replay_digest TEXT NOT NULL UNIQUE,
               name TEXT NOT NULL,
               score INTEGER NOT NULL,
               made_on TEXT NOT NULL,
               accepted_at TEXT NOT NULL,
               address TEXT NOT NULL);
             CREATE INDEX scores_by_rank ON scores (score DESC, id);
             CREATE INDEX scores_by_month ON scores (made_on, score DESC, id);)",
         R"(CREATE TABLE scores (
               id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
               code TEXT NOT NULL UNIQUE,
               replay_digest TEXT NOT NULL UNIQUE,
               name TEXT NOT NULL,
               score INTEGER NOT NULL,
               made_on TEXT NOT NULL,
               accepted_at TIMESTAMPTZ NOT NULL DEFAULT now(),
               address TEXT NOT NULL);
             CREATE INDEX scores_by_rank ON scores (score DESC, id);
             CREATE INDEX scores_by_month ON scores (made_on, score DESC, id);)"},
    };
    // The static vector is built once, on the first call, and every caller gets the same
    // reference.
    return steps;
}

bool IsPostgresAddress(const QString& where)
{
    return where.startsWith(QLatin1String("postgresql://")) || where.startsWith(QLatin1String("postgres://")) ||
           where.contains(QLatin1String("dbname=")) || where.contains(QLatin1String("host="));
}

std::unique_ptr<ScoreStore> OpenStore(const QString& where, const StoreDeadlines& deadlines)
{
    // A PostgreSQL store gets a pool of 8 connections.
    return IsPostgresAddress(where) ? OpenPostgresStore(where, 8, deadlines) : OpenSqliteStore(where, deadlines);
}

}  // namespace site
