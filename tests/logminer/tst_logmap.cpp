// The log map: gaps between sequences, logs whose file is gone, the files
// that cover a time window, and bad server answers; then the same on the
// demo database with one archive deleted and one sequence never archived.

#include "logminer/LogMap.h"
#include "logminer/LogMapView.h"
#include "logminer/LogminerU.h"

#include "LogChecksShot.h"
#include "MinedInstance.h"

#include <QFile>
#include <QLabel>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest/QtTest>

namespace {

// Every minute offset in the specs below is counted from this moment, so "a3@20-30" runs from
// 08:20 to 08:30 UTC. Fixing the zone keeps the offsets from shifting with the local time zone.
const QDateTime kStart(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC);

// "a3@20-30" archived sequence 3 from minute 20 to 30; "o" online,
// "c" the CURRENT online group (no next time), "x" an archive the server
// marks expired, "u" an online group never used; "t2:" puts it on thread 2;
// "a3@-" has no first time.
LogMapRecord Rec(const QString &spec)
{
    LogMapRecord r;
    QString s = spec;
    // A "t2:" prefix sets the thread and is then cut off, so "t2:a1@0-15" goes on as "a1@0-15".
    // Without a prefix the thread keeps the record's default.
    if (s.startsWith(QLatin1Char('t'))) {
        r.thread = s.mid(1, s.indexOf(QLatin1Char(':')) - 1).toInt();
        s = s.mid(s.indexOf(QLatin1Char(':')) + 1);
    }
    // The kind letter is the first character once any prefix is gone. It decides whether the
    // record is online, what status it gets and whether its file is missing.
    const QChar kind = s.at(0);
    r.online = kind == QLatin1Char('o') || kind == QLatin1Char('c') || kind == QLatin1Char('u');
    // The sequence is the text between the kind letter and '@': "a3@20-30" gives 3, and "u0@-"
    // gives 0.
    r.sequence = s.mid(1, s.indexOf(QLatin1Char('@')) - 1).toLongLong();
    const QString times = s.mid(s.indexOf(QLatin1Char('@')) + 1);
    // A lone "-" after '@' leaves firstTime unset. This is what the "no first time" case relies
    // on.
    if (times != QLatin1String("-"))
        r.firstTime = kStart.addSecs(60 * times.section(QLatin1Char('-'), 0, 0).toInt());
    // For "20-30" the second section is "30". For "c4@30" or "-" it is empty, so no next time is
    // set, and a CURRENT group never gets one even if given.
    const QString next = times.section(QLatin1Char('-'), 1, 1);
    if (!next.isEmpty() && kind != QLatin1Char('c'))
        r.nextTime = kStart.addSecs(60 * next.toInt());
    // Online kinds map to CURRENT, UNUSED or INACTIVE, and archived records keep an empty status.
    r.logStatus = kind == QLatin1Char('c') ? QStringLiteral("CURRENT")
                  : kind == QLatin1Char('u') ? QStringLiteral("UNUSED")
                  : r.online                 ? QStringLiteral("INACTIVE")
                                             : QString();
    // Names look like "arch_1_2" or "redo_1_3". The window cases check the chosen files by these
    // names.
    r.fileName = QStringLiteral("%1_%2_%3").arg(r.online ? QStringLiteral("redo") : QStringLiteral("arch")).arg(r.thread).arg(r.sequence);
    // An expired archive carries the reason ArchivedFileMissing gives for status X. The
    // missingFileStates cases show that this reason is not empty.
    if (kind == QLatin1Char('x')) {
        r.missingReason = ArchivedFileMissing(r.fileName, QStringLiteral("X"), QStringLiteral("NO"));
        r.fileMissing = true;
    }
    return r;
}

// Specs are split on spaces and empty parts are skipped, so extra blanks do nothing. Records keep
// the order written, which is the order BuildLogMap receives them in.
QList<LogMapRecord> Recs(const QString &specs)
{
    QList<LogMapRecord> out;
    for (const QString &s : specs.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out << Rec(s);
    return out;
}

// Each gap becomes "thread:from-to", e.g. "1:3-4" when sequences 3 and 4 of thread 1 are absent
// between 2 and 5.
QStringList GapTexts(const LogMapData &map)
{
    QStringList out;
    for (const LogMapGap &g : map.gaps)
        out << QStringLiteral("%1:%2-%3").arg(g.thread).arg(g.fromSequence).arg(g.toSequence);
    return out;
}

// Only spans whose missing() holds are listed, as "thread:sequence", in the map's span order.
QStringList MissingTexts(const LogMapData &map)
{
    QStringList out;
    for (const LogMapSpan &s : map.spans)
        if (s.missing())
            out << QStringLiteral("%1:%2").arg(s.thread).arg(s.sequence);
    return out;
}


} // namespace

class TestLogMap : public QObject
{
    Q_OBJECT

private slots:
    void missingFileStates_data();
    void missingFileStates();
    void gapsAndMissing_data();
    void gapsAndMissing();
    void windowToFiles_data();
    void windowToFiles();
    void demoWithDeletedArchiveAndSkippedSequence();
};

// Only a named file with status A and deleted NO counts as present. A cleared name, status X or U,
// or the deleted flag alone each make it missing.
void TestLogMap::missingFileStates_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<bool>("missing");
    QTest::newRow("available") << "a.arc" << "A" << "NO" << false;
    QTest::newRow("deleted by RMAN, name cleared") << "" << "D" << "YES" << true;
    QTest::newRow("expired by a crosscheck") << "a.arc" << "X" << "NO" << true;
    QTest::newRow("unavailable") << "a.arc" << "U" << "NO" << true;
    QTest::newRow("deleted flag alone") << "a.arc" << "A" << "YES" << true;
}

void TestLogMap::missingFileStates()
{
    QFETCH(QString, name);
    QFETCH(QString, status);
    QFETCH(QString, deleted);
    QFETCH(bool, missing);
    // A non-empty reason text means missing, and an empty one means the file is there.
    QCOMPARE(!ArchivedFileMissing(name, status, deleted).isEmpty(), missing);
}

void TestLogMap::gapsAndMissing_data()
{
    QTest::addColumn<QString>("records");
    QTest::addColumn<int>("spans");
    QTest::addColumn<QStringList>("gaps");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<bool>("problem");
    QTest::newRow("contiguous") << "a1@0-10 a2@10-20 a3@20-30 c4@30" << 4 << QStringList() << QStringList() << false;
    QTest::newRow("skipped sequences") << "a1@0-10 a2@10-20 a5@40-50" << 3 << QStringList{"1:3-4"} << QStringList() << false;
    // The expired archive and the online copy of sequence 3 make one span that is not missing, so
    // three records give two spans.
    QTest::newRow("archive gone, online copy left") << "x3@20-30 o3@20-30 c4@30" << 2 << QStringList() << QStringList() << false;
    QTest::newRow("archive gone, nothing else") << "a2@10-20 x3@20-30 c4@30" << 3 << QStringList() << QStringList{"1:3"} << false;
    // Two records for sequence 2 collapse into one span. The surviving copy keeps it from counting
    // as missing.
    QTest::newRow("second copy of a gone archive") << "x2@10-20 a2@10-20" << 1 << QStringList() << QStringList() << false;
    // The UNUSED group adds no span and, despite sequence 0, no gap before sequence 1.
    QTest::newRow("unused group ignored") << "a1@0-10 c2@10 u0@-" << 2 << QStringList() << QStringList() << false;
    // Gaps are found per thread: thread 2 jumps from 1 to 3, giving "2:2-2". Thread 1 is
    // contiguous.
    QTest::newRow("two threads") << "t1:a1@0-10 t1:a2@10-20 t2:a1@0-15 t2:a3@30-40" << 4 << QStringList{"2:2-2"}
                                 << QStringList() << false;
    // A record without a first time, or with its next time before its first, makes the whole
    // answer a problem. No spans are kept then, not even the valid ones.
    QTest::newRow("no first time") << "a1@0-10 a2@-" << 0 << QStringList() << QStringList() << true;
    QTest::newRow("next before first") << "a1@10-5" << 0 << QStringList() << QStringList() << true;
}

void TestLogMap::gapsAndMissing()
{
    QFETCH(QString, records);
    QFETCH(int, spans);
    QFETCH(QStringList, gaps);
    QFETCH(QStringList, missing);
    QFETCH(bool, problem);
    const LogMapData map = BuildLogMap(Recs(records));
    QCOMPARE(!map.problem.isEmpty(), problem);
    // A map can be drawn exactly when no problem is reported.
    QCOMPARE(map.drawable(), !problem);
    QCOMPARE(map.spans.size(), spans);
    QCOMPARE(GapTexts(map), gaps);
    QCOMPARE(MissingTexts(map), missing);

    // A picture is never drawn from such an answer: the panel says why.
    LogMapPanel panel;
    panel.SetData(map);
    // isVisibleTo is used because the panel itself is never shown here.
    QCOMPARE(panel.gvLogMap->isVisibleTo(&panel), !problem);
    if (problem) {
        QVERIFY(panel.StatusText().contains(QStringLiteral("cannot be drawn")));
        // With a problem answer, hovering anywhere over the view gives no tip built from partial
        // data.
        QVERIFY(panel.gvLogMap->TipAt(QPoint(100, 10)).isEmpty());
    }
}

// Minutes: 1 is 0-10, 2 is 10-20, 3 is 20-30 (online copy only), 4 is 30-40 (file gone), 5 to 6
// fall in 40-60 unlisted, 7 is 60-80, and 8 is current from 80 with no end.
void TestLogMap::windowToFiles_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QStringList>("reasons");
    // Sequence 3's archive is gone but its online group is still there;
    // 4's archive is gone and 5 to 6 are not listed at all.
    const QStringList none;
    QTest::newRow("inside two logs") << 2 << 15 << QStringList{"arch_1_1", "arch_1_2"} << true << none;
    // Minute 10 ends sequence 1 and starts 2. Only 2 is taken, so a shared boundary does not pull
    // in the earlier log.
    QTest::newRow("boundary is not a log of its own") << 10 << 19 << QStringList{"arch_1_2"} << true << none;
    QTest::newRow("online copy stands in") << 22 << 28 << QStringList{"redo_1_3"} << true << none;
    // The window reaches into sequence 4, whose only file is expired. Sequence 3's online file is
    // still chosen, but the window is not covered whole.
    QTest::newRow("file missing") << 25 << 35 << QStringList{"redo_1_3"} << false << QStringList{"sequence 4"};
    QTest::newRow("sequences not listed") << 45 << 75 << QStringList{"arch_1_7"} << false
                                          << QStringList{"sequences 5 to 6 not listed"};
    // The current log has no next time, so it covers any end after its start.
    QTest::newRow("current log") << 85 << 500 << QStringList{"redo_1_8"} << true << none;
    // A window wholly inside the unlisted sequences yields no files at all, only the reason.
    QTest::newRow("ends inside a gap") << 45 << 50 << QStringList() << false << QStringList{"sequences 5 to 6 not listed"};
    QTest::newRow("before the oldest") << -30 << 5 << QStringList{"arch_1_1"} << false << QStringList{"no log before"};
    // Ends given backwards are treated as the same window as 2 to 15.
    QTest::newRow("reversed ends") << 15 << 2 << QStringList{"arch_1_1", "arch_1_2"} << true << none;
}

void TestLogMap::windowToFiles()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, files);
    QFETCH(bool, whole);
    QFETCH(QStringList, reasons);
    const LogMapData map = BuildLogMap(Recs(QStringLiteral(
        "a1@0-10 a2@10-20 x3@20-30 o3@20-30 x4@30-40 a7@60-80 c8@80")));
    QVERIFY(map.drawable());
    const LogWindowChoice choice = ChooseLogsForWindow(map, kStart.addSecs(60 * from), kStart.addSecs(60 * to));
    QStringList names;
    for (const LogMapRecord &f : choice.files)
        names << f.fileName;
    QCOMPARE(names, files);
    QCOMPARE(choice.whole, whole);
    // Only whether reasons exist must match exactly. Each expected text need only appear somewhere
    // in the joined reasons.
    QCOMPARE(choice.reasons.isEmpty(), reasons.isEmpty());
    const QString all = choice.reasons.join(QLatin1Char('\n'));
    for (const QString &r : reasons)
        QVERIFY2(all.contains(r), qPrintable(all));
}

void TestLogMap::demoWithDeletedArchiveAndSkippedSequence()
{
    TestEnv env;
    ScriptedPrompts prompts;
    QString out, err;
    QVERIFY2(env.runEmbedded({QStringLiteral("demo")}, &out, &err) == 0, qPrintable(err));
    const QString folder = env.dataHome() + QStringLiteral("/tarnwick-embedded/DEMO");
    // The CURRENT group's members vanish: it is never archived, and its
    // sequence is gone once the group is reused two switches later.
    QVERIFY2(env.runEmbedded({QStringLiteral("sql"), QStringLiteral("DEMO"), QStringLiteral("/ as sysdba"),
                              QStringLiteral("select l.sequence#, f.member from v$log l, v$logfile f"
                                             " where l.group# = f.group# and l.status = 'CURRENT'")},
                             &out, &err) == 0,
             qPrintable(err));
    // The first output line is dropped as a header. Each remaining line holds the sequence and one
    // member path, separated by a tab.
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
    QVERIFY(!lines.isEmpty());
    // Every line belongs to the one CURRENT group, so the first line's sequence stands for all of
    // them.
    const qint64 skipped = lines.first().section(QLatin1Char('\t'), 0, 0).toLongLong();
    for (const QString &line : lines)
        QVERIFY(QFile::remove(line.section(QLatin1Char('\t'), 1, 1)));
    // Three switches move past the emptied group, so its sequence never reaches an archive.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(env.runEmbedded({QStringLiteral("switch"), QStringLiteral("DEMO")}, &out, &err) == 0, qPrintable(err));
    // One archive before it deleted behind the server's back.
    const qint64 deleted = skipped - 2;
    // The archive is found by its sequence in the "1_<sequence>_*.arc" pattern, and exactly one
    // file must match.
    const QStringList archives = QDir(folder + QStringLiteral("/archivelog"))
                                     .entryList({QStringLiteral("1_%1_*.arc").arg(deleted)}, QDir::Files);
    QCOMPARE(archives.size(), 1);
    QVERIFY(QFile::remove(folder + QStringLiteral("/archivelog/") + archives.first()));

    auto main = std::make_unique<TfmMain>();
    TDBItem *item = main->Databases->AddItem(QStringLiteral("/"), QString(), QStringLiteral("DEMO"), 1,
                                             ResStrs::sEmbeddedHome);
    item->Session->setConnected(true);
    TfmLogminer *form = OpenLogExplorer(QStringLiteral("DEMO"));
    QVERIFY(form);
    // The map panel is looked up by its object name among the form's children.
    auto *panel = form->findChild<LogMapPanel *>(QStringLiteral("paLogMap"));
    QVERIFY(panel);
    const LogMapData &map = panel->gvLogMap->Data();
    QVERIFY2(map.drawable(), qPrintable(panel->StatusText()));
    // The demo must show exactly one gap, just the skipped sequence on thread 1, and exactly one
    // missing span, the deleted archive.
    QCOMPARE(GapTexts(map), QStringList{QStringLiteral("1:%1-%1").arg(skipped)});
    QCOMPARE(MissingTexts(map), QStringList{QStringLiteral("1:%1").arg(deleted)});

    // A window from the log before the deleted archive into the skipped
    // sequence: the files around the deleted one go to the explore list, and
    // the page says what is lacking.
    QDateTime from;
    // The window starts where the log just before the deleted archive starts.
    for (const LogMapSpan &s : map.spans)
        if (s.sequence == deleted - 1)
            from = s.first;
    const LogMapGap gap = map.gaps.constFirst();
    QVERIFY(from.isValid() && gap.from < gap.to);
    // The end falls halfway through the gap, so it lies inside the skipped sequence.
    const QDateTime to = gap.from.addMSecs(gap.from.msecsTo(gap.to) / 2);
    form->lvExplore->clear();
    // The signal is emitted as the view would when a window is picked. The form's handling must
    // fill lvExplore, which was emptied just before.
    emit panel->gvLogMap->WindowChosen(from, to);
    QStringList chosen;
    for (int i = 0; i < form->lvExplore->topLevelItemCount(); ++i)
        chosen << form->lvExplore->topLevelItem(i)->text(0);
    // The sequences before and after the deleted archive.
    QCOMPARE(chosen.size(), 2);
    // No chosen name may contain the deleted archive's "1_<sequence>_" part.
    QVERIFY(!chosen.join(QLatin1Char(' ')).contains(QStringLiteral("1_%1_").arg(deleted)));
    QVERIFY2(panel->StatusText().contains(QStringLiteral("cannot be covered whole")), qPrintable(panel->StatusText()));
    QVERIFY(panel->StatusText().contains(QStringLiteral("sequence %1 not listed").arg(skipped)));
    QVERIFY(panel->StatusText().contains(QStringLiteral("sequence %1 is listed but its file is missing").arg(deleted)));
    // The map page is made current so the picture saved by Shot under "-map" shows it.
    form->pcLogChecks->setCurrentWidget(panel);
    Shot(main.get(), form, QStringLiteral("-map"));
    MinedInstance::Fixture::CloseWindows();
}

QTEST_MAIN(TestLogMap)
#include "tst_logmap.moc"
