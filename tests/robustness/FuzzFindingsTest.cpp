// Inputs the fuzz targets found to break a reader or a writer, each kept here as a case so the
// fault cannot come back unnoticed. The inputs themselves are also in the seed corpora.
#include "platform/Cp932.h"

#include <gtest/gtest.h>

TEST(FuzzFindings, ALoneSurrogateEncodesAsAQuestionMarkAndCountsAsLost)
{
    struct Case {
        std::u16string text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {u"\xDBDB", QByteArray("\x81\x48")},
        {u"a\xDC00" u"b", QByteArray("a\x81\x48" "b")},
        {u"\xD83D", QByteArray("\x81\x48")},
        {u"\xD83D\xDE00", QByteArray("\x81\x48")},  // a whole pair outside CP932: one character
        {u"\x8B83\xDBFF" u"0", QByteArray("\x8E\x5D\x81\x48" "0")},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromStdU16String(c.text);
        bool lossless = true;
        EXPECT_EQ(plat::EncodeCp932(text, &lossless), c.bytes) << text.toStdString();
        EXPECT_FALSE(lossless);
        EXPECT_EQ(plat::ToCp932Repertoire(text), plat::DecodeCp932(c.bytes));
    }
}
