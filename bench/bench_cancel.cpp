// How soon "Cancel" ends each step of "Explore" in the real log explorer,
// offscreen, over the archived logs of a large history: the time from the
// click to the run's return, for a cancel between two calls (adding the
// files, starting LogMiner) and for one in flight (the first query, which
// mines, and the walk that builds the undo script). Then one more "Explore"
// without a cancel, which must reach its results.        (target <= 1 s each)
//
//   bench_cancel [changes]      (default 1000000)

#include "app/WaitF.h"
#include "catalogue/ResStrs.h"
#include "logminer/LogminerU.h"
#include "logminer/ScriptText.h"
#include "oracle/OraQuery.h"

#include "BenchHistory.h"
#include "BenchWindow.h"
#include "PrintedPrompts.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using bench::Ms;

const QString kCancelled = QStringLiteral("ORA-01013: user requested cancel of current operation");

struct Case
{
    const char *name;
    QString progress; // the wait window's text of the step
    int delayMs;      // from that text to the click
};

// Clicks "Cancel" `delayMs` after the wait window says `progress`; the time
// of the click is kept in clicked.
class Canceller : public QObject
{
public:
    Canceller(const Case &c, QElapsedTimer *clicked) : m_case(c), m_clicked(clicked)
    {
        m_watch.setInterval(0);
        connect(&m_watch, &QTimer::timeout, this, [this] {
            if (!WaitWindow || WaitWindow->laProgress->text() != m_case.progress)
                return;
            m_watch.stop();
            // At once, before the step's next call; or later, into a call.
            if (m_case.delayMs == 0) {
                Click(WaitWindow);
                return;
            }
            QPointer<TfmWait> window = WaitWindow;
            QTimer::singleShot(m_case.delayMs, this, [this, window] { Click(window); });
        });
        m_watch.start();
    }

private:
    void Click(TfmWait *window)
    {
        if (!window)
            return;
        m_clicked->start();
        window->buCancel->click();
    }

    Case m_case;
    QElapsedTimer *m_clicked;
    QTimer m_watch;
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    bench::PrivateFolders(dir);
    QApplication app(argc, argv);
    const qint64 wanted = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const QString sid = QStringLiteral("CANCELS");
    try {
        const bench::History history = bench::MakeHistory(sid, wanted);
        bench::PrintedPrompts prompts;

        bench::Explorer explorer = bench::OpenExplorer(sid, history.files);
        TfmLogminer *form = explorer.form;

        const int files = int(history.files.size());
        const QString second = history.files.value(1, history.files.value(0));
        const QList<Case> cases{
            {"adding a file (between calls)",
             FormatRes(ResStrs::sWaitAddingFile,
                       {QString::number(files > 1 ? 2 : 1), QString::number(files), second}),
             0},
            {"starting LogMiner (between calls)", ResStrs::sWaitStartingLogminer, 0},
            {"first query, mining (in flight, 0.3 s in)", ResStrs::sWaitReadingChanges, 300},
            {"undo script walk (in flight, 0.3 s in)", ResStrs::sWaitBuildingScript, 300},
        };
        bool allMet = true;
        double slowestMs = 0;
        for (const Case &c : cases) {
            QElapsedTimer clicked;
            {
                Canceller canceller(c, &clicked);
                form->buStartClick();
            }
            const double latencyMs = clicked.isValid() ? Ms(clicked) : -1;
            const QStringList log = TextLines(form->seLog->text());
            const bool reported = log.contains(kCancelled);
            const bool met = clicked.isValid() && reported && latencyMs <= 1000;
            allMet = allMet && met;
            slowestMs = std::max(slowestMs, latencyMs);
            std::printf("cancel while %s: run ended %.0f ms after the click, ORA-01013 on the Log page: %s -> %s\n",
                        c.name, latencyMs, reported ? "yes" : "no", met ? "met" : "NOT met");
            if (!reported)
                std::printf("  the log ends:\n    %s\n", qPrintable(log.mid(log.size() - 4).join(QStringLiteral("\n    "))));
            std::fflush(stdout);
        }

        // The database goes on working: a whole run to its results.
        QElapsedTimer t;
        t.start();
        form->buStartClick();
        const double runMs = Ms(t);
        const bool results = form->ResultQuery && form->ResultQuery->Active() && !form->ResultQuery->Eof()
            && form->seScript->lines() > 1;
        std::printf("Explore after the cancels: %s in %.0f ms\n", results ? "results and script" : "NO results",
                    runMs);
        bench::Verdict("Cancel:",
                       QStringLiteral("%1 changes, %2 steps cancelled, the slowest ended %3 ms after its click")
                           .arg(history.changes).arg(cases.size()).arg(slowestMs, 0, 'f', 0),
                       slowestMs / 1000, "<= 1", allMet && results && prompts.count == 0);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
