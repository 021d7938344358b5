#pragma once
// The pages of words alone: how scores are sent, and a request for a page that does not hold.
#include "site/pages/RunRows.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace site {

// A GET of the submission's address: how a score is sent (from the game, F12, 送信).
QString SendHowToPage(const PageContext& context);

// A request for a page that does not hold: a page number, an id or a name that is not one.
QString BadPageRequestPage(const PageContext& context, const QString& what);

}  // namespace site
