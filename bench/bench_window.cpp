// B6 Window: the real log explorer, offscreen, with its defaults. "Explore"
// over the archived logs of a large history until the "Results" page shows
// rows and the undo script is built; the whole run is judged against the
// server's own mining time (the first query after start_logmnr on a session
// in this process), measured in the same run.          (target <= 3 times)
//
//   bench_window [changes]      (default 1000000)

#include "catalogue/ResStrs.h"
#include "logminer/LogminerU.h"
#include "oracle/OraQueryModel.h"

#include "BenchHistory.h"
#include "BenchWindow.h"
#include "PrintedPrompts.h"
#include "PeakMemory.h"

#include <QApplication>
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
            if (!form->seScript->text().isEmpty())
                scriptMs = Ms(t);
        });
        ResetPeakRss();
        t.start();
        form->buStartClick();
        const double runMs = Ms(t);
        const long peak = PeakRssKb();
        const int rows = form->DataSource->rowCount();
        const qint64 lines = form->seScript->lines();
        const QStringList log = form->SessionLogLines();
        explorer.Close();

        // The server's own mining, on a session of its own in this process.
        const std::unique_ptr<emb::Session> direct = bench::StartedSession(sid, history.files);
        t.restart();
        {
            auto st = direct->prepare(bench::kContents);
            st->execute();
            st->fetch();
        }
        const double miningMs = Ms(t);

        std::printf("Explore: the Results page after %.0f ms showing %d rows, the undo script (%lld lines) after "
                    "%.0f ms, the run returned after %.0f ms; peak RSS %.0f MiB\n",
                    resultsMs, rows, static_cast<long long>(lines), scriptMs, runMs, peak / 1024.0);
        const bool done = rows > 0 && lines > 1 && prompts.count == 0;
        if (!done)
            std::printf("the run did not end on its results and script; its log:\n%s\n",
                        qPrintable(log.join(QLatin1Char('\n'))));
        bench::Verdict("B6 Window:",
                       QStringLiteral("Explore over %1 changes %2 ms, the server's mining %3 ms")
                           .arg(history.changes).arg(runMs, 0, 'f', 0).arg(miningMs, 0, 'f', 0),
                       runMs / miningMs, "<= 3", done && runMs <= 3 * miningMs);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
