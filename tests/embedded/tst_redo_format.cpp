// The redo log file format on its own: value encodings, the record codec,
// and how the reader treats torn, damaged and foreign files.

#include "redo/OracleValue.h"
#include "redo/RedoFormat.h"
#include "redo/RedoLogReader.h"

#include <QTemporaryDir>
#include <QtTest/QTest>

using namespace emb::redo;

namespace {

Record sampleRecord(RecordKind kind, quint64 scn, const QString &text = QStringLiteral("O'Brien"))
{
    Record r;
    r.kind = kind;
    r.scn = scn;
    // Fixed timestamp, so a record's time differs between records only if the caller changes it
    // afterwards.
    r.time = timeFromDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    r.xid = Xid{10, 11, 855};
    r.objNo = 73181;
    r.dataObjNo = 73182;
    r.owner = QStringLiteral("SCOTT");
    r.table = QStringLiteral("EMP");
    r.tablespace = QStringLiteral("USERS");
    r.rowId = QStringLiteral("AAAR3xAAEAAAACXAAA");
    r.session.username = QStringLiteral("SCOTT");
    r.session.osUser = QStringLiteral("oracle");
    r.session.machine = QStringLiteral("host1");
    r.session.program = QStringLiteral("sqlplus");
    r.session.terminal = QStringLiteral("pts/0");
    r.session.sessionNo = 17;
    r.session.serialNo = 4242;
    // The key column sets hasOld but never hasNew, so it carries a before-image only, holding the
    // number 7369.
    ColumnValue key;
    key.colNo = 1;
    key.type = quint16(ColType::Number);
    key.hasOld = true;
    key.oldValue = encodeNumber(qint64(7369));
    ColumnValue name;
    name.colNo = 2;
    name.type = quint16(ColType::Varchar2);
    name.hasOld = true;
    // hasOld together with oldNull marks a before-image that is NULL, as opposed to a column with
    // no before-image at all.
    name.oldNull = true;
    name.hasNew = true;
    // The new value is the caller's text as UTF-8. The default "O'Brien" has a quote in it, which
    // recordRoundTrip checks survives the codec.
    name.newValue = text.toUtf8();
    r.columns = {key, name};
    return r;
}

// Writes a log file of `count` records and returns the offsets where each starts.
QList<qint64> writeLog(const QString &path, int count, quint64 dbid = 1234567)
{
    LogHeader h;
    h.dbid = dbid;
    h.dbName = QStringLiteral("TEST");
    h.sequence = 18;
    h.firstScn = 100;
    QFile f(path);
    // If the file cannot be opened, the empty list comes back and callers indexing into it will
    // fail.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // The header is written first, so offsets[0] is the header's encoded size and each later
    // offset adds the framed length of the record before it.
    f.write(encodeHeader(h));
    QList<qint64> offsets;
    for (int i = 0; i < count; ++i) {
        // The position is taken before the write, so it is where that record's frame starts. SCNs
        // run 100, 101, …, so record i has SCN 100 + i.
        offsets << f.pos();
        f.write(encodeRecord(sampleRecord(RecordKind::Update, 100 + quint64(i), QStringLiteral("row %1").arg(i))));
    }
    return offsets;
}

// Result of reading one file through: every decoded record, the reader's error for each Corrupt
// status, and the status that ended the loop.
struct ReadAll
{
    QList<Record> records;
    QList<ReadError> corrupt;
    // Stays End unless the reader could not be opened or stopped on some other non-record status.
    ReadStatus last = ReadStatus::End;
};

ReadAll readAll(const QString &path)
{
    ReadAll out;
    RedoLogReader reader(path);
    if (!reader.open()) {
        out.last = ReadStatus::Error;
        return out;
    }
    Record r;
    // The guard caps the loop at 10000 statuses, so a reader that never reports End fails the
    // count checks instead of hanging the test.
    for (int guard = 0; guard < 10000; ++guard) {
        const ReadStatus st = reader.next(r);
        if (st == ReadStatus::Record)
            out.records << r;
        else if (st == ReadStatus::Corrupt)
            out.corrupt << reader.error();
        else {
            out.last = st;
            break;
        }
    }
    return out;
}

// Replaces one byte with itself XORed by a nonzero constant, so the byte always changes. A failing
// QVERIFY here returns from this helper only, not from the test that called it.
void flipByte(const QString &path, qint64 at)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    f.seek(at);
    char c = 0;
    f.getChar(&c);
    // getChar moved the position past the byte, so seek back before writing it in place.
    f.seek(at);
    f.putChar(char(c ^ 0x5a));
}

} // namespace

class TestRedoFormat : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the input text, the expected encoding in hex, and the text decodeNumber
    // prints back. The printed text can differ from the input: ".05", "1000" and "7369" show a
    // leading zero dropped, an exponent expanded and trailing zeros removed.
    void numberBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("printed");
        QTest::newRow("one") << "1" << "c102" << "1";
        QTest::newRow("zero") << "0" << "80" << "0";
        QTest::newRow("hundred") << "100" << "c202" << "100";
        QTest::newRow("minus one") << "-1" << "3e6466" << "-1";
        QTest::newRow("fraction") << "123.45" << "c202182e" << "123.45";
        QTest::newRow("small fraction") << "0.05" << "c006" << ".05";
        QTest::newRow("negative fraction") << "-12.5" << "3e593366" << "-12.5";
        QTest::newRow("salary") << "29669.9" << "c30361465b" << "29669.9";
        QTest::newRow("exponent") << "1e3" << "c20b" << "1000";
        QTest::newRow("trailing zeros") << "7369.00" << "c24a46" << "7369";
    }
    void numberBytes()
    {
        QFETCH(QString, text);
        QFETCH(QString, hex);
        QFETCH(QString, printed);
        // encodeNumber returns an optional, and it must hold a value before its hex is compared
        // and it is decoded back.
        const auto bytes = encodeNumber(text);
        QVERIFY(bytes.has_value());
        QCOMPARE(hexOf(*bytes), hex);
        QCOMPARE(decodeNumber(*bytes).value_or(QStringLiteral("?")), printed);
    }

    void badNumbers()
    {
        // Text with a non-digit and empty text give no encoding; bytes that do not form a number
        // and empty bytes give no decoding.
        QVERIFY(!encodeNumber(QStringLiteral("12a")).has_value());
        QVERIFY(!encodeNumber(QStringLiteral("")).has_value());
        QVERIFY(!decodeNumber(QByteArray::fromHex("c1ff")).has_value());
        QVERIFY(!decodeNumber(QByteArray()).has_value());
    }

    void dateBytes()
    {
        const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 9));
        QCOMPARE(hexOf(encodeDate(t)), QStringLiteral("787c03050f080a"));
        const auto back = decodeDate(encodeDate(t));
        QVERIFY(back.has_value());
        QCOMPARE(back->date(), t.date());
        QCOMPARE(back->time(), t.time());
        const QDateTime ts(QDate(1999, 12, 31), QTime(23, 59, 59, 250));
        // The timestamp form is 11 bytes here and keeps the 250 ms part of the time through the
        // round trip.
        const QByteArray tb = encodeTimestamp(ts);
        QCOMPARE(tb.size(), 11);
        QCOMPARE(decodeTimestamp(tb)->time(), ts.time());
        QVERIFY(!decodeDate(QByteArray::fromHex("787c0d050f080a")).has_value()); // month 13
    }

    void xidAndRsId()
    {
        QCOMPARE(Xid({10, 11, 855}).raw().toHex().toUpper(), QByteArray("0A000B0057030000"));
        // rsId splits fileOffset into a 512-byte block number and the offset inside that block.
        // 0x13f5 * 512 + 0xe8 prints as 000013f5 and 00e8 after the sequence 0002a7, with a space
        // on each side.
        LogPosition p;
        p.sequence = 0x2a7;
        p.fileOffset = 0x13f5 * 512 + 0xe8;
        QCOMPARE(p.rsId(), QStringLiteral(" 0x0002a7.000013f5.00e8 "));
    }

    void recordRoundTrip()
    {
        // A DDL record with DDL text and one dictionary object, so the optional parts of the codec
        // are covered on top of sampleRecord.
        Record r = sampleRecord(RecordKind::Ddl, 987654321);
        r.ddlText = QStringLiteral("create table t (a number)");
        DictObject o;
        o.objNo = 5;
        o.owner = QStringLiteral("SCOTT");
        o.name = QStringLiteral("T");
        // Aggregate order matters: the checks below read back precision 10 and nullable false from
        // this list.
        o.columns.push_back(DictColumn{1, QStringLiteral("A"), quint16(ColType::Number), 22, 10, 2, false});
        r.dict.push_back(o);
        const QByteArray framed = encodeRecord(r);
        Record back;
        // encodeRecord returns a framed record. The test skips its first 12 bytes and hands
        // decodeRecord the payload alone, with the payload's length.
        QVERIFY(decodeRecord(framed.constData() + 12, framed.size() - 12, back));
        QCOMPARE(int(back.kind), int(RecordKind::Ddl));
        QCOMPARE(back.scn, r.scn);
        QCOMPARE(back.time, r.time);
        QVERIFY(back.xid == r.xid);
        QCOMPARE(back.rowId, r.rowId);
        QCOMPARE(back.session.program, QStringLiteral("sqlplus"));
        QCOMPARE(back.session.serialNo, 4242u);
        QCOMPARE(int(back.columns.size()), 2);
        QVERIFY(back.columns[1].hasOld && back.columns[1].oldNull);
        QVERIFY(back.columns[1].hasNew && !back.columns[1].newNull);
        QCOMPARE(QString::fromUtf8(back.columns[1].newValue), QStringLiteral("O'Brien"));
        // Column 1's old bytes still decode as the number 7369 after the round trip.
        QCOMPARE(decodeNumber(back.columns[0].oldValue).value_or(QString()), QStringLiteral("7369"));
        QCOMPARE(back.ddlText, r.ddlText);
        QCOMPARE(int(back.dict.size()), 1);
        QCOMPARE(back.dict[0].columns[0].precision, qint16(10));
        QVERIFY(!back.dict[0].columns[0].nullable);
        // A cut payload does not decode.
        QVERIFY(!decodeRecord(framed.constData() + 12, framed.size() - 13, back));
    }

    void readsWholeFileWithPositions()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.log"));
        // Each record's position must equal the offset its frame was written at and carry the
        // header's sequence 18.
        const QList<qint64> offsets = writeLog(path, 300);
        const ReadAll all = readAll(path);
        QCOMPARE(all.last, ReadStatus::End);
        QVERIFY(all.corrupt.isEmpty());
        QCOMPARE(all.records.size(), 300);
        for (int i : {0, 1, 150, 299}) {
            QCOMPARE(all.records[i].scn, 100 + quint64(i));
            QCOMPARE(qint64(all.records[i].position.fileOffset), offsets[i]);
            QCOMPARE(all.records[i].position.sequence, quint64(18));
        }
        QCOMPARE(all.records[1].ssn, 1u); // same XID, the transaction goes on
    }

    // Cut lengths count from the start of the fifth record: 1 and 5 bytes end inside its 12-byte
    // frame, 20 ends inside its payload.
    void tornLastRecordEndsCleanly_data()
    {
        QTest::addColumn<int>("cut");
        QTest::newRow("inside payload") << 20;
        QTest::newRow("inside frame") << 5;
        QTest::newRow("one byte") << 1;
    }
    void tornLastRecordEndsCleanly()
    {
        QFETCH(int, cut);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("torn.log"));
        const QList<qint64> offsets = writeLog(path, 5);
        QFile f(path);
        // Truncates to offsets[4] + cut, leaving records 0 to 3 whole and the fifth partial. The
        // reader must take the partial record as end of log, not as corruption.
        QVERIFY(f.resize(offsets[4] + cut));
        const ReadAll all = readAll(path);
        QCOMPARE(all.last, ReadStatus::End);
        QVERIFY(all.corrupt.isEmpty());
        QCOMPARE(all.records.size(), 4);
    }

    // Zero bytes after the last record must read as end of log, with all three records and no
    // corruption reported.
    void zeroFilledTailEndsCleanly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zeros.log"));
        writeLog(path, 3);
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write(QByteArray(700, '\0'));
        f.close();
        const ReadAll all = readAll(path);
        QCOMPARE(all.records.size(), 3);
        QVERIFY(all.corrupt.isEmpty());
    }

    // Deltas are relative to the victim's frame start: 0 and 5 fall inside the frame, 40 inside
    // the payload. The "last record" row damages the final record, so no good record follows it.
    void checksumErrorIsReportedAndSkipped_data()
    {
        QTest::addColumn<int>("victim");
        QTest::addColumn<int>("delta");
        QTest::newRow("payload byte") << 2 << 40;
        QTest::newRow("length field") << 2 << 5;
        QTest::newRow("marker") << 2 << 0;
        QTest::newRow("last record") << 4 << 40;
    }
    void checksumErrorIsReportedAndSkipped()
    {
        QFETCH(int, victim);
        QFETCH(int, delta);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.log"));
        const QList<qint64> offsets = writeLog(path, 5);
        // Exactly one record is damaged. It must be reported once and skipped while the other four
        // still decode and the loop still ends on End.
        flipByte(path, offsets[victim] + delta);
        const ReadAll all = readAll(path);
        QCOMPARE(all.last, ReadStatus::End);
        QCOMPARE(all.corrupt.size(), 1);
        QCOMPARE(all.records.size(), 4);
        for (const Record &r : all.records)
            QVERIFY(r.scn != 100 + quint64(victim));
        const ReadError &e = all.corrupt.first();
        QCOMPARE(e.code, ReadError::RecordCorrupt);
        // Error bounds are in 512-byte blocks: the first block is the victim's frame offset
        // divided by 512.
        QCOMPARE(qint64(e.firstBlock), offsets[victim] / 512);
        QVERIFY(e.lastBlock >= e.firstBlock);
        // nearScn is the SCN of the last good record before the victim: victim 2 gives 100 + 2 - 1
        // = 101.
        QCOMPARE(e.nearScn, 100 + quint64(victim) - 1);
        // With true, the message names the file as an archived log, which both this check and the
        // one in badFiles expect.
        const QString text = e.oracleText(path, true);
        QVERIFY(text.startsWith(QStringLiteral("ORA-00368: checksum error in redo log block\nORA-00353: log corruption near block")));
        QVERIFY(text.contains(QStringLiteral("ORA-00334: archived log: '%1'").arg(path)));
    }

    void badFiles()
    {
        QTemporaryDir dir;
        LogHeader h;
        ReadError e;
        // A path that does not exist gives FileMissing and an ORA-00308 text that names the given
        // path.
        QVERIFY(!RedoLogReader::readHeader(dir.filePath(QStringLiteral("none.log")), &h, &e));
        QCOMPARE(e.code, ReadError::FileMissing);
        QVERIFY(e.oracleText(QStringLiteral("x"), true).startsWith(QStringLiteral("ORA-00308: cannot open archived log 'x'\nORA-27037")));

        const QString text = dir.filePath(QStringLiteral("text.log"));
        QFile t(text);
        QVERIFY(t.open(QIODevice::WriteOnly));
        // A file of plain text bytes with no redo header must be told apart as NotRedoLog.
        t.write(QByteArray(2000, 'x'));
        t.close();
        QVERIFY(!RedoLogReader::readHeader(text, &h, &e));
        QCOMPARE(e.code, ReadError::NotRedoLog);

        const QString damaged = dir.filePath(QStringLiteral("hdr.log"));
        writeLog(damaged, 2);
        // Damaging byte 40 of a real log must be reported as HeaderCorrupt, not as NotRedoLog.
        flipByte(damaged, 40);
        QVERIFY(!RedoLogReader::readHeader(damaged, &h, &e));
        QCOMPARE(e.code, ReadError::HeaderCorrupt);

        const QString foreign = dir.filePath(QStringLiteral("foreign.log"));
        // readHeader does not reject a foreign dbid: a file from database 99 reads and returns its
        // own fields.
        writeLog(foreign, 1, 99);
        QVERIFY(RedoLogReader::readHeader(foreign, &h, &e));
        QCOMPARE(h.dbid, quint64(99));
        QCOMPARE(h.sequence, quint64(18));
        QCOMPARE(h.dbName, QStringLiteral("TEST"));
    }
};

QTEST_GUILESS_MAIN(TestRedoFormat)
#include "tst_redo_format.moc"
