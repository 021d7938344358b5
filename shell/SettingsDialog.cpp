/*
 * Builds the settings dialog from frames of radio options, colour patches and buttons placed in
 * twips, and keeps the settings record and the controls in step. Open places the dialog and calls
 * ShowRecord. ShowRecord selects options through Select, so each selection runs the same enable
 * rules a click would. patchColor_ holds the patch colours, which come from the record or from
 * AskColor. done hides the dialog and then runs Apply at most once, guarded by applied_. Apply
 * writes the checked options and colours back to the record, resizes the main window, reloads the
 * sprites and repaints the background.
 */
#include "shell/SettingsDialog.h"

#include "background/Background.h"
#include "game/SpriteFiles.h"
#include "platform/Fonts.h"
#include "platform/Image.h"
#include "platform/Rounding.h"
#include "platform/ScreenPlacement.h"
#include "platform/Twips.h"

#include <QColorDialog>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

namespace shell {

void ClickLabel::mousePressEvent(QMouseEvent* event)
{
    // Only a left press is remembered, so a release counts only if a left press on this label came
    // first.
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs the remembered left press, a left release, and the release point still inside
    // the label, so dragging off before releasing gives no click.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    // The signal is emitted last, after pressed_ is cleared and the base handler has run, so a
    // slot sees the label already reset.
    if (click)
        emit Clicked();
}

namespace {

using plat::TwipsToPixels;

// The picture of each of the dialog's gradient options, in the order of GradientOptions().
constexpr std::array<state::BackgroundPicture, 6> kGradientOptionPictures = {
    state::BackgroundPicture::GradientAcross, state::BackgroundPicture::Black,
    state::BackgroundPicture::GradientFromCentre, state::BackgroundPicture::GradientDown,
    state::BackgroundPicture::GradientSquares, state::BackgroundPicture::GradientBars,
};

// The form's positions and sizes are in twips.
void Place(QWidget* w, int left, int top, int width, int height)
{
    // Each of the four twip values is converted to pixels on its own.
    w->setGeometry(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

QGroupBox* NewFrame(QWidget* parent, const char* caption, int left, int top, int width, int height)
{
    // The captions are UTF-8 literals holding Japanese text, hence fromUtf8.
    auto* f = new QGroupBox(QString::fromUtf8(caption), parent);
    Place(f, left, top, width, height);
    return f;
}

QRadioButton* NewOption(QWidget* parent, const char* caption, int left, int top, int width, int height)
{
    auto* o = new QRadioButton(QString::fromUtf8(caption), parent);
    Place(o, left, top, width, height);
    return o;
}

}  // namespace

SettingsDialog::SettingsDialog(state::Program& program, std::function<void()> sizeMainWindow, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint),
      program_(program),
      sizeMainWindow_(std::move(sizeMainWindow))
{
    setWindowTitle(QStringLiteral("モード変更"));
    setFont(plat::PGothicFont(9));
    // The dialog's size is fixed at 10575 × 6555 twips, converted to pixels.
    setFixedSize(TwipsToPixels(10575), TwipsToPixels(6555));
    MakeModeFrames();
    MakeBackgroundFrames();
    MakeColourFrame();
    MakeButtons();
    // ShowDesignedStates needs every control built first. ConnectControls comes last; setChecked
    // emits no clicked signal in any case, so the designed states run no click rules.
    ShowDesignedStates();
    ConnectControls();
}

void SettingsDialog::MakeModeFrames()
{
    gameModeGroup_ = NewFrame(this, "モードを選択", 480, 240, 2655, 3255);
    // One option per entry of kGameModes, stacked 480 twips apart: option k sits at top 240 +
    // 480k, so k = 2 sits at 1200.
    for (size_t k = 0; k < gameModeOptions_.size(); ++k)
        gameModeOptions_[k] = NewOption(gameModeGroup_, state::kGameModes[k].caption, 240, 240 + 480 * int(k), 1575, 495);

    windGroup_ = NewFrame(this, "風向き変更", 480, 3960, 2655, 1335);
    windOptions_[0] = NewOption(windGroup_, "あり", 240, 240, 2055, 495);
    windOptions_[1] = NewOption(windGroup_, "なし", 240, 720, 2055, 495);
    windowStyleGroup_ = NewFrame(this, "Window　のスタイル", 3240, 3960, 2655, 855);
    windowStyleOptions_[0] = NewOption(windowStyleGroup_, "XP Style", 120, 240, 975, 495);
    windowStyleOptions_[1] = NewOption(windowStyleGroup_, "旧 Style", 1200, 240, 1215, 495);

    screenModeGroup_ = NewFrame(this, "画面モードを選択", 3240, 240, 2655, 2415);
    const char* screenModes[4] = {"320×200", "640×400", "960×600", "1280×800"};
    // Index k stands for displayScale (k + 1) / 2, which gives 0.5, 1, 1.5 and 2.
    for (int k = 0; k < 4; ++k)
        screenModeOptions_[k] = NewOption(screenModeGroup_, screenModes[k], 120, 240 + 480 * k, 1575, 495);
}

void SettingsDialog::MakeBackgroundFrames()
{
    backgroundGroup_ = NewFrame(this, "背景設定", 6120, 240, 2655, 1335);
    backgroundOptions_[0] = NewOption(backgroundGroup_, "透明", 240, 240, 2055, 495);
    backgroundOptions_[1] = NewOption(backgroundGroup_, "ノーマル", 240, 720, 2055, 495);

    gradientGroup_ = NewFrame(this, "背景設定(詳細)", 6120, 1680, 4215, 2295);
    // The indices follow kGradientOptionPictures, not the order on screen: black is index 1 but is
    // placed first.
    gradientOptions_[1] = NewOption(gradientGroup_, "黒", 240, 240, 2055, 495);
    gradientOptions_[0] = NewOption(gradientGroup_, "グラデーション（→）", 240, 600, 1815, 495);
    gradientOptions_[2] = NewOption(gradientGroup_, "グラデーション(→←)", 2040, 600, 1935, 495);
    gradientOptions_[3] = NewOption(gradientGroup_, "グラデーション(↓)", 240, 960, 1815, 495);
    gradientOptions_[4] = NewOption(gradientGroup_, "グラデーション（□）", 2040, 960, 2055, 495);
    // Two upright bars: the Japanese fonts here draw U+2225 (the code page's own mapping of this
    // character) slanted, like "//", and U+2016 upright.
    gradientOptions_[5] = NewOption(gradientGroup_, "グラデーション（‖）", 240, 1320, 1935, 495);
}

void SettingsDialog::MakeColourFrame()
{
    colourGroup_ = NewFrame(this, "グラデーションの色", 6120, 4200, 4215, 1575);
    const char* colourCaptions[2] = {"左の色", "右の色"};
    for (int i = 0; i < 2; ++i) {
        colourPatches_[i] = new ClickLabel(QString::fromUtf8(colourCaptions[i]), colourGroup_);
        Place(colourPatches_[i], 360, 240 + 480 * i, 2000, 495);
        colourPatches_[i]->setTextFormat(Qt::PlainText);
        colourPatches_[i]->setFont(plat::PGothicFont(20.25));
        colourPatches_[i]->setAutoFillBackground(true);
        // i is captured by value, so each patch opens the chooser for its own colour.
        connect(colourPatches_[i], &ClickLabel::Clicked, this, [this, i] { ChooseColor(i); });
    }
    colourHint_ = new QLabel(QStringLiteral("←クリック　してくだ　さい。"), colourGroup_);
    Place(colourHint_, 1800, 120, 2295, 1335);
    colourHint_->setTextFormat(Qt::PlainText);
    colourHint_->setWordWrap(true);
    colourHint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    colourHint_->setFont(plat::GothicFont(20.25));
}

void SettingsDialog::MakeButtons()
{
    closeButton_ = new QPushButton(QStringLiteral("CLOSE"), this);
    Place(closeButton_, 360, 5520, 2895, 855);
    closeButton_->setFont(plat::PGothicFont(20.25));
    // Neither button becomes the default on focus, so Enter does not press it.
    closeButton_->setAutoDefault(false);
    resetButton_ = new QPushButton(QStringLiteral("RESET"), this);
    Place(resetButton_, 3240, 5520, 2895, 855);
    resetButton_->setFont(plat::PGothicFont(20.25));
    resetButton_->setAutoDefault(false);

    // The hidden label: transparent, without text until it is clicked.
    testGamesLabel_ = new ClickLabel(this);
    Place(testGamesLabel_, 3240, 5160, 495, 375);
    testGamesLabel_->setTextFormat(Qt::PlainText);
    // Without a fill and without text the label shows nothing.
    testGamesLabel_->setAutoFillBackground(false);
}

void SettingsDialog::ShowDesignedStates()
{
    gameModeOptions_[0]->setChecked(true);
    windOptions_[0]->setChecked(true);
    windowStyleOptions_[0]->setChecked(true);
    screenModeOptions_[0]->setChecked(true);
    backgroundOptions_[0]->setChecked(true);
    gradientOptions_[0]->setChecked(true);
    // As designed, the gradient frame starts enabled and the colour frame disabled, and both
    // patches start white.
    gradientGroup_->setEnabled(true);
    colourGroup_->setEnabled(false);
    SetPatchColor(0, 0xFFFFFF);
    SetPatchColor(1, 0xFFFFFF);
}

void SettingsDialog::ConnectControls()
{
    for (QRadioButton* o : backgroundOptions_)
        connect(o, &QRadioButton::clicked, this, &SettingsDialog::BackgroundOptionClicked);
    for (int i = 0; i < 6; ++i)
        connect(gradientOptions_[i], &QRadioButton::clicked, this, [this, i] { GradientOptionClicked(i); });
    connect(testGamesLabel_, &ClickLabel::Clicked, this, &SettingsDialog::AddTestGames);
    // Closing ends in done, which applies the choices, so CLOSE saves rather than discards them.
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::close);
    connect(resetButton_, &QPushButton::clicked, this, &SettingsDialog::Reset);

    AskColor = [this](uint32_t current) -> std::optional<uint32_t> {
        // Colours are 0x00BBGGRR and are converted to and from QRgb; an invalid colour means the
        // chooser was cancelled.
        QColor c = QColorDialog::getColor(QColor::fromRgb(plat::ToQRgb(current)), this);
        if (!c.isValid())
            return std::nullopt;
        return plat::FromQRgb(c.rgb());
    };
}

void SettingsDialog::SetPatchColor(int i, uint32_t color)
{
    // patchColor_ is what Apply writes back, so the patch's palette and the stored value must
    // change together.
    patchColor_[i] = color;
    QPalette pal = colourPatches_[i]->palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(plat::ToQRgb(color)));
    pal.setColor(QPalette::WindowText, Qt::black);
    colourPatches_[i]->setPalette(pal);
}

void SettingsDialog::Select(QRadioButton* button)
{
    // Selecting a button from code runs its click rule, as a click would.
    button->setChecked(true);
    // setChecked alone runs no click rule, so the rule for a background or gradient button is
    // called here directly.
    if (button == backgroundOptions_[0] || button == backgroundOptions_[1])
        BackgroundOptionClicked();
    for (int i = 0; i < 6; ++i)
        if (button == gradientOptions_[i])
            GradientOptionClicked(i);
}

void SettingsDialog::Open()
{
    // The dialog goes to the main window's recorded top-left, converted from twips, and
    // PlaceOnScreen may move it to fit the screen.
    move(plat::PlaceOnScreen(QRect(TwipsToPixels(program_.windowLeft), TwipsToPixels(program_.windowTop), width(), height())));
    ShowRecord();
}

void SettingsDialog::ShowRecord()
{
    const state::Settings& s = program_.settings;
    // A record that matches no game mode selects none of them. If several modes match, the
    // exclusive buttons leave the last one checked.
    for (size_t k = 0; k < gameModeOptions_.size(); ++k)
        if (s.glyphBase == state::kGameModes[k].glyphBase && s.shipBase == state::kGameModes[k].shipBase)
            Select(gameModeOptions_[k]);

    SetPatchColor(0, s.leftColor);
    SetPatchColor(1, s.rightColor);

    // Selecting runs the options' click rules, which enable the frames that go with them. A
    // picture under the transparency toggle is none of the options: the selections and frame
    // states stay as they are.
    if (s.background.Transparent()) {
        Select(backgroundOptions_[0]);
    } else if (!s.background.toggled) {
        Select(backgroundOptions_[1]);
        for (size_t i = 0; i < kGradientOptionPictures.size(); ++i)
            if (kGradientOptionPictures[i] == s.background.picture)
                Select(gradientOptions_[i]);
    }

    // Any wind other than exactly 0.5 selects "なし", and any style other than 1 selects XP style.
    Select(s.windStrength == 0.5 ? windOptions_[0] : windOptions_[1]);
    Select(s.windowStyle == 1 ? windowStyleOptions_[1] : windowStyleOptions_[0]);

    // A scale that matches no screen mode selects nothing.
    const double k = 2 * s.displayScale - 1;
    if (k == 0 || k == 1 || k == 2 || k == 3)
        Select(screenModeOptions_[int(k)]);
}

void SettingsDialog::BackgroundOptionClicked()
{
    if (backgroundOptions_[0]->isChecked()) {
        gradientGroup_->setEnabled(false);
        colourGroup_->setEnabled(false);
    } else {
        gradientGroup_->setEnabled(true);
        // Under the normal background the colour frame is enabled only for the first gradient;
        // otherwise it keeps its state.
        if (gradientOptions_[0]->isChecked())
            colourGroup_->setEnabled(true);
    }
}

void SettingsDialog::GradientOptionClicked(int i)
{
    // Black needs no gradient colours.
    colourGroup_->setEnabled(i != 1);
}

void SettingsDialog::ChooseColor(int i)
{
    // Without a chooser, clicking a patch does nothing.
    if (!AskColor)
        return;
    std::optional<uint32_t> chosen = AskColor(chooserColor_);
    if (!chosen)
        return;  // cancelled: nothing changes
    // The top byte is masked off. chooserColor_ persists between clicks, so the chooser opens with
    // the last colour chosen, not with the patch's own colour.
    chooserColor_ = *chosen & 0xFFFFFF;
    SetPatchColor(i, chooserColor_);
}

void SettingsDialog::AddTestGames()
{
    // Each click adds ten, and the label then shows the running total.
    program_.control.testCounter += 10;
    testGamesLabel_->setText(QStringLiteral("TEST=") + QString::number(program_.control.testCounter));
    // The label grows to fit the new text.
    testGamesLabel_->adjustSize();
}

void SettingsDialog::Reset()
{
    // The defaults, and the game keeps going as if the dialog had not been opened.
    state::SetDefaultSettings(program_.settings);
    // The background is repainted from the defaults at once, and the dialog stays open showing
    // them.
    program_.control.settingsOpened = false;
    background::PaintBackground(program_);
    ShowRecord();
}

void SettingsDialog::done(int result)
{
    // Hidden first, so that a desktop capture while applying does not take the dialog in.
    QDialog::done(result);
    // applied_ is never cleared here, so Apply runs at most once for each dialog object, even if
    // done is called again.
    if (applied_)
        return;
    applied_ = true;
    Apply();
}

void SettingsDialog::Apply()
{
    state::Settings& s = program_.settings;
    // With no game mode checked, the first mode is used.
    size_t m = 0;
    for (size_t k = 0; k < gameModeOptions_.size(); ++k)
        if (gameModeOptions_[k]->isChecked())
            m = k;
    for (int k = 0; k < 4; ++k)
        if (screenModeOptions_[k]->isChecked())
            s.displayScale = (k + 1) / 2.0;
    s.glyphBase = state::kGameModes[m].glyphBase;
    s.shipBase = state::kGameModes[m].shipBase;
    s.windStrength = windOptions_[0]->isChecked() ? 0.5 : 0;
    s.windowStyle = windowStyleOptions_[0]->isChecked() ? 0 : 1;
    // Transparency is written only while the gradient frame is disabled; otherwise the background
    // is left as it was.
    if (backgroundOptions_[0]->isChecked() && !gradientGroup_->isEnabled())
        s.background = state::BackgroundMode::TransparentMode();
    if (backgroundOptions_[1]->isChecked()) {
        for (size_t i = 0; i < kGradientOptionPictures.size(); ++i)
            if (gradientOptions_[i]->isChecked())
                s.background = {kGradientOptionPictures[i], false};
    }
    s.leftColor = patchColor_[0];
    s.rightColor = patchColor_[1];

    // The main window is resized after displayScale is written, so it uses the new scale.
    if (sizeMainWindow_)
        sizeMainWindow_();

    // A sprite file that cannot be loaded is named; the program stays usable. The repaint
    // below touches only the backdrop, so the sprites loaded here stay valid.
    QString error;
    if (!game::LoadSprites(program_, &error))
        program_.host.MessageBox(error);

    // The repaint comes after the sprites are loaded and uses the new scale.
    background::RepaintAtScale(program_);
}

}  // namespace shell
