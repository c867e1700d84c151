// dbms_session.sleep and dbms_lock.sleep: a session waits a number of
// seconds (fractions allowed) and a break ends the wait at once.

#include "Extension.h"

#include <QThread>

#include <chrono>
#include <cmath>

namespace emb {

namespace {

// SECONDS is rejected when it is null, negative, NaN (the !(wanted >= 0) test catches NaN) or more
// than 365 days. The wait runs in slices of at most 20 ms against a steady-clock deadline, with
// checkBreak before each slice, so a break ends it within about 20 ms.
void sleepSeconds(Session &session, const ProcArgs &args)
{
    const Value seconds = args.value(QStringLiteral("SECONDS"));
    if (seconds.isNull())
        throw DbError(6502, QStringLiteral("PL/SQL: numeric or value error"));
    const double wanted = seconds.toDouble();
    if (!(wanted >= 0) || wanted > 3600.0 * 24 * 365)
        throw DbError(6502, QStringLiteral("PL/SQL: numeric or value error"));
    using Clock = std::chrono::steady_clock;
    // The wait is rounded to whole microseconds; 1.5 seconds gives 1500000.
    const auto end = Clock::now() + std::chrono::microseconds(qint64(std::llround(wanted * 1e6)));
    for (;;) {
        session.checkBreak();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return;
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 20)));
    }
}

} // namespace

void installSleepPackages()
{
    Extensions &ext = Extensions::instance();
    // The same procedure is registered under two names: dbms_session.sleep with Public access and
    // dbms_lock.sleep with Catalog access.
    for (const auto &[name, access] : {std::pair{"sys.dbms_session.sleep", Access::Public},
                                       std::pair{"sys.dbms_lock.sleep", Access::Catalog}}) {
        Procedure p;
        p.name = QString::fromLatin1(name);
        ProcParam seconds;
        seconds.name = QStringLiteral("SECONDS");
        seconds.type = OraType::Number;
        p.params = {seconds};
        p.access = access;
        p.run = sleepSeconds;
        ext.addProcedure(p);
    }
}

} // namespace emb
