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

    // Empties both lists and fills them: overallList (right, with the date column) and todayList (left).
    void ShowLists(const RankingList& left, const RankingList& right);

    QListWidget* overallList;  // right: overall ranking, or the overall net ranking
    QListWidget* todayList;  // left: today's ranking, or this month's net ranking
    std::array<QLabel*, 2> headings;  // the two headings
    QLabel* recordLabel;  // "あなたの記録は"
    QLabel* nameLabel;  // the name, or "ネットランキングで"
    QLabel* resultLabel;  // "で登録されました。", or the net ranks
    QLabel* hintLine;  // the key hint
    QLabel* boardLine;  // over everything: which board the lists show (mode, wind, local or net)

    // Sets a label's text and resizes the labels that are sized to their text.
    void SetLabelText(QLabel* label, const QString& text);

    // Shows that the window is busy (fetching the net ranking): a wait cursor over it.
    void SetBusy(bool busy);

    // Runs for every way the window closes (close box, window manager, the run's own close).
    std::function<void()> onClose;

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
    QLabel* watchHint;

signals:
    // An entry was double-clicked: it is the picked entry now.
    void entryChosen();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The two lists, widened until their widest line shows whole, and the window around them.
    void PlaceLists();
    // The headings, the result line's labels, the key hint and the watch hint.
    void PlaceLabels();
    // The board line at the top: the form's own controls move down by its height.
    void PlaceBoardLine();

    QListWidget* picked_ = nullptr;
    int designedHeight_ = 0;
};

}  // namespace ranking
