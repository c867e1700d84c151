/*
 * Maps the program's backslash key paths onto QSettings groups, and reads and writes single values
 * there. SettingsGroup turns a path into a group or refuses it, and OpenKey opens a fresh
 * QSettings already inside that group. Each write sets its value and then calls SyncSettings,
 * which throws EAppError when the store reports an error. Reads first ask RegKeyExists, then
 * decode the raw value with ValueAsInteger or ValueAsText, so a missing key or a value of the
 * wrong type gives the caller's default. Each QSettings here lives only for the call that opened
 * it.
 */
#include "catalogue/SettingsStore.h"

#include "platform/ErrorGuard.h"

#include "catalogue/ResStrs.h"

#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Matched without letter case in SettingsGroup; the level below it holds one percent-encoded group
// per database name.
const QString kDatabasesGroup = QStringLiteral("Databases");

// Opens the group of a key for one read or write; nullptr for a key outside
// the program's root.
std::unique_ptr<QSettings> OpenKey(const QString &keyPath)
{
    QString group;
    if (!SettingsGroup(keyPath, &group))
        return nullptr;
    auto settings = OpenSettings();
    // An empty group is the root: no group is begun, so the value sits at the top of the store.
    if (!group.isEmpty())
        settings->beginGroup(group);
    return settings;
}

} // namespace

bool RegKeyExists(const QString &keyPath)
{
    QString group;
    if (!SettingsGroup(keyPath, &group))
        return false;
    if (group.isEmpty())
        return true;
    auto settings = OpenSettings();
    const QStringList parts = group.split(QLatin1Char('/'));
    // Each level must be among the child groups of the level above before it is entered, so
    // "Options/Logminer" needs "Options" at the top and "Logminer" inside it. Database names are
    // percent-encoded and hold no "/", so this split falls only on level boundaries.
    for (const QString &part : parts) {
        if (!settings->childGroups().contains(part))
            return false;
        settings->beginGroup(part);
    }
    return true;
}

std::unique_ptr<QSettings> OpenSettings()
{
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Quennark"), QStringLiteral("Pellowind"));
#else
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::make_unique<QSettings>(folder + QStringLiteral("/Quennark/Pellowind.conf"),
                                       QSettings::IniFormat);
#endif
}

bool SettingsGroup(const QString &keyPath, QString *group)
{
    QString path = keyPath;
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    const QString &root = ResStrs::sRegRoot;
    if (!path.startsWith(root, Qt::CaseInsensitive))
        return false;
    QString rest = path.mid(root.size());
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('\\')))
        return false; // "Software\Quennark\PellowindX"
    // Drops the backslash after the root; an empty rest stays empty and gives the root's empty
    // group.
    rest = rest.mid(1);
    // Below "Databases" the rest is one database name, backslashes and all.
    if (rest.startsWith(kDatabasesGroup + QLatin1Char('\\'), Qt::CaseInsensitive)) {
        // E.g. "...\Databases\a\b" gives the name "a\b" and the group "Databases/a%5Cb".
        const QString name = rest.mid(kDatabasesGroup.size() + 1);
        if (name.isEmpty())
            return false;
        *group = kDatabasesGroup + QLatin1Char('/') + EncodeKeyName(name);
        return true;
    }
    if (rest.compare(kDatabasesGroup, Qt::CaseInsensitive) == 0) {
        *group = kDatabasesGroup;
        return true;
    }
    // Doubled or trailing backslashes leave empty parts, which are skipped: "Options\\Logminer\"
    // gives "Options/Logminer".
    const QStringList parts = rest.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    *group = parts.join(QLatin1Char('/'));
    return true;
}

QString EncodeKeyName(const QString &name)
{
    // Percent-encoding leaves only ASCII letters, digits, "-._~" and %XX escapes, so the Latin-1
    // text loses nothing and holds no "/".
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

QString DecodeKeyName(const QString &group)
{
    return QUrl::fromPercentEncoding(group.toLatin1());
}

bool ValueAsInteger(const QVariant &value, qint64 *result)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        *result = value.toLongLong();
        return true;
#ifndef Q_OS_WIN
    case QMetaType::QString: {
        // An INI file keeps no types: a whole decimal number is an integer.
        static const QRegularExpression number(QStringLiteral("^-?[0-9]{1,18}$"));
        const QString text = value.toString();
        if (!number.match(text).hasMatch())
            return false;
        *result = text.toLongLong();
        return true;
    }
#endif
    default:
        return false;
    }
}

bool ValueAsText(const QVariant &value, QString *result)
{
#ifndef Q_OS_WIN
    // An INI file reads an unquoted value holding commas ("a, b", typed by
    // hand) as a list, dropping the blanks after each comma: such a value is
    // still the one text the user wrote.
    if (value.typeId() == QMetaType::QStringList) {
        *result = value.toStringList().join(QStringLiteral(", "));
        return true;
    }
#endif
    if (value.typeId() != QMetaType::QString)
        return false;
    *result = value.toString();
    return true;
}

void SyncSettings(QSettings &settings, const QString &what)
{
    settings.sync();
    // sync itself returns nothing; the status afterwards tells whether the write reached the
    // store.
    if (settings.status() != QSettings::NoError)
        throw EAppError(QStringLiteral("%1 could not be saved to %2").arg(what, settings.fileName()));
}

void WriteRegString(const QString &keyPath, const QString &valueName, const QString &text)
{
    auto settings = OpenKey(keyPath);
    // A key outside the program's root is quietly not written.
    if (!settings)
        return;
    settings->setValue(valueName, text);
    SyncSettings(*settings, QStringLiteral("The settings"));
}

void WriteRegBool(const QString &keyPath, const QString &valueName, bool value)
{
    auto settings = OpenKey(keyPath);
    if (!settings)
        return;
    // Stored as 1 or 0 so ValueAsInteger reads it back, also from an INI file, where it returns as
    // the text "1" or "0".
    settings->setValue(valueName, value ? 1 : 0);
    SyncSettings(*settings, QStringLiteral("The settings"));
}

bool ReadRegBool(const QString &keyPath, const QString &valueName, bool defaultValue)
{
    if (!RegKeyExists(keyPath))
        return defaultValue;
    // Cannot be null here: RegKeyExists has already accepted the path through SettingsGroup.
    auto settings = OpenKey(keyPath);
    qint64 number = 0;
    if (!ValueAsInteger(settings->value(valueName), &number))
        return defaultValue;
    // Any non-zero integer is true, so a stored 2 reads as true.
    return number != 0;
}

QString ReadRegString(const QString &keyPath, const QString &valueName)
{
    if (!RegKeyExists(keyPath))
        return {};
    auto settings = OpenKey(keyPath);
    QString text;
    if (!ValueAsText(settings->value(valueName), &text))
        return {};
    return text;
}
