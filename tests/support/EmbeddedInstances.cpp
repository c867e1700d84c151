/*
 * Builds tarnwick-embedded command lines and runs them through the test environment, turning a
 * nonzero exit into false and, when asked, a message with the command, code and output.
 */
#include "EmbeddedInstances.h"

#include <QStringList>

namespace EmbeddedInstances {

bool Create(const TestEnv &env, const QString &sid, const Options &options, QString *error)
{
    QStringList args{QStringLiteral("create"), sid};
    if (!options.version.isEmpty())
        args << QStringLiteral("--version") << options.version;
    if (!options.utlFileDir.isEmpty())
        args << QStringLiteral("--utl-file-dir") << options.utlFileDir;
    QString out;
    QString err;
    const int rc = env.runEmbedded(args, &out, &err);
    // The message is written only when the caller passes somewhere to put it; on success *error is
    // left as it was.
    if (rc != 0 && error)
        *error = QStringLiteral("tarnwick-embedded %1 failed (%2): %3 %4").arg(args.join(QLatin1Char(' '))).arg(rc).arg(out, err);
    return rc == 0;
}

bool CreateDemo(const TestEnv &env, QString *error)
{
    QString out;
    QString err;
    const int rc = env.runEmbedded({QStringLiteral("demo"), QStringLiteral("--no-history")}, &out, &err);
    if (rc != 0 && error)
        *error = QStringLiteral("tarnwick-embedded demo failed (%1): %2 %3").arg(rc).arg(out, err);
    return rc == 0;
}

} // namespace EmbeddedInstances
