#include "ranking/RankingWindow.h"

#include "platform/Fonts.h"
#include "platform/ScreenPlacement.h"
#include "platform/Twips.h"
#include "ranking/RankingRules.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace ranking {

namespace {

// The forms' placement is in twips.
QRect Twips(int left, int top, int width, int height)
{
    using plat::TwipsToPixels;
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

// "ＭＳ ゴシック", asked for as fixed pitch: the list lines are laid out in columns of half a
// full-width character, which line up in it.
QFont Gothic(double points)
{
    QFont f = plat::GothicFont(points);
    f.setFixedPitch(true);
    return f;
}

// The widest line a list must show whole: 8 full-width characters of name, a 5-digit score and,
// on the right, a date.
QString WidestLine(bool withDate)
{
    return ListLine(99999, QStringLiteral("全角八文字の名前"), 99999, QStringLiteral("12-31-2026"), withDate);
}

// The width a list needs to show line whole beside its scroll bar.
int ListWidthFor(QListWidget* list, const QString& line)
{
    list->addItem(line);
    const int width = list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                      list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list->verticalScrollBar());
    list->clear();
    return width;
}

// A list in the window's colours: button face on the window-text colour.
QListWidget* MakeList(QWidget* window, const char* name, QRect geometry)
{
    const QPalette system = QApplication::palette();
    auto* list = new QListWidget(window);
    list->setObjectName(QLatin1String(name));
    list->setGeometry(geometry);
    list->setFont(Gothic(12));
    QPalette lp = list->palette();
    lp.setColor(QPalette::Base, system.color(QPalette::WindowText));
    lp.setColor(QPalette::Text, system.color(QPalette::Button));
    // The entry picked to watch shows as clearly when the list has no focus.
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        lp.setColor(QPalette::Inactive, role, system.color(QPalette::Active, role));
    list->setPalette(lp);
    list->setSortingEnabled(false);
    return list;
}

// A plain-text label in highlight-text colour on the window's background.
QLabel* MakeLabel(QWidget* window, const char* name, const QString& text, QRect geometry, bool visible)
{
    auto* label = new QLabel(text, window);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);  // names are shown as typed, never as markup
    label->setFont(Gothic(15.75));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::HighlightedText));
    label->setPalette(p);
    label->setAutoFillBackground(false);
    label->setGeometry(geometry);
    label->setVisible(visible);
    return label;
}

}  // namespace

RankingWindow::RankingWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("rankingWindow"));
    setWindowTitle(QStringLiteral("ランキング"));
    setFixedSize(Twips(0, 0, 10560, 6270).size());
    // The system's window-text colour as background.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QApplication::palette().color(QPalette::WindowText));
    setPalette(pal);
    setAutoFillBackground(true);

    PlaceLists();
    PlaceLabels();
    PlaceBoardLine();
    designedHeight_ = height();
    for (QListWidget* list : {todayList_, overallList_}) {
        connect(list, &QListWidget::currentRowChanged, this, [this, list] { picked_ = list; });
        connect(list, &QListWidget::itemDoubleClicked, this, [this, list] {
            picked_ = list;
            emit EntryChosen();
        });
    }
}

void RankingWindow::PlaceLists()
{
    todayList_ = MakeList(this, "todayList", Twips(240, 600, 3975, 4590));
    overallList_ = MakeList(this, "overallList", Twips(4440, 720, 5415, 4590));
    // The lists grow from their designed widths until the widest line shows whole; the right
    // list and the window move and grow with them.
    const int gap = overallList_->x() - todayList_->geometry().right() - 1;
    todayList_->resize(std::max(todayList_->width(), ListWidthFor(todayList_, WidestLine(false))), todayList_->height());
    overallList_->move(todayList_->geometry().right() + 1 + gap, overallList_->y());
    overallList_->resize(std::max(overallList_->width(), ListWidthFor(overallList_, WidestLine(true))),
                        overallList_->height());
    const int margin = todayList_->x();
    setFixedSize(std::max(width(), overallList_->geometry().right() + 1 + margin), height());
}

void RankingWindow::PlaceLabels()
{
    headings_[0] = MakeLabel(this, "todayHeading", QStringLiteral("今日のランキング"), Twips(360, 120, 4215, 375), true);
    headings_[1] = MakeLabel(this, "overallHeading", QStringLiteral("総合ランキング"), Twips(4560, 120, 4215, 375), true);
    // The right heading keeps its place over the right list, wherever the list moved.
    headings_[1]->move(overallList_->x() + (headings_[1]->x() - Twips(4440, 0, 0, 0).x()), headings_[1]->y());
    recordLabel_ = MakeLabel(this, "recordLabel", QStringLiteral("あなたの記録は"), Twips(360, 5400, 0, 0), false);
    nameLabel_ = MakeLabel(this, "nameLabel", QStringLiteral("名前"), Twips(2640, 5400, 3180, 315), false);
    resultLabel_ = MakeLabel(this, "resultLabel", QStringLiteral("で登録されました。"), Twips(5880, 5400, 0, 0), false);
    hintLine_ = MakeLabel(this, "hintLine",
                         QStringLiteral("F12でﾗﾝｷﾝｸﾞ送信、ｽﾍﾟｰｽｷｰでﾈｯﾄﾗﾝｷﾝｸﾞ表示、ｴﾝﾀｰｷｰで戻ります。"),
                         Twips(405, 5760, 9750, 0), false);
    // Centred across the window, as designed, with the same margins on both sides.
    hintLine_->setGeometry(hintLine_->x(), hintLine_->y(), width() - 2 * hintLine_->x(), 0);
    hintLine_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    for (QLabel* l : {recordLabel_, resultLabel_})
        l->adjustSize();
    hintLine_->resize(hintLine_->width(), hintLine_->sizeHint().height());

    watchHint_ = MakeLabel(this, "watchHint", QString(), QRect(hintLine_->x(), 0, hintLine_->width(), 0), false);
    watchHint_->setFont(Gothic(10.5));
    watchHint_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

void RankingWindow::PlaceBoardLine()
{
    const QList<QWidget*> designed = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    const QRect first = headings_[0]->geometry();
    boardLine_ = MakeLabel(this, "boardLine", QString(), QRect(), true);
    boardLine_->setFont(Gothic(10.5));
    // As tall as a line of text needs, asked of the label with text in it.
    boardLine_->setText(QStringLiteral("風"));
    boardLine_->setGeometry(first.x(), first.y(), width() - 2 * first.x(), boardLine_->sizeHint().height());
    boardLine_->clear();
    const int shift = boardLine_->height() + 2;
    for (QWidget* w : designed)
        w->move(w->x(), w->y() + shift);
    setFixedSize(width(), height() + shift);
}

void RankingWindow::PickList(bool overall)
{
    QListWidget* list = overall ? overallList_ : todayList_;
    picked_ = list;
    list->setFocus();
    if (list->count() > 0)
        list->setCurrentRow(std::max(list->currentRow(), 0), QItemSelectionModel::ClearAndSelect);
}

std::optional<RankingWindow::Picked> RankingWindow::PickedEntry() const
{
    if (!picked_ || picked_->currentRow() < 0)
        return std::nullopt;
    return Picked{picked_ == overallList_, picked_->currentRow()};
}

void RankingWindow::SetWatchHint(const QString& text)
{
    watchHint_->setText(text);
    watchHint_->setVisible(!text.isEmpty());
    const int top = hintLine_->geometry().bottom() + 3;
    watchHint_->setGeometry(hintLine_->x(), top, hintLine_->width(), watchHint_->sizeHint().height());
    setFixedSize(width(), text.isEmpty() ? designedHeight_
                                         : std::max(designedHeight_, watchHint_->geometry().bottom() + 1 + 6));
    // Grown where it stood, the window may reach past the screen's bottom: it moves up as needed.
    if (isVisible())
        move(plat::PlaceOnScreen(frameGeometry()));
}

void RankingWindow::SetLabelText(QLabel* label, const QString& text)
{
    label->setText(text);
    if (label == recordLabel_ || label == resultLabel_)
        label->adjustSize();
    else if (label == hintLine_)
        label->resize(label->width(), label->sizeHint().height());
}

void RankingWindow::ShowLists(const RankingList& left, const RankingList& right)
{
    overallList_->clear();
    todayList_->clear();
    picked_ = nullptr;
    overallList_->addItems(ListLines(right, true));
    todayList_->addItems(ListLines(left, false));
}

void RankingWindow::SetBusy(bool busy)
{
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void RankingWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (OnClose)
        OnClose();
}

}  // namespace ranking
