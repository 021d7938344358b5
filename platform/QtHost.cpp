#include "platform/QtHost.h"
#include "platform/System.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace plat {

QtHost::QtHost(QString programTitle, QObject* parent) : QObject(parent), title_(std::move(programTitle))
{
    clock_.start();
    qApp->installEventFilter(this);
}

QtHost::~QtHost()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

int QtHost::VirtualKeyOf(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return vk::Enter;
    case Qt::Key_Shift: return vk::Shift;
    case Qt::Key_Space: return vk::Space;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Down: return vk::Down;
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_1: return vk::Digit1;
    case Qt::Key_2: return vk::Digit2;
    case Qt::Key_4: return vk::Digit4;
    case Qt::Key_8: return vk::Digit8;
    case Qt::Key_R: return vk::R;
    case Qt::Key_W: return vk::W;
    case Qt::Key_F12: return vk::F12;
    default: return 0;
    }
}

int QtHost::DigitKeyAt(quint32 nativeScanCode)
{
    if (nativeScanCode == 0)
        return 0;
    for (const DigitKeyPlace& p : DigitKeyPlaces())
        if (nativeScanCode == p.topRow || nativeScanCode == p.keypad)
            return p.key;
    return 0;
}

bool QtHost::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // A key event reaches the filter once per widget it propagates through; only the
        // first delivery (to a widget) counts, and auto-repeat is ignored.
        auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->isAutoRepeat() || !watched->isWidgetType())
            break;
        // The speed keys go by where they lie: on many layouts the top row's keys type other
        // characters than digits without Shift.
        int key = DigitKeyAt(ke->nativeScanCode());
        if (!key)
            key = VirtualKeyOf(ke->key());
        if (!key)
            break;
        if (event->type() == QEvent::KeyPress) {
            down_.insert(key);
        } else if (down_.erase(key)) {
            tapped_.insert(key);
        }
        break;
    }
    case QEvent::ApplicationDeactivate:
        down_.clear();
        tapped_.clear();
        break;
    case QEvent::Show:
    case QEvent::Hide: {
        // A key typed in a modal window (a message or input box, the submission dialog, the
        // colour chooser, the settings dialog) is spent there: the loop that opened it must not
        // see it as down afterwards, nor a key released inside it as a tap.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->isWindow() && w->isModal()) {
            down_.clear();
            tapped_.clear();
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void QtHost::PumpEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int64_t QtHost::TickIndex() const
{
    return clock_.nsecsElapsed() * kTicksPerSecond / 1000000000LL;
}

int32_t QtHost::GetTickCount()
{
    return static_cast<int32_t>(static_cast<int64_t>(std::floor(double(TickIndex()) * kTickMs)));
}

void QtHost::WaitForNextTick()
{
    const int64_t dueNs = (TickIndex() + 1) * 1000000000LL / kTicksPerSecond;
    auto remainingNs = [&] { return dueNs - clock_.nsecsElapsed(); };

    // The event loop sleeps until the tick itself, woken once by a timer on the same monotonic
    // clock, and handles every event that arrives meanwhile at once: one wake-up a tick, no spinning.
    if (tickTimer_.Usable()) {
        for (int64_t ns = remainingNs(); ns > 0 && tickTimer_.Arm(ns); ns = remainingNs())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (remainingNs() <= 0)
            return;
    }
    // Without the tick timer (the system gave none): the events waiting now, then an exact sleep.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (const int64_t ns = remainingNs(); ns > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

int16_t QtHost::GetKeyState(int virtualKey)
{
    if (down_.count(virtualKey))
        return -128;
    if (tapped_.erase(virtualKey))
        return -128;
    return 0;
}

QDate QtHost::Today()
{
    return QDate::currentDate();
}

QWidget* QtHost::DialogParent() const
{
    QWidget* w = QApplication::activeWindow();
    if (w && w->isVisible())
        return w;
    return nullptr;
}

void QtHost::MessageBox(const QString& text, const QString& title)
{
    // The program separates lines with CR, as the desktop's message box understands them.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::NoIcon, title.isNull() ? title_ : title, shown, QMessageBox::Ok, DialogParent());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString QtHost::InputBox(const QString& prompt, const QString& title, const QString& initial)
{
    // A prompt's lines may be separated by a carriage return alone, which a label does not break on.
    QString shown = prompt;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i] == u'\r' && (i + 1 == shown.size() || shown[i + 1] != u'\n'))
            shown[i] = u'\n';
    }
    bool ok = false;
    QString text = QInputDialog::getText(DialogParent(), title.isNull() ? title_ : title, shown,
                                         QLineEdit::Normal, initial, &ok);
    return ok ? text : QString();
}

void QtHost::Beep()
{
    QApplication::beep();
}

namespace {

// How long the desktop's opener has to say that it cannot open a page: xdg-open ends with a
// failure status within a second or two when nothing can, and one still running by then holds
// the browser that shows the page.
constexpr int kOpenerVerdictMs = 4000;

// Starts a program as a child of this process, with our folder, environment and standard
// streams, in a session of its own as a detached program would be. It is our child, not a
// detached grandchild: in a container the game may be the first process, which inherits every
// orphan and would leave a detached program a zombie. Qt reaps the child when it ends, as the
// event loop notices, and the object goes with it. Null when it could not be started.
QProcess* StartChild(const QString& program, const QStringList& arguments)
{
    // Not parented: a QProcess destroyed while its program runs would end the program.
    auto* child = new QProcess;
    child->setProgram(program);
    child->setArguments(arguments);
    child->setProcessChannelMode(QProcess::ForwardedChannels);
    child->setInputChannelMode(QProcess::ForwardedInputChannel);
    StartInOwnSession(*child);
    QObject::connect(child, &QProcess::finished, child, &QObject::deleteLater);
    child->start();
    if (!child->waitForStarted()) {
        delete child;
        return nullptr;
    }
    return child;
}

}  // namespace

bool QtHost::StartProgram(const QString& path, bool)
{
    // The started program minimises itself; X11 gives no portable way to ask it from outside.
    if (!QFileInfo(path).isExecutable())
        return false;
    // The started program inherits our current folder, where it keeps its own files.
    return StartChild(path, {}) != nullptr;
}

bool QtHost::OpenDocument(const QString& path)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    QProcess* child = StartChild(opener, {path});
    if (!child)
        return false;
    // Waits for the opener's verdict, the windows running meanwhile: a failure status says that
    // nothing on this desktop opens the page.
    bool failed = false;
    QEventLoop verdict;
    connect(child, &QProcess::finished, &verdict, [&](int code, QProcess::ExitStatus status) {
        failed = status != QProcess::NormalExit || code != 0;
        verdict.quit();
    });
    QTimer::singleShot(kOpenerVerdictMs, &verdict, &QEventLoop::quit);
    verdict.exec();
    return !failed;
}

QImage QtHost::GrabScreen(int x, int y, int w, int h)
{
    // Window id 0 is the whole desktop (the root window on X11).
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || w <= 0 || h <= 0)
        return QImage();
    QPixmap shot = screen->grabWindow(0, x, y, w, h);
    if (shot.isNull())
        return QImage();
    return shot.toImage().convertToFormat(QImage::Format_RGB32);
}

void QtHost::EndProgram()
{
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace plat
