#pragma once
// The submission dialog: asks for the name under which the score is sent (online::SendSubmission).
#include <QString>
#include <optional>

namespace state {
struct ProgramCore;
}

class QWidget;

namespace ranking {

// Shows the submission dialog modally over parent, its name box holding program.playerName. "送信" sends
// and closes it; closing it any other way sends nothing and leaves SubmissionCode as it was.
// The name the score was sent under, when it was.
std::optional<QString> ShowSubmissionDialog(state::ProgramCore& program, QWidget* parent);

}  // namespace ranking
