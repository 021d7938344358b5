#pragma once
// The pages for people made from the store as it stands (site/pages/TopPage.h, BoardPage.h, RunPage.h, PlayerPage.h and TextPages.h render them).
#include "site/pages/BoardPage.h"
#include "site/pages/PlayerPage.h"
#include "site/pages/RunPage.h"
#include "site/pages/TextPages.h"
#include "site/pages/TopPage.h"
#include "site/pages/PageCache.h"
#include "site/pages/PageRoutes.h"
#include "site/store/Store.h"

namespace site {

// Runs the top page lists of each board, and of the newest.
inline constexpr int kTopPageRows = 5;
inline constexpr int kTopPageNewest = 10;
// Runs a player's page lists at most.
inline constexpr int kPlayerPageRows = 100;

// The page a request asks for, with its status: 200, or 404 for a run, a board's page or a name
// with nothing to show, 400 for a request that does not hold. Throws what the store throws
// (StoreUnavailable when the database does not answer in time).
CachedPage MakePage(ScoreStore& store, const PageContext& context, const PageRequest& request);

}  // namespace site
