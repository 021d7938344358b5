#pragma once
// The real host on Qt: an application-wide event filter keeps the key state, the clock is
// monotonic and advances in 1/64 s steps, boxes are Qt dialogs. Keys typed in any modal window
// are forgotten when it opens and closes.
#include "platform/Host.h"
#include "platform/TickTimer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <set>

class QWidget;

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

    QString title_;
    QElapsedTimer clock_;
    TickTimer tickTimer_{this};  // armed for the next tick while a wait sleeps
    std::set<int> down_;     // keys held now
    std::set<int> tapped_;   // pressed and released since the last poll: read as down once
};

}  // namespace plat
