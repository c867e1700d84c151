/*
 * Three fuzz bodies share a scratch directory made on first use, which holds both the data
 * location of the SQL target and the one file the redo target rewrites for every input. runSql
 * sends each input through one long-lived session whose emp table is seeded and committed once. It
 * rolls back after every input so the next one starts from the same rows. A SQLite progress
 * handler cuts off statements that run past the step budget. readRedo puts the input behind a
 * synthesized header and reads it with two readers. printValue uses the first two bytes as
 * selectors and hands the rest to the value formatters and decoders.
 */
#include "FuzzTargets.h"

#include "logminer/RecordStream.h"
#include "logminer/ValueText.h"
#include "redo/OracleValue.h"
#include "redo/RedoFormat.h"
#include "redo/RedoLogReader.h"
#include "server/Server.h"

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>
#include <string>

namespace fuzzing {

namespace {

// Input beyond 8192 bytes is dropped before UTF-8 decoding, so the limit counts bytes, not
// characters.
constexpr std::size_t kMaxSql = 8192;
// Caps how many rows of a query are fetched for one input.
constexpr int kMaxRows = 50;
// SQLite virtual machine steps (in thousands) one input may take: a
// recursive query must not stall the run.
constexpr int kStepBudget = 20000;

QTemporaryDir &scratch()
{
    // A function-local static, so the directory is made once, on first call, and lives until the
    // program exits.
    static QTemporaryDir dir;
    return dir;
}

struct SqlTarget
{
    std::shared_ptr<emb::Instance> instance;
    std::unique_ptr<emb::Session> session;
    int steps = 0;
};

// SQLite progress callback: any non-zero return interrupts the running statement. It is called
// every 1000 instructions, so the budget of 20000 calls allows about 20 million instructions, and
// the 20001st call returns 1.
int countSteps(void *p)
{
    return ++static_cast<SqlTarget *>(p)->steps > kStepBudget ? 1 : 0;
}

SqlTarget &sqlTarget()
{
    // Static initialisation runs the lambda once, on the first runSql call.
    static SqlTarget target = [] {
        qputenv("XDG_DATA_HOME", QFile::encodeName(scratch().path()));
        SqlTarget t;
        emb::InstanceOptions o;
        o.sid = QStringLiteral("FUZZ");
        o.logSizeBytes = 256 * 1024;
        t.instance = emb::Instance::create(o);
        auto sys = t.instance->logon(QStringLiteral("/"), QString(), emb::Privilege::SysDba);
        sys->execute(QStringLiteral("create user scott identified by tiger"));
        sys->execute(QStringLiteral("grant connect, resource to scott"));
        t.session = t.instance->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
        t.session->execute(QStringLiteral("create table emp (empno number(4) primary key, ename varchar2(10),"
                                          " hiredate date, sal number(7,2), deptno number(2))"));
        // For i = 1 this gives empno 7001, 'E1', sysdate - 1, sal 100.5 and deptno 1 % 3 * 10 + 10
        // = 20, so deptno cycles 20, 30, 10.
        for (int i = 1; i <= 14; ++i)
            t.session->execute(QStringLiteral("insert into emp values (%1, 'E%2', sysdate - %2, %2 * 100.5, %3)")
                                   .arg(7000 + i)
                                   .arg(i)
                                   .arg(i % 3 * 10 + 10));
        // The seed rows must be committed; otherwise the rollback after the first input would
        // remove them.
        t.session->commit();
        sqlite3_progress_handler(t.session->sqlite(), 1000, countSteps, &t);
        return t;
    }();
    return target;
}

QString tempFile(const QByteArray &bytes)
{
    // The path is the same on every call and the file is truncated, so each input replaces the
    // last; if the open fails, the path is still returned.
    const QString path = scratch().path() + QStringLiteral("/input.log");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

} // namespace

QString runSql(const std::uint8_t *data, std::size_t size)
{
    SqlTarget &t = sqlTarget();
    const QString sql = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(std::min(size, kMaxSql)));
    QString error;
    t.steps = 0;
    try {
        auto st = t.session->prepare(sql);
        st->execute();
        // The loop stops after 50 rows, at the first failed fetch, or at once for a statement that
        // is not a query; text(c) is called only to run the conversion, and its result is
        // discarded.
        for (int i = 0; i < kMaxRows && st->isQuery() && st->fetch(); ++i)
            for (int c = 0; c < st->columnCount(); ++c)
                st->text(c);
    } catch (const emb::DbError &e) {
        // Only DbError is caught, so any other exception leaves runSql.
        error = e.text();
    }
    // The rollback has its own try, so its failure cannot replace the error of the statement.
    try {
        t.session->rollback();
    } catch (const emb::DbError &) {
        // A session whose work cannot be rolled back is the finding of a later input.
    }
    return error;
}

void readRedo(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    emb::redo::Record bare;
    // The whole input is also decoded as one bare record; the result is ignored.
    emb::redo::decodeRecord(input.constData(), input.size(), bare);
    // The header decoder only sees input at least one header long, and then only its first
    // kHeaderSize bytes.
    if (input.size() >= qsizetype(emb::redo::kHeaderSize)) {
        emb::redo::LogHeader h;
        emb::redo::decodeHeader(input.left(emb::redo::kHeaderSize), h, nullptr);
    }

    emb::redo::LogHeader header;
    header.dbid = 1234;
    header.dbName = QStringLiteral("FUZZ");
    header.sequence = 7;
    header.firstScn = 1;
    quint64 end = 0;
    // Up to the first 8 bytes are read little-endian; for the input bytes 0x10 0x02 this gives
    // 0x0210 = 528.
    for (int i = 0; i < 8 && i < input.size(); ++i)
        end |= quint64(quint8(input[i])) << (8 * i);
    // The modulus keeps endOffset below input size plus two header lengths, so it can point
    // before, inside or past the records.
    header.endOffset = end % (quint64(input.size()) + 2 * emb::redo::kHeaderSize);
    // mid(8) drops the bytes used for endOffset; for input of 8 bytes or fewer the file holds only
    // the header.
    const QString path = tempFile(emb::redo::encodeHeader(header) + input.mid(8));

    emb::redo::RedoLogReader reader(path);
    if (reader.open()) {
        emb::redo::Record r;
        // The guard bounds the loop even if the reader never returns End or Error.
        for (int guard = 0; guard < 100000; ++guard) {
            const auto st = reader.next(r);
            if (st == emb::redo::ReadStatus::End || st == emb::redo::ReadStatus::Error)
                break;
            // A corrupt record only has its error text formatted; reading goes on with the next
            // call.
            if (st == emb::redo::ReadStatus::Corrupt)
                reader.error().oracleText(path, true);
        }
    }
    tarnwick::logminer::RecordStream stream(path);
    if (stream.open()) {
        tarnwick::logminer::RecordView v;
        for (int guard = 0; guard < 100000; ++guard) {
            const auto st = stream.next(v);
            if (st == emb::redo::ReadStatus::End || st == emb::redo::ReadStatus::Error)
                break;
        }
    }
}

void printValue(const std::uint8_t *data, std::size_t size)
{
    using namespace tarnwick::logminer;
    // Two selector bytes are needed; shorter input does nothing.
    if (size < 2)
        return;
    static const unsigned codes[] = {1, 2, 12, 23, 69, 96, 112, 180};
    static const char *const masks[] = {"DD-MON-RR", "DD-MON-YYYY HH24:MI:SS", "YYYY-MM-DD HH24:MI:SS.FF3",
                                        "fmDay, Month DD, YYYY", "J SSSSS", "DL TS", "Q WW W IW HH12 AM"};
    const std::string_view rest(reinterpret_cast<const char *>(data) + 2, size - 2);
    std::string out;
    if (data[0] & 0x80) {
        DateTimeParts parts;
        // For data[1] = 2 this gives year 79, month 3, day 3 and nanos 7842; for 255 it gives year
        // 9946, month 4, day 4.
        parts.year = 1 + data[1] * 39;
        parts.month = 1 + data[1] % 12;
        parts.day = 1 + data[1] % 28;
        parts.nanos = data[1] * 3921;
        DateMask(rest).append(out, parts);
        return;
    }
    // The two masks come from two base-7 digits of data[1]: 10 selects masks[3] and masks[1].
    LiteralStyle style{DateMask(masks[data[1] % 7]), DateMask(masks[(data[1] / 7) % 7])};
    // With the top bit clear, data[0] is 0 to 127, and % 8 picks one of the eight type codes.
    const unsigned code = codes[data[0] % 8];
    appendLiteral(out, style, colTypeFromCode(code), ValueRef{rest, false});
    appendHexToRaw(out, rest);
    const QByteArray bytes(rest.data(), qsizetype(rest.size()));
    emb::redo::decodeNumber(bytes);
    emb::redo::decodeDate(bytes);
    emb::redo::decodeTimestamp(bytes);
    emb::redo::decodeValue(emb::redo::ColType(code), bytes);
}

} // namespace fuzzing
