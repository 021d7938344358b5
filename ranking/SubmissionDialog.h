#pragma once
// The submission dialog: asks for the name under which the score is sent (online::SendSubmission).
namespace state {
struct Program;
}

class QWidget;

namespace ranking {

// Shows the submission dialog modally over parent, its name box holding program.playerName. "送信" sends
// and closes it; closing it any other way sends nothing and leaves SubmissionCode as it was.
void ShowSubmissionDialog(state::Program& program, QWidget* parent);

}  // namespace ranking
