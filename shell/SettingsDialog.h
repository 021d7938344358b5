#pragma once
// The settings dialog "モード変更": game mode, wind, frame style, screen mode, background
// mode and the two gradient colours. It shows the settings record when it opens and writes its
// choices back, resizes the main window, reloads the sprites and repaints the background when
// it closes, whichever way it is closed.
#include "state/Program.h"

#include <QDialog>
#include <QLabel>
#include <array>
#include <functional>
#include <optional>
#include <tuple>

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace shell {

// A label that reports a click (press and release on it).
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // sizeMainWindow gives the main window its size for the current displayScale.
    SettingsDialog(state::Program& program, std::function<void()> sizeMainWindow, QWidget* parent = nullptr);

    // Fills the controls from the settings record (the dialog's opening).
    void Open();

    // The colour chooser: given the colour it opens with, the chosen colour or nothing when the
    // player cancels. A QColorDialog unless a test replaces it.
    std::function<std::optional<uint32_t>(uint32_t)> AskColor;

    using GameModeButtons = std::array<QRadioButton*, std::tuple_size_v<decltype(state::kGameModes)>>;
    // The groups and their options. Indices follow the record where one maps to it: game modes
    // as kGameModes, screen modes by 2 x displayScale - 1.
    QGroupBox* GameModeGroup() const { return gameModeGroup_; }
    QGroupBox* WindGroup() const { return windGroup_; }
    QGroupBox* WindowStyleGroup() const { return windowStyleGroup_; }
    QGroupBox* ScreenModeGroup() const { return screenModeGroup_; }
    QGroupBox* BackgroundGroup() const { return backgroundGroup_; }
    QGroupBox* GradientGroup() const { return gradientGroup_; }
    QGroupBox* ColourGroup() const { return colourGroup_; }
    const GameModeButtons& GameModeOptions() const { return gameModeOptions_; }
    const std::array<QRadioButton*, 2>& WindOptions() const { return windOptions_; }                // on, off
    const std::array<QRadioButton*, 2>& WindowStyleOptions() const { return windowStyleOptions_; }  // XP style, old style
    const std::array<QRadioButton*, 4>& ScreenModeOptions() const { return screenModeOptions_; }
    const std::array<QRadioButton*, 2>& BackgroundOptions() const { return backgroundOptions_; }  // transparent, normal
    // The pictures of kGradientOptionPictures.
    const std::array<QRadioButton*, 6>& GradientOptions() const { return gradientOptions_; }
    // Left and right gradient colour; a click opens the chooser.
    const std::array<ClickLabel*, 2>& ColourPatches() const { return colourPatches_; }
    QLabel* ColourHint() const { return colourHint_; }
    ClickLabel* TestGamesLabel() const { return testGamesLabel_; }  // hidden; each click adds ten test games
    QPushButton* CloseButton() const { return closeButton_; }
    QPushButton* ResetButton() const { return resetButton_; }

    // The back colour a colour patch shows (0x00BBGGRR).
    uint32_t PatchColor(int i) const { return patchColor_[i]; }

    void BackgroundOptionClicked();
    void GradientOptionClicked(int i);
    void ChooseColor(int i);
    void AddTestGames();
    void Reset();

protected:
    void done(int result) override;

private:
    QGroupBox *gameModeGroup_, *windGroup_, *windowStyleGroup_, *screenModeGroup_;
    QGroupBox *backgroundGroup_, *gradientGroup_, *colourGroup_;
    GameModeButtons gameModeOptions_;
    std::array<QRadioButton*, 2> windOptions_;
    std::array<QRadioButton*, 2> windowStyleOptions_;
    std::array<QRadioButton*, 4> screenModeOptions_;
    std::array<QRadioButton*, 2> backgroundOptions_;
    std::array<QRadioButton*, 6> gradientOptions_;
    std::array<ClickLabel*, 2> colourPatches_;
    QLabel* colourHint_;
    ClickLabel* testGamesLabel_;
    QPushButton *closeButton_, *resetButton_;

    // The constructor's parts: the frames with their options, the colours, the buttons and the
    // hidden label, the states as designed, and what each control does.
    void MakeModeFrames();
    void MakeBackgroundFrames();
    void MakeColourFrame();
    void MakeButtons();
    void ShowDesignedStates();
    void ConnectControls();

    void Select(QRadioButton* button);
    // Selects the options and colours that show the settings record, and enables the frames
    // that go with them.
    void ShowRecord();
    void SetPatchColor(int i, uint32_t color);
    void Apply();

    state::Program& program_;
    std::function<void()> sizeMainWindow_;
    std::array<uint32_t, 2> patchColor_{};
    uint32_t chooserColor_ = 0;  // black at the first use in each opening
    bool applied_ = false;
};

}  // namespace shell
