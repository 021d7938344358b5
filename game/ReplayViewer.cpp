#include "game/ReplayViewer.h"

#include "game/GameRun.h"
#include "platform/DateText.h"

#include <utility>

namespace game {

ReplayViewer::ReplayViewer(state::Program& program, const Replay& replay, QString title)
    : program_(program), replay_(replay), title_(std::move(title))
{
}

QString ReplayViewer::StatusText() const
{
    if (ended_)
        return QStringLiteral("再生が終わりました（%1マイル）　R:最初から　Esc:戻る")
            .arg(plat::FullWidthDigits(outcome_.score));
    const QString keys = QStringLiteral("　1･2･4･8:速さ　R:最初から　Esc:戻る");
    if (paused_)
        return QStringLiteral("一時停止中　Space:再開") + keys;
    return QStringLiteral("×%1　Space:一時停止").arg(speed_) + keys;
}

void ReplayViewer::ShowCaption()
{
    if (program_.SetViewerCaption)
        program_.SetViewerCaption(title_, StatusText());
}

// Each key acts once per press. Not acting, the keys are only looked at: a key read down
// then acts once it is pressed again.
void ReplayViewer::HandleKeys(bool acting)
{
    const std::pair<int, std::function<void()>> actions[] = {
        {plat::vk::Escape, [this] { leaving_ = true; }},
        {plat::vk::Space, [this] { paused_ = !paused_ && !ended_; }},
        {plat::vk::R, [this] { restart_ = true; }},
        {plat::vk::Digit1, [this] { speed_ = kSpeeds[0]; }},
        {plat::vk::Digit2, [this] { speed_ = kSpeeds[1]; }},
        {plat::vk::Digit4, [this] { speed_ = kSpeeds[2]; }},
        {plat::vk::Digit8, [this] { speed_ = kSpeeds[3]; }},
    };
    bool acted = false;
    for (const auto& [key, act] : actions) {
        const bool down = program_.host.KeyDown(key);
        if (acting && down && !wasDown_.contains(key)) {
            act();
            acted = true;
        }
        if (down)
            wasDown_.insert(key);
        else
            wasDown_.erase(key);
    }
    if (acted)
        ShowCaption();
}

ReplayOutcome ReplayViewer::Run(const std::function<void(const ReplayOutcome&)>& onEnded, AtEnd atEnd)
{
    plat::Host& host = program_.host;
    ApplyReplaySettings(replay_, program_.settings);
    GameRun run(program_, std::nullopt, false);
    run.Watch(replay_);
    if (program_.SetStartEnabled)
        program_.SetStartEnabled(false);
    const int64_t frames = int64_t(replay_.keys.size());
    bool endReported = false;
    bool setUp = run.SetUpGame();
    // The keys down as the run starts do not act on it: the host reads a key pressed and released
    // since its last look as down once, and the Escape that left the run watched before, released
    // after that viewer's last look, would leave this one at once.
    HandleKeys(false);
    if (setUp)
        ShowCaption();
    while (setUp && !program_.control.abortRequested) {
        HandleKeys();
        if (leaving_)
            break;
        if (restart_) {
            restart_ = paused_ = ended_ = false;
            run.lastFrameTick.reset();
            setUp = run.SetUpGame();
            ShowCaption();
            continue;
        }
        if (paused_ || ended_) {
            host.WaitForNextTick();
            continue;
        }
        // At N times the pace each frame that falls due is followed at once by N - 1 more.
        PassResult r = run.RunPass();
        for (int i = 1; i < speed_ && r == PassResult::Frame && program_.score < frames; ++i) {
            run.lastFrameTick.reset();
            r = run.RunPass();
        }
        // The run ends at a hit, or with no recorded frame left to play.
        const bool noFrameLeft = (r == PassResult::Frame && program_.score >= frames) ||
                                 (r == PassResult::Abort && !program_.control.abortRequested);
        if (r == PassResult::GameOver || noFrameLeft) {
            ended_ = true;
            outcome_.score = program_.score;
            outcome_.framesPlayed = program_.score;
            outcome_.hitOnLastFrame = r == PassResult::GameOver && program_.score == frames;
            if (onEnded && !endReported)
                onEnded(outcome_);
            endReported = true;
            if (atEnd == AtEnd::Leave)
                break;
            ShowCaption();
        }
    }
    if (!ended_) {
        outcome_ = ReplayOutcome{};
        outcome_.score = outcome_.framesPlayed = program_.score;
    }
    if (program_.SetViewerCaption)
        program_.SetViewerCaption(QString(), QString());
    if (program_.SetStartEnabled)
        program_.SetStartEnabled(true);
    return outcome_;
}

}  // namespace game
