#pragma once
// The ranking window: today's (or this month's) ranking on the left, the overall (or overall
// net) ranking on the right, the result line and the key hint below. It shows what it is given;
// the ranking run decides what that is.
#include "ranking/RankingFile.h"

#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QLabel;
class QListWidget;

namespace ranking {

class RankingWindow : public QWidget {
    Q_OBJECT
public:
    RankingWindow();

    // Empties both lists and fills them: the overall list (right, with the date column) and
    // today's (left).
    void ShowLists(const RankingList& left, const RankingList& right);

    QListWidget* OverallList() const { return overallList_; }  // right: overall ranking, or the overall net ranking
    QListWidget* TodayList() const { return todayList_; }      // left: today's ranking, or this month's net ranking
    QLabel* Heading(int i) const { return headings_[i]; }      // the two headings, left (0) and right
    QLabel* RecordLabel() const { return recordLabel_; }       // "あなたの記録は"
    QLabel* NameLabel() const { return nameLabel_; }           // the name, or "ネットランキングで"
    QLabel* ResultLabel() const { return resultLabel_; }       // "で登録されました。", or the net ranks
    QLabel* HintLine() const { return hintLine_; }             // the key hint
    QLabel* BoardLine() const { return boardLine_; }  // over everything: which board the lists show (mode, wind, local or net)

    // Sets a label's text and resizes the labels that are sized to their text.
    void SetLabelText(QLabel* label, const QString& text);

    // Shows that the window is busy (fetching the net ranking): a wait cursor over it.
    void SetBusy(bool busy);

    // Runs for every way the window closes (close box, window manager, the run's own close).
    std::function<void()> OnClose;

    // Picking an entry of the net ranking to watch its run: a list takes the keyboard (its own
    // keys move within it) and shows its entry picked, the first when none was.
    void PickList(bool overall);
    struct Picked {
        bool overall = false;  // the right list
        int row = 0;           // the line, from 0
    };
    // The entry picked in the list last picked or clicked, if any.
    std::optional<Picked> PickedEntry() const;
    // The line under the hint line that says how to watch, shown while text is not empty; the
    // window grows by its height while it shows.
    void SetWatchHint(const QString& text);

signals:
    // An entry was double-clicked: it is the picked entry now.
    void EntryChosen();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The two lists, widened until their widest line shows whole, and the window around them.
    void PlaceLists();
    // The headings, the result line's labels, the key hint and the watch hint.
    void PlaceLabels();
    // The board line at the top: the form's own controls move down by its height.
    void PlaceBoardLine();

    QListWidget* overallList_;
    QListWidget* todayList_;
    std::array<QLabel*, 2> headings_;
    QLabel* recordLabel_;
    QLabel* nameLabel_;
    QLabel* resultLabel_;
    QLabel* hintLine_;
    QLabel* boardLine_;
    QLabel* watchHint_;  // under the hint line: how to watch a picked entry's run
    QListWidget* picked_ = nullptr;
    int designedHeight_ = 0;
};

}  // namespace ranking
