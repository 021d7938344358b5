// The settings dialog on the offscreen platform: opening, the click rules, the colour
// chooser, the hidden test label, RESET and closing.
#include "ShellFixture.h"
#include "platform/Image.h"
#include "shell/SettingsDialog.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>

using shelltest::Shell;

namespace {

// A program as the main window leaves it after start-up, with the sprites at hand.
struct DialogShell : Shell {
    // Each size follows the scale: the field is 650×450 and the scale area 640×440, both
    // multiplied by scale and truncated to int. At scale 1.5 the field becomes 975×675, which is
    // the backdrop size the closing test expects. The base sizes are fixed at 16, so GlyphSize()
    // and ShipSize() come out as 16 times the scale after closing.
    explicit DialogShell(double scale = 1)
    {
        // The dialog's closing loads sprites from the temporary DataFiles/ folder (FontData
        // included), so the data must be copied first. The sprite-loading test removes FontData
        // from this copy to force a failure.
        CopyData();
        program.dataDir = DataDir();
        state::Settings& s = program.settings;
        // The defaults are set first so that the lines below, and each test, only override the
        // fields they care about.
        state::SetDefaultSettings(s);
        s.displayScale = scale;
        s.glyphBase = 16;
        s.shipBase = 16;
        program.field.Resize(int(650 * scale), int(450 * scale));
        program.scaleWidth = int(640 * scale);
        program.scaleHeight = int(440 * scale);
    }
    // A new dialog, opened (filled from the record) and shown.
    std::unique_ptr<shell::SettingsDialog> Open()
    {
        // The callback stands in for the main window's resize. Tests read mainWindowSized to check
        // that closing triggers it exactly once and that RESET never does.
        auto d = std::make_unique<shell::SettingsDialog>(program, [this] { ++mainWindowSized; });
        // Open() fills the controls from program.settings. The dialog is shown afterwards so that
        // visibility and clicks behave as they would on screen.
        d->Open();
        d->show();
        return d;
    }
    int mainWindowSized = 0;
};

// Returns the index of the single checked button, or -1 when none is checked. It records a failure
// if a second checked button turns up, and still returns the last one found. The auto parameter
// accepts any indexable list of button pointers.
int Selected(const auto& options)
{
    int found = -1;
    for (int i = 0; i < int(options.size()); ++i)
        if (options[i]->isChecked()) {
            EXPECT_EQ(found, -1) << "two buttons of one group selected";
            found = i;
        }
    return found;
}

// isEnabledTo(dialog) looks only at the chain from the frame up to the dialog. The result depends
// on the group's own enabled state, not on whether the dialog itself is enabled.
bool Enabled(QWidget* frame, QWidget* dialog) { return frame->isEnabledTo(dialog); }

TEST(SettingsDialog, ControlsSitAtTheirPlacesWithTheirCaptions)
{
    DialogShell s;
    auto d = s.Open();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("モード変更"));
    EXPECT_EQ(d->size(), QSize(705, 437));
    struct Place {
        QWidget* w;
        QRect at;  // pixels: the form's twips / 15
    } places[] = {
        {d->GameModeGroup(), {32, 16, 177, 217}},   {d->GameModeOptions()[5], {16, 176, 105, 33}},
        {d->WindGroup(), {32, 264, 177, 89}},   {d->WindowStyleGroup(), {216, 264, 177, 57}},
        {d->WindowStyleOptions()[1], {80, 16, 81, 33}}, {d->ScreenModeGroup(), {216, 16, 177, 161}},
        {d->ScreenModeOptions()[3], {8, 112, 105, 33}}, {d->BackgroundGroup(), {408, 16, 177, 89}},
        {d->GradientGroup(), {408, 112, 281, 153}}, {d->GradientOptions()[1], {16, 16, 137, 33}},
        {d->GradientOptions()[4], {136, 64, 137, 33}}, {d->ColourGroup(), {408, 280, 281, 105}},
        {d->ColourPatches()[1], {24, 48, 133, 33}},  {d->ColourHint(), {120, 8, 153, 89}},
        {d->CloseButton(), {24, 368, 193, 57}},  {d->ResetButton(), {216, 368, 193, 57}},
        {d->TestGamesLabel(), {216, 344, 33, 25}},
    };
    // geometry() is relative to the parent widget. An option inside a group is therefore checked
    // at its place within that group: game mode option 5 sits at (16,176) inside the group, not
    // inside the dialog.
    for (const Place& p : places)
        EXPECT_EQ(p.w->geometry(), p.at) << p.w->metaObject()->className();
    EXPECT_EQ(d->WindowStyleGroup()->title(), QStringLiteral("Window　のスタイル"));
    EXPECT_EQ(d->GradientOptions()[5]->text(), QStringLiteral("グラデーション（‖）"));
    EXPECT_EQ(d->ScreenModeOptions()[3]->text(), QStringLiteral("1280×800"));
    EXPECT_EQ(d->ColourHint()->text(), QStringLiteral("←クリック　してくだ　さい。"));
    EXPECT_EQ(d->CloseButton()->font().family(), QStringLiteral("IPAPGothic"));
    EXPECT_EQ(d->ColourHint()->font().family(), QStringLiteral("IPAGothic"));
    EXPECT_DOUBLE_EQ(d->ColourPatches()[0]->font().pointSizeF(), 20.25);
    EXPECT_TRUE(d->TestGamesLabel()->text().isEmpty());
}

TEST(SettingsDialog, OpeningShowsTheBackgroundModeAndClosingKeepsIt)
{
    // mode is the background's file number. background and gradient are the indexes of the buttons
    // expected to be checked in those groups after opening.
    struct Case {
        int mode;
        int background, gradient;
        bool gradientGroupEnabled, colourGroupEnabled;
    } cases[] = {
        {-2, 0, 0, true, false},  // not a mode of the dialog: the designed states stay
        {-1, 0, 0, true, false},
        {0, 1, 0, true, true},
        {1, 0, 0, false, false},
        {2, 1, 1, true, false},
        {3, 1, 2, true, true},
        {4, 1, 3, true, true},
        {5, 1, 4, true, true},
        {6, 1, 5, true, true},
    };
    // Each case builds a new shell at scale 1.5, so nothing carries over from the previous case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        DialogShell s(1.5);
        state::Settings& set = s.program.settings;
        set.background = *state::BackgroundMode::FromFileNumber(c.mode);
        set.windStrength = 0.5;
        set.windowStyle = 1;
        set.leftColor = 0x123456;
        set.rightColor = 0x654321;
        auto d = s.Open();
        EXPECT_EQ(Selected(d->BackgroundOptions()), c.background);
        EXPECT_EQ(Selected(d->GradientOptions()), c.gradient);
        EXPECT_EQ(Enabled(d->GradientGroup(), d.get()), c.gradientGroupEnabled);
        EXPECT_EQ(Enabled(d->ColourGroup(), d.get()), c.colourGroupEnabled);
        EXPECT_EQ(Selected(d->GameModeOptions()), 0);
        // Screen mode buttons map to scales: index 1 is scale 1 (after RESET), index 2 is 1.5, and
        // index 3 is 2 (the storm test).
        EXPECT_EQ(Selected(d->ScreenModeOptions()), 2);
        // A wind strength of exactly 0.5 shows wind as on. The closing test shows that 0.3 is not
        // read as on.
        EXPECT_TRUE(d->WindOptions()[0]->isChecked());
        EXPECT_TRUE(d->WindowStyleOptions()[1]->isChecked());
        // The base sizes stay untouched while the dialog is open. Scaling happens only at closing:
        // 16 × 1.5 gives the 24 checked below.
        EXPECT_EQ(set.glyphBase, 16) << "base sizes while open";

        d->CloseButton()->click();
        EXPECT_FALSE(d->isVisible());
        // Modes -2 and -1 match no button state of their own, yet closing writes them back
        // unchanged.
        EXPECT_EQ(set.background.FileNumber(), c.mode);
        EXPECT_EQ(set.displayScale, 1.5);
        EXPECT_EQ(set.GlyphSize(), 24);
        EXPECT_EQ(set.ShipSize(), 24);
        EXPECT_EQ(set.windStrength, 0.5);
        EXPECT_EQ(set.windowStyle, 1);
        EXPECT_EQ(set.leftColor, 0x123456u);
        EXPECT_EQ(set.rightColor, 0x654321u);
        EXPECT_EQ(s.mainWindowSized, 1);
        EXPECT_EQ(s.program.sprites.backdrop.size(), QSize(975, 675));
        EXPECT_TRUE(s.host.messages.isEmpty()) << s.host.messages.join(QLatin1Char('\n')).toStdString();
    }
}

// The close box and Escape both apply the settings. A later close() on a dialog that Escape
// already hid does not apply them a second time.
TEST(SettingsDialog, ClosingAppliesOnceWhicheverWayItCloses)
{
    DialogShell s;
    // 0.3 opens with wind off, so closing writes 0. This shows the settings really were applied on
    // close.
    s.program.settings.windStrength = 0.3;  // not 0.5: wind off after closing
    auto d = s.Open();
    d->close();  // the close box
    EXPECT_EQ(s.program.settings.windStrength, 0);
    EXPECT_EQ(s.mainWindowSized, 1);

    auto e = s.Open();
    QTest::keyClick(e.get(), Qt::Key_Escape);
    EXPECT_FALSE(e->isVisible());
    EXPECT_EQ(s.mainWindowSized, 2);
    e->close();
    EXPECT_EQ(s.mainWindowSized, 2);
}

// Button index to file number, as these cases show: transparent is 1; normal with gradient index 0
// is 0; a gradient index k of 1 or more is file k+1.
TEST(SettingsDialog, ClickRulesOfTheBackgroundButtons)
{
    {
        // From transparent (as the menu toggle leaves -2), choosing "ノーマル" gives mode 0.
        DialogShell s;
        s.program.settings.background = *state::BackgroundMode::FromFileNumber(-2);
        auto d = s.Open();
        d->BackgroundOptions()[1]->click();
        EXPECT_TRUE(Enabled(d->ColourGroup(), d.get()));
        d->CloseButton()->click();
        EXPECT_EQ(s.program.settings.background.FileNumber(), 0);
    }
    {
        // "グラデーション(↓)" selected, through "透明" back to "ノーマル": the colours stay
        // disabled until another gradient is clicked.
        DialogShell s;
        // Mode 4 opens with gradient index 3 checked and the colours enabled. Going through
        // transparent disables both groups. Choosing normal re-enables only the gradient group.
        s.program.settings.background = *state::BackgroundMode::FromFileNumber(4);
        auto d = s.Open();
        d->BackgroundOptions()[0]->click();
        EXPECT_FALSE(Enabled(d->GradientGroup(), d.get()));
        EXPECT_FALSE(Enabled(d->ColourGroup(), d.get()));
        d->BackgroundOptions()[1]->click();
        EXPECT_TRUE(Enabled(d->GradientGroup(), d.get()));
        EXPECT_FALSE(Enabled(d->ColourGroup(), d.get()));
        d->GradientOptions()[1]->click();
        EXPECT_FALSE(Enabled(d->ColourGroup(), d.get()));
        d->GradientOptions()[2]->click();
        EXPECT_TRUE(Enabled(d->ColourGroup(), d.get()));
        d->CloseButton()->click();
        EXPECT_EQ(s.program.settings.background.FileNumber(), 3);
    }
    {
        // Transparent chosen in the dialog.
        DialogShell s;
        auto d = s.Open();
        d->BackgroundOptions()[0]->click();
        d->CloseButton()->click();
        EXPECT_EQ(s.program.settings.background.FileNumber(), 1);
    }
}

TEST(SettingsDialog, BlackLeavesTheColourLabelsUnclickable)
{
    DialogShell s;
    s.program.settings.background = *state::BackgroundMode::FromFileNumber(2);
    auto d = s.Open();
    int asked = 0;
    // AskColor replaces the colour chooser, so no modal window opens on the offscreen platform and
    // the test can choose the answer.
    d->AskColor = [&](uint32_t) -> std::optional<uint32_t> { ++asked; return 0x0000FFu; };
    QTest::mouseClick(d->ColourPatches()[0], Qt::LeftButton);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(d->ColourPatches()[0]->isEnabled());
}

TEST(SettingsDialog, ColourChooserStartsBlackThenShowsTheLastChoiceAndCancelChangesNothing)
{
    DialogShell s;
    auto d = s.Open();
    std::vector<uint32_t> opened;
    std::optional<uint32_t> answer = 0x123456u;
    // Every value the chooser is opened with is recorded, and the current answer is returned.
    // nullopt stands for cancelling.
    d->AskColor = [&](uint32_t current) {
        opened.push_back(current);
        return answer;
    };
    QTest::mouseClick(d->ColourPatches()[0], Qt::LeftButton);
    EXPECT_EQ(d->PatchColor(0), 0x123456u);
    // The stored value is read with its low byte as red: 0x123456 shows as red 0x56, green 0x34,
    // blue 0x12.
    EXPECT_EQ(d->ColourPatches()[0]->palette().color(QPalette::Window), QColor(0x56, 0x34, 0x12));
    answer = std::nullopt;
    QTest::mouseClick(d->ColourPatches()[1], Qt::LeftButton);
    EXPECT_EQ(d->PatchColor(1), 0xFF0000u) << "cancel keeps the colour";
    // The first use starts black (0). The second use starts at the last choice, 0x123456, even
    // though it is the other patch.
    EXPECT_EQ(opened, (std::vector<uint32_t>{0, 0x123456u}));
    EXPECT_EQ(s.program.settings.leftColor, 0xFFFF00u) << "the record changes only at closing";
    d->CloseButton()->click();
    EXPECT_EQ(s.program.settings.leftColor, 0x123456u);
    EXPECT_EQ(s.program.settings.rightColor, 0xFF0000u);

    auto e = s.Open();
    opened.clear();
    e->AskColor = [&](uint32_t current) {
        opened.push_back(current);
        return std::optional<uint32_t>();
    };
    QTest::mouseClick(e->ColourPatches()[0], Qt::LeftButton);
    // A new Open() starts the chooser at black again, so the last choice lives only as long as one
    // opening.
    EXPECT_EQ(opened, (std::vector<uint32_t>{0})) << "black again at the first use of a new opening";
}

TEST(SettingsDialog, HiddenLabelAddsTenTestGamesAClick)
{
    DialogShell s;
    auto d = s.Open();
    // Each click adds 10 to control.testCounter and shows the total on the label: three clicks
    // make 30.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(d->TestGamesLabel(), Qt::LeftButton);
    EXPECT_EQ(d->TestGamesLabel()->text(), QStringLiteral("TEST=30"));
    EXPECT_EQ(s.program.control.testCounter, 30);
    d->CloseButton()->click();

    auto e = s.Open();
    // The label starts empty on each opening, while the counter in program.control keeps its
    // value.
    EXPECT_TRUE(e->TestGamesLabel()->text().isEmpty());
    EXPECT_EQ(s.program.control.testCounter, 30);
    e->ResetButton()->click();
    EXPECT_EQ(s.program.control.testCounter, 30) << "RESET leaves the test games alone";
}

TEST(SettingsDialog, ResetRestoresTheDefaultsAtOnce)
{
    DialogShell s(2);
    state::Settings& set = s.program.settings;
    // A glyph base of 48 with a ship base of 16 is what game mode 5 leaves (96 and 32 at scale 2
    // in the storm test). The dialog opens with option 5 checked.
    set.glyphBase = 48;  // at scale 2
    set.shipBase = 16;
    set.background = *state::BackgroundMode::FromFileNumber(2);
    set.windStrength = 0;
    set.windowStyle = 1;
    set.leftColor = 0x111111;
    set.rightColor = 0x222222;
    s.program.control.settingsOpened = true;
    auto d = s.Open();
    EXPECT_EQ(Selected(d->GameModeOptions()), 5);

    // RESET writes the defaults to the record and refills the controls at once. It also repaints
    // the field and clears settingsOpened. It does not call the resize callback; that waits for
    // closing.
    d->ResetButton()->click();
    EXPECT_FALSE(s.program.control.settingsOpened);
    EXPECT_EQ(set.displayScale, 1);
    EXPECT_EQ(set.background.FileNumber(), 0);
    EXPECT_EQ(set.leftColor, 0xFFFF00u);
    EXPECT_EQ(Selected(d->GameModeOptions()), 0);
    EXPECT_EQ(Selected(d->ScreenModeOptions()), 1);
    EXPECT_EQ(Selected(d->BackgroundOptions()), 1);
    EXPECT_EQ(Selected(d->GradientOptions()), 0);
    EXPECT_TRUE(Enabled(d->ColourGroup(), d.get()));
    EXPECT_TRUE(d->WindOptions()[0]->isChecked());
    EXPECT_TRUE(d->WindowStyleOptions()[0]->isChecked());
    EXPECT_EQ(d->PatchColor(0), 0xFFFF00u);
    EXPECT_EQ(d->PatchColor(1), 0xFF0000u);
    EXPECT_EQ(s.mainWindowSized, 0) << "the window keeps its size until the dialog closes";
    EXPECT_EQ(plat::FromQRgb(s.program.field.Screen().pixel(0, 5)), 0xFF0000u) << "repainted from the defaults";

    // After RESET the scale is 1, so the sizes are the base 16 × 1. Closing then confirms that the
    // reset values hold.
    d->CloseButton()->click();
    EXPECT_EQ(set.GlyphSize(), 16);
    EXPECT_EQ(set.ShipSize(), 16);
    EXPECT_EQ(set.windStrength, 0.5);
    EXPECT_EQ(set.windowStyle, 0);
    EXPECT_FALSE(s.program.control.settingsOpened);
}

TEST(SettingsDialog, StormModeAtTheLargestScreen)
{
    DialogShell s;
    auto d = s.Open();
    // Option 3 (1280×800) gives scale 2. With game mode 5 that makes glyphs 48 × 2 = 96 and ships
    // 16 × 2 = 32. The backdrop becomes 650×450 doubled, 1300×900, because closing resizes from
    // the new scale.
    d->ScreenModeOptions()[3]->click();
    d->GameModeOptions()[5]->click();
    d->CloseButton()->click();
    EXPECT_EQ(s.program.settings.displayScale, 2);
    EXPECT_EQ(s.program.settings.GlyphSize(), 96);
    EXPECT_EQ(s.program.settings.ShipSize(), 32);
    EXPECT_EQ(s.program.sprites.backdrop.size(), QSize(1300, 900));
    EXPECT_TRUE(s.host.messages.isEmpty());
}

TEST(SettingsDialog, ASpriteThatCannotBeLoadedIsNamedOnce)
{
    DialogShell s;
    // Without FontData the sprite for base 16 ("16.GIF") cannot load. Closing reports it in
    // exactly one message and still resizes the backdrop.
    QDir(s.DataDir() + QStringLiteral("FontData")).removeRecursively();
    auto d = s.Open();
    d->CloseButton()->click();
    ASSERT_EQ(s.host.messages.size(), 1);
    EXPECT_TRUE(s.host.messages[0].contains(QStringLiteral("16.GIF"))) << s.host.messages[0].toStdString();
    EXPECT_EQ(s.program.sprites.backdrop.size(), QSize(650, 450)) << "the rest of the closing still runs";
}

}  // namespace
