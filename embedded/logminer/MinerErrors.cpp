/*
 * Builds the errors the log mining packages raise. Each is a list of message lines in the
 * ORA-nnnnn form, followed for most by call-stack frame lines naming the package code that raised
 * it. Errors from add_logfile carry kAddLogfileFrame, those found at start time carry kStartFrame,
 * noSession carries kEndFrame, and dictionary build errors carry both build frames. notStarted and
 * readFailure carry no frame.
 */
#include "MinerErrors.h"

namespace tarnwick::logminer::errors {

namespace {

// Frames of the packages' own code under the error; their line numbers are
// those of a 19c server and mean nothing beyond looking familiar.
const QString kAddLogfileFrame = QStringLiteral("ORA-06512: at \"SYS.DBMS_LOGMNR\", line 82");
const QString kStartFrame = QStringLiteral("ORA-06512: at \"SYS.DBMS_LOGMNR\", line 58");
const QString kEndFrame = QStringLiteral("ORA-06512: at \"SYS.DBMS_LOGMNR\", line 127");
const QString kBuildFrames[] = {QStringLiteral("ORA-06512: at \"SYS.DBMS_LOGMNR_INTERNAL\", line 3474"),
                                QStringLiteral("ORA-06512: at \"SYS.DBMS_LOGMNR_D\", line 12")};

// Pads the code with zeros to five digits: ora(1284, "x") gives "ORA-01284: x", while 44609 stays
// as is.
QString ora(int code, const QString &text)
{
    return QStringLiteral("ORA-%1: %2").arg(code, 5, 10, QLatin1Char('0')).arg(text);
}

// The frame is the last line, under the message lines.
emb::DbError withFrame(QStringList lines, const QString &frame)
{
    lines << frame;
    return emb::DbError(lines);
}

// Frames follow in kBuildFrames order, inner package first.
emb::DbError buildError(const QString &line)
{
    QStringList lines{line};
    for (const QString &frame : kBuildFrames)
        lines << frame;
    return emb::DbError(lines);
}

} // namespace

// Any reader detail is split into lines, with blank ones dropped, and placed between the ORA-01284
// line and the frame.
emb::DbError fileCannotBeOpened(const QString &file, const QString &readerLines)
{
    QStringList lines{ora(1284, QStringLiteral("file %1 cannot be opened").arg(file))};
    if (!readerLines.isEmpty())
        lines << readerLines.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return withFrame(lines, kAddLogfileFrame);
}

emb::DbError foreignLogFile(const QString &file)
{
    return withFrame({ora(1287, QStringLiteral("file %1 is from a different database incarnation").arg(file))},
                     kAddLogfileFrame);
}

emb::DbError duplicateLogFile(const QString &file)
{
    return withFrame({ora(1289, QStringLiteral("cannot add duplicate logfile %1").arg(file))}, kAddLogfileFrame);
}

emb::DbError unlistedLogFile(const QString &file)
{
    return withFrame({ora(1290, QStringLiteral("cannot remove unlisted logfile %1").arg(file))}, kAddLogfileFrame);
}

emb::DbError missingLogFile()
{
    return withFrame({ora(1291, QStringLiteral("missing logfile"))}, kStartFrame);
}

emb::DbError noLogFile()
{
    return withFrame({ora(1292, QStringLiteral("no log file has been specified for the current LogMiner session"))},
                     kStartFrame);
}

emb::DbError dbidMismatch(const QString &dictionary)
{
    return withFrame({ora(1295, QStringLiteral("DB_ID mismatch between dictionary %1 and logfiles").arg(dictionary))},
                     kStartFrame);
}

emb::DbError invalidScnRange()
{
    return withFrame({ora(1281, QStringLiteral("SCN range specified is invalid"))}, kStartFrame);
}

emb::DbError invalidDateRange()
{
    return withFrame({ora(1282, QStringLiteral("date range specified is invalid"))}, kStartFrame);
}

// Built from a code and text alone, with no frame line.
emb::DbError notStarted()
{
    return emb::DbError(1306, QStringLiteral("dbms_logmnr.start_logmnr() must be invoked before selecting from "
                                             "v$logmnr_contents"));
}

emb::DbError noSession()
{
    return withFrame({ora(1307, QStringLiteral("no LogMiner session is currently active"))}, kEndFrame);
}

emb::DbError utlFileDirNotSet()
{
    return buildError(ora(1308, QStringLiteral("initialization parameter utl_file_dir is not set")));
}

// The same ORA-01336 line is framed as a build error or as a start error, depending on where the
// dictionary file was being opened.
emb::DbError dictionaryFileCannotBeOpened(bool inBuild)
{
    const QString line = ora(1336, QStringLiteral("specified dictionary file cannot be opened"));
    return inBuild ? buildError(line) : withFrame({line}, kStartFrame);
}

emb::DbError dictionaryNotFound()
{
    return withFrame({ora(1371, QStringLiteral("Complete LogMiner dictionary not found"))}, kStartFrame);
}

emb::DbError continuousMineDesupported()
{
    return withFrame({ora(44609, QStringLiteral("CONTINOUS_MINE is desupported for use with "
                                                "DBMS_LOGMNR.START_LOGMNR."))},
                     kStartFrame);
}

emb::DbError flatFileDictionaryDesupported()
{
    return buildError(ora(44613, QStringLiteral("LogMiner flat file dictionary is de-supported.")));
}

emb::DbError conflictingDictionaryOptions()
{
    return withFrame({ora(1298, QStringLiteral("conflicting dictionary option"))}, kStartFrame);
}

// Takes text that already holds full error lines, one per newline, and adds no frame.
emb::DbError readFailure(const QString &oracleText)
{
    return emb::DbError(oracleText.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
}

} // namespace tarnwick::logminer::errors
