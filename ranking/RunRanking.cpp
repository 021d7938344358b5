#include "ranking/RunRanking.h"

#include "online/NetRanking.h"
#include "online/Submission.h"
#include "platform/DateText.h"
#include "platform/ScreenPlacement.h"
#include "platform/Twips.h"
#include "ranking/NameEntry.h"
#include "ranking/RankingFile.h"
#include "ranking/RankingRules.h"
#include "ranking/RankingWindow.h"

#include <QLabel>
#include <functional>
#include <QWidget>

namespace ranking {

namespace {

constexpr int kEnterGuardMs = 1000;

// The window shows the net ranking: both downloaded lists and where the score would stand. While
// the lists are fetched the window shows it is busy and its keys and close box keep working;
// leave() ends the fetch at once. A failed fetch says so on the hint line.
void ShowNetRanking(state::Program& program, RankingWindow& window, const std::function<bool()>& leave)
{
    online::TransferLimits limits;
    limits.cancelled = leave;
    window.SetBusy(true);
    const bool fetched = online::FetchNetRanking(program, limits);
    window.SetBusy(false);
    if (!fetched) {
        window.SetLabelText(window.hintLine, QStringLiteral("ネットランキングを取得できませんでした。"));
        return;
    }
    const NetRankings net = LoadNetRankings(program.DataDir, program.host.Today());
    const int overallRank = RankOf(net.overall, program.Score);
    const int monthRank = RankOf(net.month, program.Score);
    window.ShowLists(net.month, net.overall);
    window.SetLabelText(window.nameLabel, QStringLiteral("ネットランキングで"));
    window.SetLabelText(window.resultLabel, QStringLiteral("今月 %1位で、総合 %2位です。").arg(monthRank).arg(overallRank));
    window.SetLabelText(window.headings[0], QStringLiteral("今月のランキング"));
    window.SetLabelText(window.hintLine, NetHintText());
}

void HandleSendRequest(state::Program& program, RankingWindow& window)
{
    const SendAnswer answer = AnswerSendRequest(program.settings, program.Score, program.SubmissionCode);
    if (answer == SendAnswer::OpenDialog)
        online::ShowSubmissionDialog(program, &window);
    else
        program.host.MessageBox(SendRefusalText(answer), QStringLiteral("VELDORAN"));
}

// The main window through its own hook when it has one (it also takes the keyboard back).
void SetMainWindowVisible(state::Program& program, bool on)
{
    if (program.SetWindowVisible)
        program.SetWindowVisible(on);
    else if (program.mainWindow)
        program.mainWindow->setVisible(on);
}

void ReportFileProblem(state::Program& program, const QString& text, const QString& error)
{
    program.host.MessageBox(text + QStringLiteral("\n") + error, QString());
}

}  // namespace

state::RankingOutcome RunRanking(state::Program& program)
{
    plat::Host& host = program.host;
    const QString todayText = plat::DateText(host.Today());
    const QString path = RankingFilePath(program);

    // The rankings: the file of the mode just played, today's entries, the new score as "YOU".
    RankingList overall;
    QString error;
    const bool fileUsable = LoadRanking(path, overall, &error);
    if (!fileUsable)
        ReportFileProblem(program, QStringLiteral("ランキングファイルを開けないため、この記録は保存されません。"), error);
    RankingList today = SelectToday(overall, todayText);
    const Placement overallPlace = InsertScore(overall, QStringLiteral("YOU"), program.Score, todayText);
    const Placement todayPlace = InsertScore(today, QStringLiteral("YOU"), program.Score);

    // The ranking window in the main window's place.
    RankingWindow window;
    int rankingClosed = 0;
    bool closingByRun = false;
    window.onClose = [&] {
        rankingClosed = 1;
        if (closingByRun || host.KeyDown(plat::vk::Enter))
            return;
        // The player closed the window: the settings keep its place, and the program ends.
        QString settingsError;
        if (!state::WriteSettingsFile(program.DataDir, program.settings, plat::PixelsToTwips(window.x()),
                                      plat::PixelsToTwips(window.y()), &settingsError))
            host.MessageBox(settingsError, QString());
        host.EndProgram();
    };
    if (program.mainWindow)
        window.move(plat::PlaceOnScreen(QRect(program.mainWindow->pos(), window.frameGeometry().size())));
    window.show();
    window.raise();
    window.activateWindow();
    SetMainWindowVisible(program, false);
    window.ShowLists(today, overall);

    // The name: asked only outside test games.
    const QString name = AskPlayerName(program, todayPlace.rank, overallPlace.rank,
                                       program.control.TestCounter == 0);
    if (overallPlace.stored)
        SetNameAt(overall, overallPlace.rank, name);
    if (todayPlace.stored)
        SetNameAt(today, todayPlace.rank, name);
    program.field.Cls();
    window.ShowLists(today, overall);
    for (QLabel* l : {window.recordLabel, window.nameLabel, window.resultLabel, window.hintLine})
        l->setVisible(true);
    window.SetLabelText(window.hintLine, HintText(program.settings, program.Score));
    window.SetLabelText(window.nameLabel, name);

    const bool saved = fileUsable && SaveRanking(path, overall, program, &error);
    if (fileUsable && !saved)
        ReportFileProblem(program, QStringLiteral("ランキングファイルに記録を保存できませんでした。"), error);
    // The result line says plainly when the score was not stored: below the 3000th of a full
    // ranking, or in a file that could not be read or written.
    if (!overallPlace.stored || !saved)
        window.SetLabelText(window.resultLabel, QStringLiteral("で登録されませんでした。"));

    // The key loop: keys are read by their state on every pass. Space and F12 act once per
    // press; Enter counts only after the first second, so the Enter that answered the name
    // question does not leave at once.
    const int32_t start = host.GetTickCount();
    rankingClosed = 0;
    bool spaceWasDown = false, f12WasDown = false;
    // Enter after the first second leaves, also while the net ranking is fetched: the key seen
    // during the fetch is kept, since a tap reads as down only once.
    bool leaving = false;
    auto enterLeaves = [&] {
        const int32_t elapsed = static_cast<int32_t>(uint32_t(host.GetTickCount()) - uint32_t(start));
        // Read on every pass, so a tap within the first second is spent there.
        const bool enter = host.KeyDown(plat::vk::Enter);
        if (enter && elapsed >= kEnterGuardMs)
            leaving = true;
        return leaving;
    };
    auto leaveDuringFetch = [&] { return rankingClosed != 0 || program.control.AbortRequested || enterLeaves(); };
    for (;;) {
        if (program.control.TestCounter != 0 || rankingClosed != 0 || enterLeaves())
            break;
        const bool space = host.KeyDown(plat::vk::Space);
        if (space && !spaceWasDown)
            ShowNetRanking(program, window, leaveDuringFetch);
        spaceWasDown = space;
        const bool f12 = host.KeyDown(plat::vk::F12);
        if (f12 && !f12WasDown)
            HandleSendRequest(program, window);
        f12WasDown = f12;
        host.WaitForNextTick();
        if (program.control.AbortRequested) {
            // Stop: back to the idle main window.
            closingByRun = true;
            SetMainWindowVisible(program, true);
            program.field.Cls();
            if (program.ShowDistance)
                program.ShowDistance(std::nullopt);
            if (program.SetStartEnabled)
                program.SetStartEnabled(true);
            window.close();
            return state::RankingOutcome::Stop;
        }
    }

    if (program.control.TestCounter > 0)
        --program.control.TestCounter;
    else
        program.control.TestCounter = 0;
    closingByRun = true;
    SetMainWindowVisible(program, true);
    program.field.Cls();
    window.close();
    return state::RankingOutcome::NextGame;
}

}  // namespace ranking
