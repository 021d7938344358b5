#include "ranking/RankingWindow.h"

#include "ranking/RankingRules.h"
#include "state/Settings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPalette>

namespace ranking {

namespace {

// The forms' placement is in twips, 15 to a pixel.
QRect Twips(int left, int top, int width, int height)
{
    const int k = state::kTwipsPerPixel;
    return QRect(left / k, top / k, width / k, height / k);
}

// "ＭＳ ゴシック": fontconfig does not know the Windows name; IPAGothic is its fixed-pitch stand-in.
// The list lines are laid out by counting characters, which only lines up in a fixed-pitch font.
QFont Gothic(double points)
{
    QFont f(QStringLiteral("IPAGothic"));
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPointSizeF(points);
    return f;
}

}  // namespace

RankingWindow::RankingWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("F5"));
    setWindowTitle(QStringLiteral("ランキング"));
    setFixedSize(Twips(0, 0, 10560, 6270).size());

    // System colours: the window-text colour as background, button face for the list text,
    // highlight text for the labels.
    const QPalette system = QApplication::palette();
    const QColor back = system.color(QPalette::WindowText);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, back);
    setPalette(pal);
    setAutoFillBackground(true);

    auto makeList = [&](const char* name, QRect geometry) {
        auto* list = new QListWidget(this);
        list->setObjectName(QLatin1String(name));
        list->setGeometry(geometry);
        list->setFont(Gothic(12));
        QPalette lp = list->palette();
        lp.setColor(QPalette::Base, back);
        lp.setColor(QPalette::Text, system.color(QPalette::Button));
        list->setPalette(lp);
        list->setSortingEnabled(false);
        return list;
    };
    List2 = makeList("List2", Twips(240, 600, 3975, 4590));
    List1 = makeList("List1", Twips(4440, 720, 5415, 4590));

    auto makeLabel = [&](const char* name, const QString& text, QRect geometry, bool visible) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QLatin1String(name));
        label->setTextFormat(Qt::PlainText);  // names are shown as typed, never as markup
        label->setFont(Gothic(15.75));
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, system.color(QPalette::HighlightedText));
        label->setPalette(p);
        label->setAutoFillBackground(false);
        label->setGeometry(geometry);
        label->setVisible(visible);
        return label;
    };
    Label1[0] = makeLabel("Label1_0", QStringLiteral("今日のランキング"), Twips(360, 120, 4215, 375), true);
    Label1[1] = makeLabel("Label1_1", QStringLiteral("総合ランキング"), Twips(4560, 120, 4215, 375), true);
    Label2 = makeLabel("Label2", QStringLiteral("あなたの記録は"), Twips(360, 5400, 0, 0), false);
    Label3 = makeLabel("Label3", QStringLiteral("名前"), Twips(2640, 5400, 3180, 315), false);
    Label4 = makeLabel("Label4", QStringLiteral("で登録されました。"), Twips(5880, 5400, 0, 0), false);
    Label5 = makeLabel("Label5",
                       QStringLiteral("F12でﾗﾝｷﾝｸﾞ送信、ｽﾍﾟｰｽｷｰでﾈｯﾄﾗﾝｷﾝｸﾞ表示、ｴﾝﾀｰｷｰで戻ります。"),
                       Twips(405, 5760, 9750, 0), false);
    Label5->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    for (QLabel* l : {Label2, Label4})
        l->adjustSize();
    Label5->resize(Label5->width(), Label5->sizeHint().height());
}

void RankingWindow::SetLabelText(QLabel* label, const QString& text)
{
    label->setText(text);
    if (label == Label2 || label == Label4)
        label->adjustSize();
    else if (label == Label5)
        label->resize(label->width(), label->sizeHint().height());
}

void RankingWindow::ShowLists(const RankingList& left, const RankingList& right)
{
    List1->clear();
    List2->clear();
    List1->addItems(ListLines(right, true));
    List2->addItems(ListLines(left, false));
}

void RankingWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (onClose)
        onClose();
}

}  // namespace ranking
