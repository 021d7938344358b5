#include "shell/SettingsDialog.h"

#include "background/Background.h"
#include "game/Game.h"
#include "platform/Image.h"
#include "platform/Rounding.h"
#include "shell/Fonts.h"

#include <QColorDialog>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

namespace shell {

void ClickLabel::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

namespace {

// The form's positions and sizes are in twips, 15 to the pixel.
int Px(int twips) { return plat::RoundHalfEven(twips / 15.0); }

void Place(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(Px(left), Px(top), Px(width), Px(height));
}

QGroupBox* NewFrame(QWidget* parent, const char* caption, int left, int top, int width, int height)
{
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
    setFont(PGothicFont(9));
    setFixedSize(Px(10575), Px(6555));

    Frame1 = NewFrame(this, "モードを選択", 480, 240, 2655, 3255);
    for (int k = 0; k < 6; ++k)
        Option1[k] = NewOption(Frame1, state::kGameModes[k].caption, 240, 240 + 480 * k, 1575, 495);

    Frame2 = NewFrame(this, "風向き変更", 480, 3960, 2655, 1335);
    Option2[0] = NewOption(Frame2, "あり", 240, 240, 2055, 495);
    Option2[1] = NewOption(Frame2, "なし", 240, 720, 2055, 495);
    Frame3 = NewFrame(this, "Window　のスタイル", 3240, 3960, 2655, 855);
    Option2[2] = NewOption(Frame3, "XP Style", 120, 240, 975, 495);
    Option2[3] = NewOption(Frame3, "旧 Style", 1200, 240, 1215, 495);

    Frame4 = NewFrame(this, "画面モードを選択", 3240, 240, 2655, 2415);
    const char* screenModes[4] = {"320×200", "640×400", "960×600", "1280×800"};
    for (int k = 0; k < 4; ++k)
        Option3[k] = NewOption(Frame4, screenModes[k], 120, 240 + 480 * k, 1575, 495);

    Frame5 = NewFrame(this, "背景設定", 6120, 240, 2655, 1335);
    Option4[0] = NewOption(Frame5, "透明", 240, 240, 2055, 495);
    Option4[1] = NewOption(Frame5, "ノーマル", 240, 720, 2055, 495);

    Frame6 = NewFrame(this, "背景設定(詳細)", 6120, 1680, 4215, 2295);
    Option5[1] = NewOption(Frame6, "黒", 240, 240, 2055, 495);
    Option5[0] = NewOption(Frame6, "グラデーション（→）", 240, 600, 1815, 495);
    Option5[2] = NewOption(Frame6, "グラデーション(→←)", 2040, 600, 1935, 495);
    Option5[3] = NewOption(Frame6, "グラデーション(↓)", 240, 960, 1815, 495);
    Option5[4] = NewOption(Frame6, "グラデーション（□）", 2040, 960, 2055, 495);
    Option5[5] = NewOption(Frame6, "グラデーション（∥）", 240, 1320, 1935, 495);

    Frame7 = NewFrame(this, "グラデーションの色", 6120, 4200, 4215, 1575);
    const char* colourCaptions[2] = {"左の色", "右の色"};
    for (int i = 0; i < 2; ++i) {
        Label2[i] = new ClickLabel(QString::fromUtf8(colourCaptions[i]), Frame7);
        Place(Label2[i], 360, 240 + 480 * i, 2000, 495);
        Label2[i]->setTextFormat(Qt::PlainText);
        Label2[i]->setFont(PGothicFont(20.25));
        Label2[i]->setAutoFillBackground(true);
        connect(Label2[i], &ClickLabel::clicked, this, [this, i] { ChooseColor(i); });
    }
    Label3 = new QLabel(QStringLiteral("←クリック　してくだ　さい。"), Frame7);
    Place(Label3, 1800, 120, 2295, 1335);
    Label3->setTextFormat(Qt::PlainText);
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label3->setFont(GothicFont(20.25));

    Command1 = new QPushButton(QStringLiteral("CLOSE"), this);
    Place(Command1, 360, 5520, 2895, 855);
    Command1->setFont(PGothicFont(20.25));
    Command1->setAutoDefault(false);
    Command2 = new QPushButton(QStringLiteral("RESET"), this);
    Place(Command2, 3240, 5520, 2895, 855);
    Command2->setFont(PGothicFont(20.25));
    Command2->setAutoDefault(false);

    // The hidden label: transparent, without text until it is clicked.
    Label1 = new ClickLabel(this);
    Place(Label1, 3240, 5160, 495, 375);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAutoFillBackground(false);

    // The states as designed.
    Option1[0]->setChecked(true);
    Option2[0]->setChecked(true);
    Option2[2]->setChecked(true);
    Option3[0]->setChecked(true);
    Option4[0]->setChecked(true);
    Option5[0]->setChecked(true);
    Frame6->setEnabled(true);
    Frame7->setEnabled(false);
    SetLabelColor(0, 0xFFFFFF);
    SetLabelColor(1, 0xFFFFFF);

    for (QRadioButton* o : Option4)
        connect(o, &QRadioButton::clicked, this, &SettingsDialog::ClickOption4);
    for (int i = 0; i < 6; ++i)
        connect(Option5[i], &QRadioButton::clicked, this, [this, i] { ClickOption5(i); });
    connect(Label1, &ClickLabel::clicked, this, &SettingsDialog::AddTestGames);
    connect(Command1, &QPushButton::clicked, this, &QDialog::close);
    connect(Command2, &QPushButton::clicked, this, &SettingsDialog::Reset);

    chooseColor = [this](uint32_t current) -> std::optional<uint32_t> {
        QColor c = QColorDialog::getColor(QColor::fromRgb(plat::ToQRgb(current)), this);
        if (!c.isValid())
            return std::nullopt;
        return plat::FromQRgb(c.rgb());
    };
}

void SettingsDialog::SetLabelColor(int i, uint32_t color)
{
    labelColor_[i] = color;
    QPalette pal = Label2[i]->palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(plat::ToQRgb(color)));
    pal.setColor(QPalette::WindowText, Qt::black);
    Label2[i]->setPalette(pal);
}

void SettingsDialog::Select(QRadioButton* button)
{
    // Selecting a button from code runs its click rule, as a click would.
    button->setChecked(true);
    if (button == Option4[0] || button == Option4[1])
        ClickOption4();
    for (int i = 0; i < 6; ++i)
        if (button == Option5[i])
            ClickOption5(i);
}

void SettingsDialog::Open()
{
    state::Settings& s = program_.settings;
    move(Px(program_.WindowLeft), Px(program_.WindowTop));
    // While the dialog is open the sizes are base sizes.
    s.GlyphSize = s.GlyphSize / s.DisplayScale;
    s.ShipSize = s.ShipSize / s.DisplayScale;
    ShowRecord();
}

void SettingsDialog::ShowRecord()
{
    const state::Settings& s = program_.settings;
    for (int k = 0; k < 6; ++k)
        if (s.GlyphSize == state::kGameModes[k].glyphBase && s.ShipSize == state::kGameModes[k].shipBase)
            Select(Option1[k]);

    SetLabelColor(0, s.LeftColor);
    SetLabelColor(1, s.RightColor);

    const int mode = s.BackgroundMode;
    if (mode == 1) {
        Select(Option4[0]);
        Frame6->setEnabled(false);
    } else if (mode == 0) {
        Select(Option4[1]);
        Select(Option5[0]);
        Frame7->setEnabled(true);
    } else if (mode == 2) {
        Select(Option4[1]);
        Select(Option5[1]);
    } else if (mode >= 3 && mode <= 6) {
        Select(Option4[1]);
        Select(Option5[mode - 1]);
        Frame7->setEnabled(true);
    }
    // Any other mode: the selections and frame states stay as they are.

    Select(s.WindStrength == 0.5 ? Option2[0] : Option2[1]);
    Select(s.WindowStyle == 1 ? Option2[3] : Option2[2]);

    // A scale that matches no screen mode selects nothing.
    const double k = 2 * s.DisplayScale - 1;
    if (k == 0 || k == 1 || k == 2 || k == 3)
        Select(Option3[int(k)]);
}

void SettingsDialog::ClickOption4()
{
    if (Option4[0]->isChecked()) {
        Frame6->setEnabled(false);
        Frame7->setEnabled(false);
    } else {
        Frame6->setEnabled(true);
        if (Option5[0]->isChecked())
            Frame7->setEnabled(true);
    }
}

void SettingsDialog::ClickOption5(int i)
{
    // Black needs no gradient colours.
    Frame7->setEnabled(i != 1);
}

void SettingsDialog::ChooseColor(int i)
{
    if (!chooseColor)
        return;
    std::optional<uint32_t> chosen = chooseColor(chooserColor_);
    if (!chosen)
        return;  // cancelled: nothing changes
    chooserColor_ = *chosen & 0xFFFFFF;
    SetLabelColor(i, chooserColor_);
}

void SettingsDialog::AddTestGames()
{
    program_.settings.TestCounter += 10;
    Label1->setText(QStringLiteral("TEST=") + QString::number(program_.settings.TestCounter));
    Label1->adjustSize();
}

void SettingsDialog::Reset()
{
    state::SetDefaultSettings(program_.settings);
    background::PaintBackground(program_);
    ShowRecord();
}

void SettingsDialog::done(int result)
{
    // Hidden first, so that a desktop capture while applying does not take the dialog in.
    QDialog::done(result);
    if (applied_)
        return;
    applied_ = true;
    Apply();
}

void SettingsDialog::Apply()
{
    state::Settings& s = program_.settings;
    int m = 0;
    for (int k = 0; k < 6; ++k)
        if (Option1[k]->isChecked())
            m = k;
    for (int k = 0; k < 4; ++k)
        if (Option3[k]->isChecked())
            s.DisplayScale = (k + 1) / 2.0;
    s.GlyphSize = state::kGameModes[m].glyphBase;
    s.ShipSize = state::kGameModes[m].shipBase;
    s.GlyphSize = s.GlyphSize * s.DisplayScale;
    s.ShipSize = s.ShipSize * s.DisplayScale;
    s.WindStrength = Option2[0]->isChecked() ? 0.5 : 0;
    s.WindowStyle = Option2[2]->isChecked() ? 0 : 1;
    if (Option4[0]->isChecked() && !Frame6->isEnabled())
        s.BackgroundMode = 1;
    if (Option4[1]->isChecked()) {
        static const int modes[6] = {0, 2, 3, 4, 5, 6};
        for (int i = 0; i < 6; ++i)
            if (Option5[i]->isChecked())
                s.BackgroundMode = modes[i];
    }
    s.LeftColor = labelColor_[0];
    s.RightColor = labelColor_[1];

    if (sizeMainWindow_)
        sizeMainWindow_();

    // A sprite file that cannot be loaded is named once; the program stays usable.
    QString error;
    bool reported = false;
    auto loadSprites = [&] {
        if (!game::LoadSprites(program_, &error) && !reported) {
            reported = true;
            program_.host.MessageBox(error);
        }
    };
    loadSprites();

    background::RepaintAtScale(program_);
    loadSprites();
}

}  // namespace shell
