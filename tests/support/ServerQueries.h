#pragma once

// Small reads of the embedded server for its own suites. Header only: the
// suites that include it link the server.

#include "redo/RedoModule.h"
#include "server/Server.h"

#include <QString>
#include <QStringList>

// The first column of a query's rows, as text.
inline QStringList column(emb::Session &s, const QString &sql)
{
    auto st = s.prepare(sql);
    st->execute();
    QStringList out;
    while (st->fetch())
        out << st->text(0);
    return out;
}

// Every row of a query as text: the fields of a row joined by '|', the rows
// by ';'.
inline QString rowsText(emb::Session &s, const QString &sql)
{
    auto st = s.prepare(sql);
    st->execute();
    QStringList lines;
    while (st->fetch()) {
        QStringList fields;
        for (int i = 0; i < st->columnCount(); ++i)
            fields << st->text(i);
        lines << fields.join(QLatin1Char('|'));
    }
    return lines.join(QLatin1Char(';'));
}

// Switches the log and starts LogMiner on the session over every archived
// log that reaches past the SCN, from that SCN, with the online catalog.
inline void StartLogMinerSince(emb::Session &s, quint64 from)
{
    emb::redo::switchLogfile(s);
    int n = 0;
    for (const auto &log : emb::redo::listLogFiles(s)) {
        if (log.online || !log.existsOnDisk || log.nextScn <= from)
            continue;
        QString name = log.path;
        name.replace(QLatin1Char('\''), QLatin1String("''"));
        s.execute(QStringLiteral("begin sys.dbms_logmnr.add_logfile('%1', %2); end;").arg(name).arg(n++ == 0 ? 1 : 3));
    }
    s.execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(startScn => %1, Options => "
                             "sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG); end;")
                  .arg(from));
}
