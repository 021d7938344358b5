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
    FUZZ_CHECK(s.DisplayScale == 0.5 || s.DisplayScale == 1 || s.DisplayScale == 1.5 || s.DisplayScale == 2);
    FUZZ_CHECK(s.LeftColor <= 0xFFFFFF && s.RightColor <= 0xFFFFFF);
    FUZZ_CHECK(state::BackgroundMode::FromFileNumber(s.Background.FileNumber()) == s.Background);
    FUZZ_CHECK(s.WindStrength == 0 || s.WindStrength == 0.5);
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
    FUZZ_CHECK(t.DisplayScale == s.DisplayScale && t.Background == s.Background);
    FUZZ_CHECK(t.WindStrength == s.WindStrength);
    FUZZ_CHECK(t.LeftColor == s.LeftColor && t.RightColor == s.RightColor);
    FUZZ_CHECK(state::SettingsLine(t, left2, top2) == line);
    return 0;
}
