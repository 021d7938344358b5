#pragma once
// The ranking window F5: today's (or this month's) ranking on the left, the overall (or overall
// net) ranking on the right, the result line and the key hint below. It shows what it is given;
// the ranking run decides what that is.
#include "ranking/RankingFile.h"

#include <QWidget>
#include <array>
#include <functional>

class QLabel;
class QListWidget;

namespace ranking {

class RankingWindow : public QWidget {
    Q_OBJECT
public:
    RankingWindow();

    // Empties both lists and fills them: List1 (right, with the date column) and List2 (left).
    void ShowLists(const RankingList& left, const RankingList& right);

    QListWidget* List1;  // right: overall ranking, or the overall net ranking
    QListWidget* List2;  // left: today's ranking, or this month's net ranking
    std::array<QLabel*, 2> Label1;  // the two headings
    QLabel* Label2;  // "あなたの記録は"
    QLabel* Label3;  // the name, or "ネットランキングで"
    QLabel* Label4;  // "で登録されました。", or the net ranks
    QLabel* Label5;  // the key hint

    // Sets a label's text and resizes the labels that are sized to their text.
    void SetLabelText(QLabel* label, const QString& text);

    // Runs for every way the window closes (close box, window manager, the run's own close).
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace ranking
