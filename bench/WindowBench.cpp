// Does the window keep up with its timer? Runs the real window (offscreen
// unless a platform is chosen) through whole 500-step runs and, in the same
// process, a bare 1 ms timer for the same time, and compares the tick rates.
// A ratio near 1 means step, painting and chart never hold the timer back.
//   window_bench [ROUNDS]

#include "AppFont.h"
#include "CellForm.h"
#include "DrawingPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Counts the time the event loop spends painting windows (the backing store
// is composed and flushed when a window handles its update request).
class TTimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::UpdateRequest) return QApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const bool result = QApplication::notify(receiver, event);
        PaintNanoseconds += clock.nsecsElapsed();
        ++Paints;
        return result;
    }
    qint64 PaintNanoseconds = 0;
    int Paints = 0;
};

struct TRate {
    int Ticks = 0;      // ticks counted between the first and the last
    double Seconds = 0; // from the first tick to the last
    int Late = 0;       // gaps between ticks of more than 2 ms
    double PerSecond() const { return Seconds > 0 ? Ticks / Seconds : 0; }
};

// One run of the window from a fresh setup to its pause at the death age.
TRate RunWindow(TForm1& form)
{
    TRate rate;
    QElapsedTimer clock;
    QEventLoop loop;
    int ticks = 0;
    qint64 last = 0;
    // Connected after the window's own handler, so it sees each tick done.
    const QMetaObject::Connection watch = QObject::connect(form.Timer1, &QTimer::timeout, &loop, [&] {
        if (ticks++ == 0) clock.start();
        const qint64 now = clock.nsecsElapsed();
        if (now - last > 2000000) ++rate.Late;
        last = now;
        if (!form.Timer1->isActive()) {
            rate.Seconds = clock.nsecsElapsed() / 1e9;
            rate.Ticks = ticks - 1;
            loop.quit();
        }
    });
    if (!form.Timer1->isActive()) form.B_stopClick();
    loop.exec();
    QObject::disconnect(watch);
    return rate;
}

// A timer of the same interval and kind, with nothing to do, for as long.
TRate RunBareTimer(Qt::TimerType type, double seconds)
{
    TRate rate;
    QElapsedTimer clock;
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(type);
    timer.setInterval(1);
    int ticks = 0;
    qint64 last = 0;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (ticks++ == 0) {
            clock.start();
            return;
        }
        const qint64 now = clock.nsecsElapsed();
        if (now - last > 2000000) ++rate.Late;
        last = now;
        const double elapsed = now / 1e9;
        if (elapsed >= seconds) {
            rate.Seconds = elapsed;
            rate.Ticks = ticks - 1;
            timer.stop();
            loop.quit();
        }
    });
    timer.start();
    loop.exec();
    return rate;
}

double MillisecondsPer(int count, const QElapsedTimer& clock)
{
    return clock.nsecsElapsed() / 1e6 / count;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TTimedApplication application(argc, argv);
    sorvanel::RegisterWindowFont();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    TForm1 form;
    form.show();

    TRate window;
    TRate bare;
    std::printf("%-6s %14s %14s %8s\n", "round", "window tick/s", "bare tick/s", "ratio");
    for (int round = 1; round <= rounds; ++round) {
        if (round > 1) form.B_setupClick();
        application.PaintNanoseconds = 0;
        application.Paints = 0;
        const TRate w = RunWindow(form);
        const double paintMs = application.PaintNanoseconds / 1e6;
        const int paints = application.Paints;
        const TRate b = RunBareTimer(form.Timer1->timerType(), w.Seconds);
        std::printf("%-6d %14.1f %14.1f %8.3f   %d window paints of %.3f ms; gaps over 2 ms: window %d, bare %d\n",
                    round, w.PerSecond(), b.PerSecond(), b.PerSecond() > 0 ? w.PerSecond() / b.PerSecond() : 0.0,
                    paints, paints ? paintMs / paints : 0.0, w.Late, b.Late);
        window.Ticks += w.Ticks;
        window.Seconds += w.Seconds;
        bare.Ticks += b.Ticks;
        bare.Seconds += b.Seconds;
    }
    std::printf("%-6s %14.1f %14.1f %8.3f\n", "all", window.PerSecond(), bare.PerSecond(),
                bare.PerSecond() > 0 ? window.PerSecond() / bare.PerSecond() : 0.0);

    // Where a tick's time goes: the handler alone (step, label, stop test)
    // and one repaint of the panel from the model's picture.
    form.B_setupClick();
    form.Timer1->stop();
    QElapsedTimer clock;
    clock.start();
    constexpr int steps = 500;
    for (int i = 0; i < steps; ++i) form.Timer1Timer();
    const double handler = MillisecondsPer(steps, clock);
    // The model's step alone, on the same kind of run (chart included,
    // since the step plots its own segment).
    form.B_setupClick();
    clock.start();
    for (int i = 0; i < steps; ++i) {
        form.Model().Step();
        ++form.Model().StepCount;
    }
    const double step = MillisecondsPer(steps, clock);
    clock.start();
    constexpr int paints = 200;
    for (int i = 0; i < paints; ++i) form.ZeichenPanel->repaint();
    const double paint = MillisecondsPer(paints, clock);
    std::printf("per tick, mean over %d: handler %.3f ms, of which the model's step %.3f ms; panel repaint %.3f ms\n",
                steps, handler, step, paint);
    return 0;
}
