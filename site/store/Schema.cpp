#include "site/store/Schema.h"

#include <string_view>

namespace site {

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

        // Ranks from counts: how many scores stand at each score, and in each band of 256 points,
        // on each board ('all', or a month 'yyyy-mm'). A rank is then a sum over the bands above
        // and the scores above within its band, a few hundred rows whatever the table holds, plus
        // the ties, which an acceptance reads from its own count. A month's scores are read
        // through an index that starts with the month, in the order of its list. The lists'
        // writer learns of changes from two counters, and publishes the lists for every process.
        // The counts of the scores already stored are filled here.
        {R"(DROP INDEX scores_by_month;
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
         // PostgreSQL counts the list changes in sequences, moved after an acceptance commits: a
         // counter row, or a NOTIFY, would hold every committing acceptance behind the one before.
         // An acceptance is one call of accept_score, whose lock on its score stores equal scores
         // one at a time, so their ids follow the order their counts were taken. A band's count is
         // spread over 8 rows (by the score's id), since acceptances of one band would otherwise
         // each wait for the one before to commit; a removal takes one off its own id's row, which
         // may then stand below zero: only the band's sum means anything.
         R"(DROP INDEX scores_by_month;
             CREATE INDEX scores_by_month ON scores (substr(made_on, 1, 7), score DESC, id);
             CREATE TABLE score_counts (board TEXT NOT NULL, score INTEGER NOT NULL, n INTEGER NOT NULL,
                                        PRIMARY KEY (board, score)) WITH (fillfactor = 50);
             CREATE TABLE band_counts (board TEXT NOT NULL, band INTEGER NOT NULL, slot INTEGER NOT NULL,
                                       n INTEGER NOT NULL, PRIMARY KEY (board, band, slot)) WITH (fillfactor = 50);
             INSERT INTO score_counts SELECT 'all', score, count(*) FROM scores GROUP BY score;
             INSERT INTO score_counts SELECT substr(made_on, 1, 7), score, count(*) FROM scores
                 GROUP BY substr(made_on, 1, 7), score;
             INSERT INTO band_counts SELECT board, score >> 8, 0, sum(n) FROM score_counts GROUP BY board, score >> 8;
             CREATE SEQUENCE list_acceptances;
             CREATE SEQUENCE list_removals;
             CREATE TABLE net_lists (name TEXT PRIMARY KEY, body BYTEA NOT NULL, generation BIGINT NOT NULL);
             CREATE TABLE lists_published (id INTEGER PRIMARY KEY CHECK (id = 1), generation BIGINT NOT NULL,
                                           acceptances BIGINT NOT NULL, removals BIGINT NOT NULL);
             INSERT INTO lists_published VALUES (1, 0, 0, 0);

             CREATE FUNCTION scores_ahead(p_board TEXT, p_score INTEGER) RETURNS BIGINT LANGUAGE sql STABLE AS $$
               SELECT (SELECT coalesce(sum(n), 0) FROM band_counts WHERE board = p_board AND band > (p_score >> 8))
                    + (SELECT coalesce(sum(n), 0) FROM score_counts
                        WHERE board = p_board AND score > p_score AND score < (((p_score >> 8) + 1) << 8))
             $$;

             CREATE FUNCTION accept_score(p_code TEXT, p_digest TEXT, p_name TEXT, p_score INTEGER, p_made_on TEXT,
                                          p_address TEXT)
             RETURNS TABLE (overall_rank BIGINT, month_rank BIGINT) LANGUAGE plpgsql AS $$
             DECLARE
               v_month TEXT := substr(p_made_on, 1, 7);
               v_id BIGINT;
               v_ties BIGINT;
               v_month_ties BIGINT;
             BEGIN
               PERFORM pg_advisory_xact_lock(8643, p_score);
               INSERT INTO scores (code, replay_digest, name, score, made_on, address)
                 VALUES (p_code, p_digest, p_name, p_score, p_made_on, p_address)
                 ON CONFLICT DO NOTHING RETURNING id INTO v_id;
               IF v_id IS NULL THEN
                 RETURN;
               END IF;
               -- Rows taken in the same order by every acceptance and removal, so none waits on another
               -- in a circle; the bands last, as others of the band wait for them until the commit.
               INSERT INTO score_counts AS c VALUES ('all', p_score, 1)
                 ON CONFLICT (board, score) DO UPDATE SET n = c.n + 1 RETURNING c.n - 1 INTO v_ties;
               INSERT INTO score_counts AS c VALUES (v_month, p_score, 1)
                 ON CONFLICT (board, score) DO UPDATE SET n = c.n + 1 RETURNING c.n - 1 INTO v_month_ties;
               overall_rank := 1 + v_ties + scores_ahead('all', p_score);
               month_rank := 1 + v_month_ties + scores_ahead(v_month, p_score);
               INSERT INTO band_counts AS c VALUES ('all', p_score >> 8, v_id % 8, 1)
                 ON CONFLICT (board, band, slot) DO UPDATE SET n = c.n + 1;
               INSERT INTO band_counts AS c VALUES (v_month, p_score >> 8, v_id % 8, 1)
                 ON CONFLICT (board, band, slot) DO UPDATE SET n = c.n + 1;
               RETURN NEXT;
             END $$;

             CREATE FUNCTION remove_score(p_code TEXT) RETURNS BOOLEAN LANGUAGE plpgsql AS $$
             DECLARE
               v_score INTEGER;
               v_id BIGINT;
               v_month TEXT;
             BEGIN
               SELECT score INTO v_score FROM scores WHERE code = p_code;
               IF NOT FOUND THEN
                 RETURN false;
               END IF;
               PERFORM pg_advisory_xact_lock(8643, v_score);
               DELETE FROM scores WHERE code = p_code RETURNING id, substr(made_on, 1, 7) INTO v_id, v_month;
               IF NOT FOUND THEN
                 RETURN false;
               END IF;
               UPDATE score_counts SET n = n - 1 WHERE board = 'all' AND score = v_score;
               UPDATE score_counts SET n = n - 1 WHERE board = v_month AND score = v_score;
               INSERT INTO band_counts AS c VALUES ('all', v_score >> 8, v_id % 8, -1)
                 ON CONFLICT (board, band, slot) DO UPDATE SET n = c.n - 1;
               INSERT INTO band_counts AS c VALUES (v_month, v_score >> 8, v_id % 8, -1)
                 ON CONFLICT (board, band, slot) DO UPDATE SET n = c.n - 1;
               RETURN true;
             END $$;)"},

        // Kept runs and wind boards. Each run's replay (the file form as sent) is kept in a table
        // of its own, so the scores' rows stay small for the lists; the scores stored before have
        // none. Every score gets its wind (1 on, 0 off); those stored before were all played with
        // wind, the only boards there were, so their counts stay as they are. The lists' indexes
        // start with the wind, and a name's runs are read through an index of their own.
        {R"(ALTER TABLE scores ADD COLUMN wind INTEGER NOT NULL DEFAULT 1;
             CREATE TABLE run_replays (score_id INTEGER PRIMARY KEY REFERENCES scores (id) ON DELETE CASCADE,
                                       replay BLOB NOT NULL);
             DROP INDEX scores_by_rank;
             CREATE INDEX scores_by_rank ON scores (wind, score DESC, id);
             DROP INDEX scores_by_month;
             CREATE INDEX scores_by_month ON scores (wind, substr(made_on, 1, 7), score DESC, id);
             CREATE INDEX scores_by_name ON scores (name, score DESC, id);)",
         // A wind-off board is the wind-on board's name after "off:" (board_of). Equal scores of
         // one wind are stored one at a time (the lock on the wind and the score), as before.
         R"(ALTER TABLE scores ADD COLUMN wind SMALLINT NOT NULL DEFAULT 1;
             CREATE TABLE run_replays (score_id BIGINT PRIMARY KEY REFERENCES scores (id) ON DELETE CASCADE,
                                       replay BYTEA NOT NULL);
             DROP INDEX scores_by_rank;
             CREATE INDEX scores_by_rank ON scores (wind, score DESC, id);
             DROP INDEX scores_by_month;
             CREATE INDEX scores_by_month ON scores (wind, substr(made_on, 1, 7), score DESC, id);
             CREATE INDEX scores_by_name ON scores (name, score DESC, id);

             CREATE FUNCTION board_of(p_wind INTEGER, p_key TEXT) RETURNS TEXT LANGUAGE sql IMMUTABLE AS $$
               SELECT CASE WHEN p_wind = 1 THEN p_key ELSE 'off:' || p_key END
             $$;

             DROP FUNCTION accept_score(TEXT, TEXT, TEXT, INTEGER, TEXT, TEXT);
             CREATE FUNCTION accept_score(p_code TEXT, p_digest TEXT, p_name TEXT, p_score INTEGER, p_made_on TEXT,
                                          p_address TEXT, p_wind INTEGER, p_replay BYTEA)
             RETURNS TABLE (run_id BIGINT, overall_rank BIGINT, month_rank BIGINT) LANGUAGE plpgsql AS $$
             DECLARE
               v_all TEXT := board_of(p_wind, 'all');
               v_month TEXT := board_of(p_wind, substr(p_made_on, 1, 7));
               v_id BIGINT;
               v_ties BIGINT;
               v_month_ties BIGINT;
             BEGIN
               PERFORM pg_advisory_xact_lock(8644 - p_wind, p_score);
               INSERT INTO scores (code, replay_digest, name, score, made_on, address, wind)
                 VALUES (p_code, p_digest, p_name, p_score, p_made_on, p_address, p_wind)
                 ON CONFLICT DO NOTHING RETURNING id INTO v_id;
               IF v_id IS NULL THEN
                 RETURN;
               END IF;
               IF p_replay IS NOT NULL THEN
                 INSERT INTO run_replays VALUES (v_id, p_replay);
               END IF;
               INSERT INTO score_counts AS c VALUES (v_all, p_score, 1)
                 ON CONFLICT (board, score) DO UPDATE SET n = c.n + 1 RETURNING c.n - 1 INTO v_ties;
               INSERT INTO score_counts AS c VALUES (v_month, p_score, 1)
                 ON CONFLICT (board, score) DO UPDATE SET n = c.n + 1 RETURNING c.n - 1 INTO v_month_ties;
               run_id := v_id;
               overall_rank := 1 + v_ties + scores_ahead(v_all, p_score);
               month_rank := 1 + v_month_ties + scores_ahead(v_month, p_score);
               INSERT INTO band_counts AS c VALUES (v_all, p_score >> 8, v_id % 8, 1)
                 ON CONFLICT (board, band, slot) DO UPDATE SET n = c.n + 1;
               INSERT INTO band_counts AS c VALUES (v_month, p_score >> 8, v_id % 8, 1)
                 ON CONFLICT (board, band, slot) DO UPDATE SET n = c.n + 1;
               RETURN NEXT;
             END $$;

             CREATE OR REPLACE FUNCTION remove_score(p_code TEXT) RETURNS BOOLEAN LANGUAGE plpgsql AS $$
             DECLARE
               v_score INTEGER;
               v_wind INTEGER;
               v_id BIGINT;
               v_month TEXT;
               v_all TEXT;
             BEGIN
               SELECT score, wind INTO v_score, v_wind FROM scores WHERE code = p_code;
               IF NOT FOUND THEN
                 RETURN false;
               END IF;
               PERFORM pg_advisory_xact_lock(8644 - v_wind, v_score);
               DELETE FROM scores WHERE code = p_code RETURNING id, substr(made_on, 1, 7) INTO v_id, v_month;
               IF NOT FOUND THEN
                 RETURN false;
               END IF;
               v_all := board_of(v_wind, 'all');
               v_month := board_of(v_wind, v_month);
               UPDATE score_counts SET n = n - 1 WHERE board = v_all AND score = v_score;
               UPDATE score_counts SET n = n - 1 WHERE board = v_month AND score = v_score;
               INSERT INTO band_counts AS c VALUES (v_all, v_score >> 8, v_id % 8, -1)
                 ON CONFLICT (board, band, slot) DO UPDATE SET n = c.n - 1;
               INSERT INTO band_counts AS c VALUES (v_month, v_score >> 8, v_id % 8, -1)
                 ON CONFLICT (board, band, slot) DO UPDATE SET n = c.n - 1;
               RETURN true;
             END $$;)"},

        // The sends of the last minute, one row each, for the per-sender limit over every process
        // on the store. An acceptance counts its sender's rows through the first index and clears
        // a few expired rows through the second, so the table holds about a minute's sends.
        {R"(CREATE TABLE recent_sends (sender TEXT NOT NULL, sent_at INTEGER NOT NULL);
             CREATE INDEX recent_sends_by_sender ON recent_sends (sender, sent_at);
             CREATE INDEX recent_sends_by_time ON recent_sends (sent_at);)",
         // A sender's sends are counted one acceptance at a time (the lock on its sender), so two
         // processes can't both take its last place. Expired rows another acceptance is clearing
         // are left to it rather than waited for.
         R"(CREATE TABLE recent_sends (sender TEXT NOT NULL, sent_at BIGINT NOT NULL);
             CREATE INDEX recent_sends_by_sender ON recent_sends (sender, sent_at);
             CREATE INDEX recent_sends_by_time ON recent_sends (sent_at);

             CREATE FUNCTION count_send(p_sender TEXT, p_at BIGINT, p_most INTEGER, p_window BIGINT, p_clear INTEGER)
             RETURNS BOOLEAN LANGUAGE plpgsql AS $$
             BEGIN
               PERFORM pg_advisory_xact_lock(8645, hashtext(p_sender));
               IF (SELECT count(*) FROM recent_sends WHERE sender = p_sender AND sent_at > p_at - p_window) >= p_most THEN
                 RETURN false;
               END IF;
               INSERT INTO recent_sends VALUES (p_sender, p_at);
               DELETE FROM recent_sends WHERE ctid IN (SELECT ctid FROM recent_sends WHERE sent_at <= p_at - p_window
                                                       ORDER BY sent_at LIMIT p_clear FOR UPDATE SKIP LOCKED);
               RETURN true;
             END $$;)"},
    };
    return steps;
}

int ReplaysKeptFromVersion()
{
    static const int version = [] {
        const auto& steps = Migrations();
        for (size_t i = 0; i < steps.size(); ++i)
            if (std::string_view(steps[i].sqlite).find("CREATE TABLE run_replays") != std::string_view::npos)
                return int(i + 1);
        return 0;
    }();
    return version;
}

}  // namespace site
