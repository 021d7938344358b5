#pragma once
// The kept runs as the pages, the replay downloads and the verify command read them.
#include "site/store/Scores.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace site {

// A stored run as the verify command re-plays it.
struct KeptRun {
    StoredScore score;
    QString replayDigest;
    QByteArray replay;     // empty when none was kept
    // Accepted once the store kept every run's replay: an empty replay is then a lost one.
    bool acceptedWithReplay = false;
};

class RunReads {
public:
    virtual ~RunReads() = default;

    // One run; none when there is no such run.
    virtual std::optional<StoredScore> Run(int64_t id) = 0;
    // A run's replay as it was sent; none when there is no such run or no replay was kept.
    virtual std::optional<QByteArray> ReplayOf(int64_t id) = 0;
    // The newest accepted runs, newest first, both winds.
    virtual std::vector<StoredScore> Newest(int limit) = 0;
    // The runs sent under a name, best first, both winds.
    virtual std::vector<StoredScore> RunsOf(const QString& name, int limit) = 0;
    // The run a list record shows: of the runs with this wind, score and name (and date when
    // given), the best ranked. None when there is none.
    virtual std::optional<int64_t> FindRun(protocol::Wind wind, int32_t score, const QString& name,
                                           std::optional<QDate> madeOn) = 0;
    // The stored runs with ids above afterId, in order of id, at most `limit`, each with its
    // run identity and replay: the verify command reads every run this way, a batch at a time.
    virtual std::vector<KeptRun> RunsAfter(int64_t afterId, int limit) = 0;
};

}  // namespace site
