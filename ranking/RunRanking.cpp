#include "ranking/RunRanking.h"

#include "online/KeptRuns.h"
#include "online/NetRanking.h"
#include "online/Submission.h"
#include "platform/DateText.h"
#include "platform/ScreenPlacement.h"
#include "platform/Twips.h"
#include "ranking/NameEntry.h"
#include "ranking/RankingRules.h"
#include "ranking/SubmissionDialog.h"

#include <QLabel>
#include <QWidget>

namespace ranking {

namespace {

constexpr int kEnterGuardMs = 1000;
constexpr int kKeyUpWaitMs = 1000;

}  // namespace

RankingSession::RankingSession(state::Program& program)
    : program_(program), host_(program.host),
      keys_{{plat::vk::Space, &RankingSession::OnSpace},
            {plat::vk::F12, &RankingSession::OnF12},
            {plat::vk::W, &RankingSession::OnWatchKey},
            {plat::vk::Left, &RankingSession::OnLeft},
            {plat::vk::Right, &RankingSession::OnRight}}
{
}

state::RankingOutcome RankingSession::Run()
{
    LoadLists();
    OpenWindow();
    EnterName();
    Save();
    return WaitForKeys();
}

// The rankings: the file of the mode just played, today's entries, the new score as "YOU".
void RankingSession::LoadLists()
{
    todayText_ = plat::DateText(host_.Today());
    path_ = RankingFilePath(program_);
    QString error;
    fileUsable_ = LoadRanking(path_, overall_, &error);
    if (!fileUsable_)
        ReportFileProblem(QStringLiteral("ランキングファイルを開けないため、この記録は保存されません。"), error);
    today_ = SelectToday(overall_, todayText_);
    overallPlace_ = InsertScore(overall_, QStringLiteral("YOU"), program_.score, todayText_);
    todayPlace_ = InsertScore(today_, QStringLiteral("YOU"), program_.score);
}

// The ranking window in the main window's place.
void RankingSession::OpenWindow()
{
    window_.OnClose = [this] { OnClose(); };
    window_.SetLabelText(window_.BoardLine(), LocalBoardText(program_.settings));
    QObject::connect(&window_, &RankingWindow::EntryChosen, &window_, [this] { watchAsked_ = true; });
    if (program_.mainWindow)
        window_.move(plat::PlaceOnScreen(QRect(program_.mainWindow->pos(), window_.frameGeometry().size())));
    window_.show();
    window_.raise();
    window_.activateWindow();
    SetMainWindowVisible(false);
    window_.ShowLists(today_, overall_);
}

// The name: asked only outside test games.
void RankingSession::EnterName()
{
    const QString name = AskPlayerName(program_, todayPlace_.rank, overallPlace_.rank,
                                       program_.control.testCounter == 0);
    if (overallPlace_.stored)
        SetNameAt(overall_, overallPlace_.rank, name);
    if (todayPlace_.stored)
        SetNameAt(today_, todayPlace_.rank, name);
    program_.field.Cls();
    window_.ShowLists(today_, overall_);
    for (QLabel* l : {window_.RecordLabel(), window_.NameLabel(), window_.ResultLabel(), window_.HintLine()})
        l->setVisible(true);
    window_.SetLabelText(window_.HintLine(), HintText(program_.settings, program_.score));
    window_.SetLabelText(window_.NameLabel(), name);
}

void RankingSession::Save()
{
    QString error;
    const bool saved = fileUsable_ && SaveRanking(path_, overall_, program_, &error);
    if (fileUsable_ && !saved)
        ReportFileProblem(QStringLiteral("ランキングファイルに記録を保存できませんでした。"), error);
    // The result line says plainly when the score was not stored: below the 3000th of a full
    // ranking, or in a file that could not be read or written.
    if (!overallPlace_.stored || !saved)
        window_.SetLabelText(window_.ResultLabel(), QStringLiteral("で登録されませんでした。"));
}

// The key loop: keys are read by their state on every pass. Space and F12 act once per press;
// Enter counts only after the first second, so the Enter that answered the name question does
// not leave at once.
state::RankingOutcome RankingSession::WaitForKeys()
{
    waitStart_ = host_.GetTickCount();
    closed_ = false;
    for (;;) {
        if (program_.control.testCounter != 0 || closed_ || EnterLeaves())
            break;
        for (KeyHandler& k : keys_) {
            const bool down = host_.KeyDown(k.key);
            if (down && !k.wasDown)
                (this->*k.onPress)();
            k.wasDown = down;
        }
        if (watchAsked_) {
            watchAsked_ = false;
            WatchPickedRun();
        }
        host_.WaitForNextTick();
        if (program_.control.abortRequested)
            return Finish(state::RankingOutcome::Stop);
    }
    if (program_.control.testCounter > 0)
        --program_.control.testCounter;
    else
        program_.control.testCounter = 0;
    return Finish(state::RankingOutcome::NextGame);
}

// Back to the main window: idle after a Stop, ready for the next game otherwise.
state::RankingOutcome RankingSession::Finish(state::RankingOutcome outcome)
{
    closingByRun_ = true;
    SetMainWindowVisible(true);
    program_.field.Cls();
    if (outcome == state::RankingOutcome::Stop) {
        if (program_.ShowDistance)
            program_.ShowDistance(std::nullopt);
        if (program_.SetStartEnabled)
            program_.SetStartEnabled(true);
    }
    window_.close();
    return outcome;
}

void RankingSession::OnSpace() { ShowNetRanking(); }

void RankingSession::OnWatchKey() { watchAsked_ = true; }

// In the net ranking Left and Right pick the month's and the overall list.
void RankingSession::OnLeft()
{
    if (net_)
        window_.PickList(false);
}

void RankingSession::OnRight()
{
    if (net_)
        window_.PickList(true);
}

void RankingSession::OnF12()
{
    const SendAnswer answer = AnswerSendRequest(program_.settings, program_.score, program_.submissionCode);
    if (answer == SendAnswer::OpenDialog) {
        if (std::optional<QString> name = ShowSubmissionDialog(program_, &window_))
            sentName_ = std::move(name);
    } else {
        host_.MessageBox(SendRefusalText(answer), QStringLiteral("VELDORAN"));
    }
}

// Enter after the first second leaves, also while the net ranking is fetched: the key seen
// during the fetch is kept, since a tap reads as down only once. Read on every pass, so a tap
// within the first second is spent there.
bool RankingSession::EnterLeaves()
{
    const int32_t elapsed = static_cast<int32_t>(uint32_t(host_.GetTickCount()) - uint32_t(waitStart_));
    const bool enter = host_.KeyDown(plat::vk::Enter);
    if (enter && elapsed >= kEnterGuardMs)
        leaving_ = true;
    return leaving_;
}

// The player closed the window: the program ends, the settings keeping the window's place.
// Closed with Enter held, or by the session itself, it only ends the ranking.
void RankingSession::OnClose()
{
    closed_ = true;
    if (closingByRun_ || host_.KeyDown(plat::vk::Enter))
        return;
    if (program_.EndProgram)
        program_.EndProgram(plat::PixelsToTwips(window_.x()), plat::PixelsToTwips(window_.y()));
    host_.EndProgram();
}

// The window shows the net ranking: both downloaded lists and where the score would stand. While
// the lists are fetched the window shows it is busy and its keys and close box keep working;
// leaving ends the fetch at once. A failed fetch says so on the hint line.
void RankingSession::ShowNetRanking()
{
    online::TransferLimits limits;
    limits.Cancelled = [this] { return LeaveTransfer(); };
    window_.SetBusy(true);
    const bool fetched = online::FetchNetRanking(program_, limits);
    window_.SetBusy(false);
    if (!fetched) {
        window_.SetLabelText(window_.HintLine(), QStringLiteral("ネットランキングを取得できませんでした。"));
        return;
    }
    netWind_ = protocol::WindOf(program_.settings.windStrength);
    net_ = LoadNetRankings(program_.dataDir, host_.Today(), netWind_);
    const NetRankings& net = *net_;
    // Once this game's score was sent the lists may hold it already: its rank is then the one
    // the site gave it, not a place below its own entry.
    std::optional<OwnEntry> own;
    if (sentName_ && !program_.submissionCode.isEmpty())
        own = OwnEntry{CleanName(*sentName_), todayText_};
    const int overallRank = NetRankOf(net.overall, program_.score, own);
    const int monthRank = NetRankOf(net.month, program_.score, own);
    window_.ShowLists(net.month, net.overall);
    window_.SetLabelText(window_.NameLabel(), QStringLiteral("ネットランキングで"));
    window_.SetLabelText(window_.ResultLabel(), QStringLiteral("今月 %1位で、総合 %2位です。").arg(monthRank).arg(overallRank));
    window_.SetLabelText(window_.Heading(0), QStringLiteral("今月のランキング"));
    window_.SetLabelText(window_.BoardLine(), NetBoardText(netWind_));
    window_.SetLabelText(window_.HintLine(), NetHintText());
    window_.SetWatchHint(WatchHintText());
    window_.PickList(true);
}

// Leaving the window ends a transfer at once.
bool RankingSession::LeaveTransfer() { return closed_ || program_.control.abortRequested || EnterLeaves(); }

// The picked entry's run, fetched from the site and watched in the main window, the ranking
// window stepping aside meanwhile. The game's own score and code are the ranking's again after.
void RankingSession::WatchPickedRun()
{
    const std::optional<RankingWindow::Picked> picked = window_.PickedEntry();
    if (!net_ || !picked)
        return;
    const RankingList& list = picked->overall ? net_->overall : net_->month;
    const std::optional<size_t> at = ListedEntry(list, picked->row);
    if (!at)
        return;
    const RankingEntry& entry = list[*at];
    online::TransferLimits limits = online::ReplayLimits();
    limits.Cancelled = [this] { return LeaveTransfer(); };
    const QString path = program_.dataDir + QLatin1String(online::kNetReplayFile);
    window_.SetBusy(true);
    const online::Fetched fetched = online::FetchReplay(
        online::FindReplayUrl(program_.siteBaseUrl, netWind_, entry.score, entry.name, entry.date), path,
        host_, limits);
    window_.SetBusy(false);
    if (fetched != online::Fetched::Stored) {
        window_.SetLabelText(window_.HintLine(), QStringLiteral("リプレイを取得できませんでした。"));
        return;
    }
    window_.SetLabelText(window_.HintLine(), NetHintText());
    if (!program_.WatchReplay || closed_ || leaving_ || program_.control.abortRequested)
        return;
    const int32_t score = program_.score;
    const QString code = program_.submissionCode;
    WaitForKeyUp(plat::vk::W);
    window_.hide();
    SetMainWindowVisible(true);
    program_.WatchReplay(path, RunTitle(entry));
    program_.score = score;
    program_.submissionCode = code;
    WaitForKeyUp(plat::vk::Escape);
    window_.show();
    window_.raise();
    window_.activateWindow();
    SetMainWindowVisible(false);
}

// A key held while its window hides may never be seen coming up: the window system gives the
// release to whichever window has the keyboard then, maybe none of ours, and the host reads the
// key as held on (a watched run would then start with Escape down). So the windows change places
// once the key that asked for it (W to watch, Escape to leave the run) is up, or after a second.
void RankingSession::WaitForKeyUp(int key)
{
    const int32_t start = host_.GetTickCount();
    while (host_.KeyDown(key) && !closed_ && !program_.control.abortRequested &&
           int32_t(uint32_t(host_.GetTickCount()) - uint32_t(start)) < kKeyUpWaitMs)
        host_.WaitForNextTick();
}

// The main window through its own hook when it has one (it also takes the keyboard back).
void RankingSession::SetMainWindowVisible(bool on)
{
    if (program_.SetWindowVisible)
        program_.SetWindowVisible(on);
    else if (program_.mainWindow)
        program_.mainWindow->setVisible(on);
}

void RankingSession::ReportFileProblem(const QString& text, const QString& error)
{
    host_.MessageBox(text + QStringLiteral("\n") + error, QString());
}

state::RankingOutcome RunRanking(state::Program& program)
{
    RankingSession session(program);
    return session.Run();
}

}  // namespace ranking
