#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

// The per-user settings store. Keys are written as the program has always
// named them ("Software\Quennark\Pellowind\Options\Logminer"); here they map
// onto QSettings (organisation "Quennark", application "Pellowind"): the
// Windows registry key of that name, or an INI file in the user's config
// folder ($XDG_CONFIG_HOME/Quennark/Pellowind.conf) elsewhere.
//
// Under "Software\Quennark\Pellowind\Databases" everything after the
// backslash is one database name, whatever characters it holds; it becomes a
// percent-encoded group name ("a/b:c" gives "a%2Fb%3Ac"), so "/", "\" and ":"
// in a name never split it.
//
// Reads report no failure: a value of the wrong type reads as absent. Every
// write is checked: one that does not reach the store (read-only or full
// folder) throws EAppError naming the file, and the file keeps its earlier
// content whole.

// Opens the store's root ("Software\Quennark\Pellowind"). The file location
// is looked up on every call, so tests that move XDG_CONFIG_HOME see it.
std::unique_ptr<QSettings> OpenSettings();

// The QSettings group of a key path (letter case of the root ignored, as in
// the registry): "Software\Quennark\Pellowind\Options\Logminer" gives
// "Options/Logminer", the root itself an empty group. False for a key outside
// "Software\Quennark\Pellowind": such keys are neither read nor written.
bool SettingsGroup(const QString &keyPath, QString *group);
// The group name of one database under "Databases", and back.
QString EncodeKeyName(const QString &name);
QString DecodeKeyName(const QString &group);

// Whether a key exists, looked up without creating it.
bool RegKeyExists(const QString &keyPath);

// Writes the pending changes of the settings; EAppError "<what> could not be
// saved to <file>" when they did not reach the store.
void SyncSettings(QSettings &settings, const QString &what);

// Reads and writes of single values.
void WriteRegString(const QString &keyPath, const QString &valueName, const QString &text);
bool ReadRegBool(const QString &keyPath, const QString &valueName, bool defaultValue);
QString ReadRegString(const QString &keyPath, const QString &valueName);
// A boolean as the store keeps it: an integer, 1 or 0.
void WriteRegBool(const QString &keyPath, const QString &valueName, bool value);

// Typed reads of a raw stored value, with the store's type rules: an integer
// is a number value, or (in an INI file, which keeps no types) a text that is
// a whole decimal number; a text is a string value (in an INI file also an
// unquoted value with commas, which the file reads as a list: its parts are
// joined by ", "). Anything else is absent.
bool ValueAsInteger(const QVariant &value, qint64 *result);
bool ValueAsText(const QVariant &value, QString *result);
