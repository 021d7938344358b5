// The settings file on any bytes: a read that succeeds leaves a scale the play field has a size
// for, and the line written from what was read reads back to the same values.
#include "FuzzCheck.h"
#include "state/Settings.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    state::Settings s;
    int left = state::kDesignedLeft, top = state::kDesignedTop;
    if (!state::ParseSettingsFile(bytes, s, left, top))
        return 0;
    FUZZ_CHECK(s.displayScale == 0.5 || s.displayScale == 1 || s.displayScale == 1.5 || s.displayScale == 2);
    FUZZ_CHECK(s.leftColor <= 0xFFFFFF && s.rightColor <= 0xFFFFFF);
    FUZZ_CHECK(state::BackgroundMode::FromFileNumber(s.background.FileNumber()) == s.background);
    FUZZ_CHECK(s.windStrength == 0 || s.windStrength == 0.5);
    FUZZ_CHECK(std::abs(left) <= state::kMaxWindowTwips && std::abs(top) <= state::kMaxWindowTwips);

    const QByteArray line = state::SettingsLine(s, left, top);
    FUZZ_CHECK(line.endsWith("\r\n") && line.count('\n') == 1);
    // Digits, minus signs, periods and commas only.
    for (char c : line.chopped(2))
        FUZZ_CHECK((c >= '0' && c <= '9') || c == '-' || c == '.' || c == ',');
    state::Settings t;
    int left2 = 0, top2 = 0;
    FUZZ_CHECK(state::ParseSettingsFile(line, t, left2, top2));
    FUZZ_CHECK(left2 == left && top2 == top);
    FUZZ_CHECK(t.displayScale == s.displayScale && t.background == s.background);
    FUZZ_CHECK(t.windStrength == s.windStrength);
    FUZZ_CHECK(t.leftColor == s.leftColor && t.rightColor == s.rightColor);
    FUZZ_CHECK(state::SettingsLine(t, left2, top2) == line);
    return 0;
}
