#pragma once
// Re-playing the kept runs with the current rules: for the day a rule is mended, every stored run
// is checked as a submission is (the score it re-plays to, the hit that ends it, the ranked mode,
// the run it is), and those that no longer hold are reported and, when asked, removed.
#include "site/submissions/Checks.h"
#include "site/store/Store.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace site {

// Why a kept run no longer holds under the current rules; empty when it holds. A run kept without
// a replay cannot be re-played: it is for the caller to tell apart.
QString RecheckKeptRun(const KeptRun& run, const SubmissionLimits& limits, const ReplayPlayer& play);

// Why a kept run's stored date is not the date its code carries (a run moved to another month's
// boards, or a code that does not decode); empty when they agree.
QString RecheckKeptDate(const KeptRun& run);

struct VerifyReport {
    int64_t checked = 0;        // runs re-played, or failing before their re-play
    int64_t failed = 0;         // of them, no longer holding
    int64_t removed = 0;        // of those, removed
    int64_t withoutReplay = 0;  // stored before replays were kept, their dates right: not re-played
};

// Re-plays every kept run, reading them `batch` at a time in order of id, so that memory stays
// bounded whatever the store holds. Each run that no longer holds is told to `failure` in one
// line and, with `remove`, removed through the store (its counts with it). The lists are the
// caller's to write again.
VerifyReport VerifyKeptRuns(ScoreStore& store, bool remove, const std::function<void(const QString&)>& failure,
                            const SubmissionLimits& limits = {}, int batch = 64);

}  // namespace site
