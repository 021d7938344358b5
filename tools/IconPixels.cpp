// Turns a PNG of the program's icon into the pixels a window icon is made of: width x height
// 32-bit ARGB words (not premultiplied, as the window system takes them) in the build machine's
// byte order, row after row, with no header (the size is in the file name). The programs then
// set their icon at start-up without decoding or converting anything.
//
// Usage: veldoran_icon_pixels <PNG> <output file>
#include <QFile>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: veldoran_icon_pixels <PNG> <output file>\n");
        return 2;
    }
    const QImage image = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) {
        std::fprintf(stderr, "veldoran_icon_pixels: cannot read %s\n", argv[1]);
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "veldoran_icon_pixels: cannot write %s: %s\n", argv[2], qPrintable(out.errorString()));
        return 1;
    }
    const qsizetype rowBytes = qsizetype(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y) {
        if (out.write(reinterpret_cast<const char*>(image.constScanLine(y)), rowBytes) != rowBytes) {
            std::fprintf(stderr, "veldoran_icon_pixels: cannot write %s: %s\n", argv[2], qPrintable(out.errorString()));
            return 1;
        }
    }
    return out.flush() ? 0 : 1;
}
