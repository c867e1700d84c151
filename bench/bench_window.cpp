// B6 Window: the real log explorer, offscreen, with its defaults. "Explore"
// over the archived logs of a large history until the "Results" page shows
// rows (target <= 1.5 times the server's own mining: the first query after
// start_logmnr on a session in this process, measured in the same run), then
// the script view shown until the undo script is built (the whole, target
// <= 2 times).
// B7 Memory: the process's peak resident memory over the whole explorer
// (target <= 1.5 GiB), and what it keeps once the explorer is closed
// against what it had before it opened (target <= 200 MiB more).
//
//   bench_window [changes]      (default 1000000)

#include "catalogue/ResStrs.h"
#include "logminer/LogminerU.h"
#include "oracle/OraQueryModel.h"
#include "platform/FreedMemory.h"

#include "BenchHistory.h"
#include "BenchWindow.h"
#include "PrintedPrompts.h"
#include "PeakMemory.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QTemporaryDir>

#include <Qsci/qsciscintilla.h>

#include <cstdio>
#include <memory>

using bench::Ms;

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    bench::PrivateFolders(dir);
    QApplication app(argc, argv);
    const qint64 wanted = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const QString sid = QStringLiteral("WINDOW");
    try {
        const bench::History history = bench::MakeHistory(sid, wanted);
        bench::PrintedPrompts prompts;

        ReturnFreedMemory();
        const long rssBefore = RssKb();
        ResetPeakRss();
        bench::Explorer explorer = bench::OpenExplorer(sid, history.files);
        TfmLogminer *form = explorer.form;

        // The moments the run reaches its pages, told by the window itself.
        QElapsedTimer t;
        double resultsMs = -1, scriptMs = -1;
        QObject::connect(form->pcLogminer, &QTabWidget::currentChanged, form, [&] {
            if (resultsMs < 0 && form->pcLogminer->currentWidget() == form->tsResults)
                resultsMs = Ms(t);
        });
        QObject::connect(form->seScript, &QsciScintilla::textChanged, form, [&] {
            // Its length, not its text: a copy of a million lines would
            // count in the memory measured.
            if (form->seScript->length() > 0)
                scriptMs = Ms(t);
        });
        t.start();
        form->buStartClick();
        const double runMs = Ms(t);
        const bool lazy = form->seScript->length() == 0;
        // The user turns to the script.
        form->pcResult->setCurrentWidget(form->tsScript);
        const double scriptShownMs = Ms(t);
        const int rows = form->DataSource->rowCount();
        const qint64 lines = form->seScript->lines();
        const QStringList log = form->SessionLogLines();
        // Closed as the user closes it.
        form->SubWindow()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        explorer.Close();
        QCoreApplication::processEvents();
        const long peak = PeakRssKb();
        const long rssAfter = RssKb();

        // The server's own mining, on a session of its own in this process.
        const std::unique_ptr<emb::Session> direct = bench::StartedSession(sid, history.files);
        t.restart();
        {
            auto st = direct->prepare(bench::kContents);
            st->execute();
            st->fetch();
        }
        const double miningMs = Ms(t);

        std::printf("Explore: the Results page after %.0f ms showing %d rows, the run returned after %.0f ms %s; "
                    "the undo script (%lld lines) built after %.0f ms, shown after %.0f ms\n",
                    resultsMs, rows, runMs, lazy ? "without a script" : "with its script",
                    static_cast<long long>(lines), scriptMs, scriptShownMs);
        const bool done = rows > 0 && lines > 1 && prompts.count == 0;
        if (!done)
            std::printf("the run did not end on its results and script; its log:\n%s\n",
                        qPrintable(log.join(QLatin1Char('\n'))));
        bench::Verdict("B6 Window rows:",
                       QStringLiteral("Explore over %1 changes to rows shown %2 ms, the server's mining %3 ms")
                           .arg(history.changes).arg(runMs, 0, 'f', 0).arg(miningMs, 0, 'f', 0),
                       runMs / miningMs, "<= 1.5", done && runMs <= 1.5 * miningMs);
        bench::Verdict("B6 Window script:",
                       QStringLiteral("Explore to the undo script built %1 ms, the server's mining %2 ms")
                           .arg(scriptShownMs, 0, 'f', 0).arg(miningMs, 0, 'f', 0),
                       scriptShownMs / miningMs, "<= 2", done && scriptShownMs <= 2 * miningMs);
        const double gib = 1024.0 * 1024.0;
        bench::Verdict("B7 Memory peak:",
                       QStringLiteral("peak resident memory %1 GiB").arg(peak / gib, 0, 'f', 2),
                       peak / gib / 1.5, "<= 1 (1.5 GiB)", peak <= 1.5 * gib);
        bench::Verdict("B7 Memory kept:",
                       QStringLiteral("resident %1 MiB before the explorer, %2 MiB after it closed")
                           .arg(rssBefore / 1024.0, 0, 'f', 0).arg(rssAfter / 1024.0, 0, 'f', 0),
                       (rssAfter - rssBefore) / 1024.0 / 200.0, "<= 1 (200 MiB)", rssAfter - rssBefore <= 200 * 1024);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
