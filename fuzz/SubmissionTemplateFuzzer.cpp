// The page template on any bytes: the page is written, and the player's name, however it is
// made, stays inside the hidden field's value (it cannot close the attribute or the tag).
#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "online/Submission.h"
#include "platform/Cp932.h"
#include "platform/RecordFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    PutFuzzFile(QString::fromLatin1(online::kSubmissionTemplateName), bytes);
    const QString code = QStringLiteral("1234567890123");
    const QString name = QStringLiteral("\"><script>alert('太郎')</script>&amp;");
    QString error;
    FUZZ_CHECK(online::WriteSubmissionPage(FuzzDataDir(), code, name, &error));
    QByteArray pageBytes;
    FUZZ_CHECK(plat::ReadFileBytes(FuzzDataDir() + QLatin1String(online::kSubmissionPageName), pageBytes));
    const QString page = plat::DecodeCp932(pageBytes);
    FUZZ_CHECK(page.isEmpty() || page.endsWith(QStringLiteral("\r\n")));
    const QString hidden = online::HiddenFieldLine(code, name);
    FUZZ_CHECK(!hidden.mid(1, hidden.size() - 2).contains(u'<') && !hidden.mid(1, hidden.size() - 2).contains(u'>'));
    FUZZ_CHECK(hidden.count(u'"') == 2);
    if (plat::DecodeCp932(bytes).contains(QStringLiteral("****")) == false)
        FUZZ_CHECK(!page.contains(hidden));
    return 0;
}
