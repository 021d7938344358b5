// The schema in SQLite, step by step: a store records how many steps it has applied and applies
// the rest when it opens.
#include "site/store/Schema.h"

namespace site::sqlite {

const SchemaSteps& Schema()
{
    static const SchemaSteps steps = {
        // Dates are stored as yyyy-mm-dd text, so a month is a range of the index.
        R"(CREATE TABLE scores (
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

        // Ranks from counts: how many scores stand at each score, and in each band of 256 points,
        // on each board ('all', or a month 'yyyy-mm'). A rank is then a sum over the bands above
        // and the scores above within its band, a few hundred rows whatever the table holds, plus
        // the ties, which an acceptance reads from its own count. A month's scores are read
        // through an index that starts with the month, in the order of its list. The lists'
        // writer learns of changes from two counters, and publishes the lists for every process.
        // The counts of the scores already stored are filled here.
        R"(DROP INDEX scores_by_month;
             CREATE INDEX scores_by_month ON scores (substr(made_on, 1, 7), score DESC, id);
             CREATE TABLE score_counts (board TEXT NOT NULL, score INTEGER NOT NULL, n INTEGER NOT NULL,
                                        PRIMARY KEY (board, score)) WITHOUT ROWID;
             CREATE TABLE band_counts (board TEXT NOT NULL, band INTEGER NOT NULL, n INTEGER NOT NULL,
                                       PRIMARY KEY (board, band)) WITHOUT ROWID;
             INSERT INTO score_counts SELECT 'all', score, count(*) FROM scores GROUP BY score;
             INSERT INTO score_counts SELECT substr(made_on, 1, 7), score, count(*) FROM scores
                 GROUP BY substr(made_on, 1, 7), score;
             INSERT INTO band_counts SELECT board, score >> 8, sum(n) FROM score_counts GROUP BY board, score >> 8;
             CREATE TABLE list_changes (id INTEGER PRIMARY KEY CHECK (id = 1), acceptances INTEGER NOT NULL,
                                        removals INTEGER NOT NULL);
             INSERT INTO list_changes VALUES (1, 0, 0);
             CREATE TABLE net_lists (name TEXT PRIMARY KEY, body BLOB NOT NULL, generation INTEGER NOT NULL);
             CREATE TABLE lists_published (id INTEGER PRIMARY KEY CHECK (id = 1), generation INTEGER NOT NULL,
                                           acceptances INTEGER NOT NULL, removals INTEGER NOT NULL);
             INSERT INTO lists_published VALUES (1, 0, 0, 0);)",

        // Kept runs and wind boards. Each run's replay (the file form as sent) is kept in a table
        // of its own, so the scores' rows stay small for the lists; the scores stored before have
        // none. Every score gets its wind (1 on, 0 off); those stored before were all played with
        // wind, the only boards there were, so their counts stay as they are. The lists' indexes
        // start with the wind, and a name's runs are read through an index of their own.
        R"(ALTER TABLE scores ADD COLUMN wind INTEGER NOT NULL DEFAULT 1;
             CREATE TABLE run_replays (score_id INTEGER PRIMARY KEY REFERENCES scores (id) ON DELETE CASCADE,
                                       replay BLOB NOT NULL);
             DROP INDEX scores_by_rank;
             CREATE INDEX scores_by_rank ON scores (wind, score DESC, id);
             DROP INDEX scores_by_month;
             CREATE INDEX scores_by_month ON scores (wind, substr(made_on, 1, 7), score DESC, id);
             CREATE INDEX scores_by_name ON scores (name, score DESC, id);)",

        // The sends of the last minute, one row each, for the per-sender limit over every process
        // on the store. An acceptance counts its sender's rows through the first index and clears
        // a few expired rows through the second, so the table holds about a minute's sends.
        R"(CREATE TABLE recent_sends (sender TEXT NOT NULL, sent_at INTEGER NOT NULL);
             CREATE INDEX recent_sends_by_sender ON recent_sends (sender, sent_at);
             CREATE INDEX recent_sends_by_time ON recent_sends (sent_at);)",
    };
    return steps;
}

}  // namespace site::sqlite
