#pragma once
// The real host on Qt: an application-wide event filter keeps the key state, the clock is
// monotonic and advances in 1/64 s steps, boxes are Qt dialogs. Keys typed in any modal window
// are forgotten when it opens and closes.
#include "platform/Host.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <set>

class QSocketNotifier;
class QWidget;
class QWinEventNotifier;

namespace plat {

class QtHost : public QObject, public Host {
    Q_OBJECT
public:
    // programTitle titles the boxes that are given no title of their own.
    explicit QtHost(QString programTitle, QObject* parent = nullptr);
    ~QtHost() override;

    void PumpEvents() override;
    void WaitForNextTick() override;
    int16_t GetKeyState(int virtualKey) override;
    int32_t GetTickCount() override;
    QDate Today() override;
    void MessageBox(const QString& text, const QString& title) override;
    QString InputBox(const QString& prompt, const QString& title, const QString& initial) override;
    void Beep() override;
    bool StartProgram(const QString& path, bool minimized) override;
    bool OpenDocument(const QString& path) override;
    QImage GrabScreen(int x, int y, int w, int h) override;
    [[noreturn]] void EndProgram() override;

    // The Qt key code as one of the program's virtual keys, or 0.
    static int VirtualKeyOf(int qtKey);
    // The digit key 1, 2, 4 or 8 that lies at the key's place (the top row's or the keypad's),
    // from the window system's scan code, whatever character the keyboard layout puts there; 0
    // for any other place and where scan codes are not known.
    static int DigitKeyAt(quint32 nativeScanCode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int64_t TickIndex() const;
    QWidget* DialogParent() const;
    void OpenTickTimer();
    // Arms the tick timer to fire in ns nanoseconds; false when there is none.
    bool ArmTickTimer(int64_t ns);

    QString title_;
    QElapsedTimer clock_;
    // A timer on the monotonic clock, armed for the next tick, and what wakes the event loop when
    // it fires: a timer file on Linux, a waitable timer on Windows.
#ifdef _WIN32
    void* tickTimer_ = nullptr;
    QWinEventNotifier* tickNotifier_ = nullptr;
#else
    int tickTimer_ = -1;
    QSocketNotifier* tickNotifier_ = nullptr;
#endif
    std::set<int> down_;     // keys held now
    std::set<int> tapped_;   // pressed and released since the last poll: read as down once
};

}  // namespace plat
