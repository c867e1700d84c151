/*
 * Keeps the catalogue of database connections: TDBCollection owns TDBItem entries, each holding an
 * OraSession. The catalogue is loaded from and saved to the "Databases" settings group, one
 * sub-key per entry named by the encoded database name. Passwords go to a secret store, not the
 * settings. ReadPendingPassword reads them one entry at a time, SavePasswords writes them, and a
 * per-entry mark records whether the store holds one. Problems are queued as notices for the
 * caller to take, not shown here. EnsureStoredCatalogueEntry adds an entry straight to the stored
 * settings, outside any loaded collection.
 */
#include "catalogue/Meta.h"

#include "catalogue/ResStrs.h"
#include "catalogue/SettingsStore.h"
#include "oracle/OraSession.h"
#include "platform/ErrorGuard.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QLocale>
#include <QSettings>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>

namespace {

const QString kDatabasesGroup = QStringLiteral("Databases");
// A user name that the server authenticates by the operating system; such an
// entry needs no password.
const QString kOsUser = QStringLiteral("/");

// Lower-cases both names with the default locale, so "DEMO" and "demo" match. FindItem,
// SetDictFile and EnsureStoredCatalogueEntry all rely on this comparison.
bool SameName(const QString &a, const QString &b)
{
    const QLocale locale;
    return locale.toLower(a) == locale.toLower(b);
}

// The stored text of a value; absent and wrong-typed values give empty text.
QString StoredText(const QSettings &settings, const QString &name)
{
    QString text;
    ValueAsText(settings.value(name), &text);
    return text;
}

} // namespace

// Disconnects and deletes the session, then unlinks the item from its collection so the
// collection's list never keeps a deleted pointer.
TDBItem::~TDBItem()
{
    if (Session) {
        Session->Disconnect();
        delete Session;
        Session = nullptr;
    }
    if (m_collection)
        m_collection->Remove(this);
}

bool TDBItem::Busy() const
{
    // An item without a session is never busy.
    return Session && (Session->Busy() || Session->InStep());
}

// Any earlier session is disconnected and replaced by a new one. Mode 0 gives normal, mode 1 gives
// SYSDBA, and any other value keeps OraSession's default connect mode.
void TDBItem::SetConnection(const QString &userName, const QString &password,
                            const QString &databaseName, int mode, const QString &homeName)
{
    if (Session) {
        Session->Disconnect();
        delete Session;
        Session = nullptr;
    }
    Session = new OraSession;
    Session->Username = userName;
    Session->Password = password;
    Session->Server = databaseName;
    Session->HomeName = homeName;
    if (mode == 0)
        Session->ConnectMode = cmNormal;
    else if (mode == 1)
        Session->ConnectMode = cmSysDBA;
}

QString TDBItem::DatabaseName() const { return Session ? Session->Server : QString(); }

TDBCollection::TDBCollection() = default;

// Each delete runs ~TDBItem, which calls Remove and shrinks m_items. That shrinking is what lets
// the loop reach empty.
TDBCollection::~TDBCollection()
{
    while (!m_items.isEmpty())
        delete m_items.constLast();
}

void TDBCollection::Remove(TDBItem *item)
{
    // Clearing the back pointer keeps a later destruction of the item from calling back into this
    // collection.
    m_items.removeOne(item);
    item->m_collection = nullptr;
}

QString TDBCollection::DuplicateNameMessage(const QString &databaseName)
{
    return QStringLiteral("The database \"%1\" is already in the list of databases; "
                          "names differing only in letter case count as the same")
        .arg(databaseName);
}

// Both checks run before anything is created, so a throw leaves the collection unchanged. The new
// item is owned by the collection and removes itself when deleted.
TDBItem *TDBCollection::AddItem(const QString &userName, const QString &password,
                                const QString &databaseName, int mode, const QString &homeName)
{
    // " DEMO " would otherwise sit beside "DEMO" and reach the same database.
    const QString name = databaseName.trimmed();
    if (name.isEmpty())
        throw EAppError(ResStrs::sUserOrDbNotDefined);
    if (FindItem(name))
        throw EAppError(DuplicateNameMessage(name));
    auto *item = new TDBItem(this);
    m_items.append(item);
    item->SetConnection(userName, password, name, mode, homeName);
    return item;
}

TDBItem *TDBCollection::FindItem(const QString &databaseName) const
{
    // A linear scan that trims the query. Stored names are already trimmed by AddItem, and items
    // without a session never match.
    for (TDBItem *item : m_items) {
        if (item->Session && SameName(item->Session->Server, databaseName.trimmed()))
            return item;
    }
    return nullptr;
}

void TDBCollection::NoteSecretStoreProblem(const QString &detail)
{
    // The store counts as down for the rest of the run. m_secretStoreTold, shared with
    // ReadPendingPassword, lets only the first problem add a notice.
    m_secretStoreDown = true;
    if (m_secretStoreTold)
        return;
    m_secretStoreTold = true;
    QString text = QStringLiteral("No secret store is available for the passwords of the "
                                  "database connections, so they are kept only until the "
                                  "program ends and must be entered again after a restart.");
    if (!detail.isEmpty())
        text += QStringLiteral("\n\n") + detail;
    m_notices << text;
}

namespace {

// Values of a catalogue sub-key beside the connection settings: the position
// in the user's list (an INI file sorts its groups by name) and whether the
// secret store was given the entry's password.
const QString kOrderValue = QStringLiteral("Order");
const QString kSecretValue = QStringLiteral("Secret");

// The sub-keys of "Databases" in the order the catalogue was saved; those
// without a usable "Order" follow in the store's own order.
QStringList GroupsInSavedOrder(QSettings &settings)
{
    // Example: A with Order 2, B with Order 0 and C without a usable Order give B, A, C.
    // stable_sort keeps equal orders in the store's own order.
    QList<QPair<qint64, QString>> ordered;
    QStringList rest;
    const QStringList groups = settings.childGroups();
    for (const QString &group : groups) {
        qint64 order = 0;
        if (ValueAsInteger(settings.value(group + QLatin1Char('/') + kOrderValue), &order))
            ordered.append({order, group});
        else
            rest << group;
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList result;
    for (const auto &entry : std::as_const(ordered))
        result << entry.second;
    return result + rest;
}

// A sub-key that holds nothing but a "DictFile": what closing the log
// explorer of a never saved entry used to leave behind.
bool IsDictFileLeftover(const QSettings &settings)
{
    return settings.childGroups().isEmpty()
        && settings.childKeys() == QStringList{ResStrs::sDictFileValue};
}

} // namespace

// Returns at once when no "Databases" group exists. Each sub-key is either dropped as a leftover,
// kept untouched in m_keptGroups (no name or a duplicate, both reported), or loaded. Loaded
// entries start with an empty password and SecretUnread set.
void TDBCollection::LoadFromRegistry()
{
    auto settings = OpenSettings();
    if (!settings->childGroups().contains(kDatabasesGroup))
        return;
    settings->beginGroup(kDatabasesGroup);
    QStringList problems;
    const QStringList groups = GroupsInSavedOrder(*settings);
    for (const QString &group : groups) {
        settings->beginGroup(group);
        QString name;
        const bool named = ValueAsText(settings->value(ResStrs::sDatabaseValue), &name);
        name = name.trimmed();
        if (!named && IsDictFileLeftover(*settings)) {
            // Not reported and not kept: the save drops it.
        } else if (!named || name.isEmpty()) {
            problems << QStringLiteral("\"%1\": no database name").arg(DecodeKeyName(group));
            m_keptGroups << group;
        } else if (TDBItem *same = FindItem(name)) {
            problems << QStringLiteral("\"%1\": the database \"%2\" is listed already as \"%3\"")
                            .arg(DecodeKeyName(group), name, same->DatabaseName());
            m_keptGroups << group;
        } else {
            const QString user = StoredText(*settings, ResStrs::sUsernameValue);
            const QString home = StoredText(*settings, ResStrs::sHomeValue);
            qint64 mode = 0;
            // A missing or non-integer Mode counts as 0. With the mode == 1 test below, every
            // value but 1 gives a normal connection.
            if (!ValueAsInteger(settings->value(ResStrs::sModeValue), &mode))
                mode = 0;
            // Without a mark (settings older than the mark) the store may
            // still hold the password of a user that needs one.
            qint64 hadSecret = 0;
            const bool marked = ValueAsInteger(settings->value(kSecretValue), &hadSecret);
            // AddItem's own checks pass here, because the name is non-empty and FindItem found no
            // match.
            TDBItem *item = AddItem(user, QString(), name, mode == 1 ? 1 : 0, home);
            // Examples: no mark with user "/" gives false, since that user needs no password. Mark
            // 0 gives false. Mark 1 gives true, and the name is recorded as held by the store.
            item->SecretUnread = marked ? hadSecret != 0 : user != kOsUser;
            if (marked && hadSecret != 0)
                m_savedSecretKeys.insert(name);
            QString dictFile;
            if (ValueAsText(settings->value(ResStrs::sDictFileValue), &dictFile)) {
                item->DictFile = dictFile;
                item->HasDictFile = true;
            }
        }
        settings->endGroup();
    }
    if (!problems.isEmpty()) {
        m_notices << QStringLiteral("These stored database connections could not be loaded; "
                                    "they are kept unchanged in the settings:\n")
                         + problems.join(QLatin1Char('\n'));
    }
}

void TDBCollection::ReadPendingPassword(TDBItem *item)
{
    // SecretUnread is cleared first, so each entry is read at most once per run. PasswordPending
    // stays true while the store is down, which keeps the entry's mark set at the next save.
    if (!item || !item->Session || !item->SecretUnread)
        return;
    item->SecretUnread = false;
    const QString name = item->Session->Server;
    const bool stored = m_savedSecretKeys.contains(name);
    item->PasswordPending = stored;
    if (m_secretStoreDown)
        return;
    SecretStore &secrets = CurrentSecretStore();
    QString password;
    // Ok puts the password in the session and records it as known, so SavePasswords does not write
    // it again. NotFound for an unmarked entry changes nothing. A marked NotFound, Unavailable and
    // Failed all fall through to mark the store as down.
    switch (secrets.Read(name, &password)) {
    case SecretStore::Result::Ok:
        item->Session->Password = password;
        item->PasswordPending = false;
        m_savedSecretKeys.insert(name);
        m_knownSecrets.insert(name, password);
        return;
    case SecretStore::Result::NotFound:
        if (!stored)
            return;
        // A locked store whose unlock was cancelled answers as if it held
        // nothing; asking again would prompt once more for every entry.
        m_secretDetail.clear();
        break;
    case SecretStore::Result::Unavailable:
    case SecretStore::Result::Failed:
        m_secretDetail = secrets.LastError();
        break;
    }
    // From here on, later calls return early, and SavePasswords writes nothing to the store.
    m_secretStoreDown = true;
    if (m_secretStoreTold)
        return;
    m_secretStoreTold = true;
    // Empty detail, which comes from a marked NotFound, gives the locked-store wording. Any other
    // case quotes the store's error.
    m_secretStoreNote = m_secretDetail.isEmpty()
        ? QStringLiteral("The secret store did not give the saved passwords (it may be locked): "
                         "each password is asked for at connect.")
        : QStringLiteral("The secret store is not answering (%1): passwords are asked for at "
                         "connect and kept for this run only.")
              .arg(m_secretDetail);
}

QString TDBCollection::TakeSecretStoreNote()
{
    QString note;
    // Swapping hands the note over and clears it, so each note is shown once. TakeNotices works
    // the same way.
    note.swap(m_secretStoreNote);
    return note;
}

void TDBCollection::SetDictFile(TDBItem *item, const QString &fileName)
{
    // Items of another collection, or without a session, are ignored.
    if (!item || !item->Session || item->m_collection != this)
        return;
    item->DictFile = fileName;
    item->HasDictFile = true;
    // The changed flag makes SaveToRegistry write this value instead of the one found in the file.
    item->m_dictFileChanged = true;
    auto settings = OpenSettings();
    settings->beginGroup(kDatabasesGroup);
    const QString group = EncodeKeyName(item->Session->Server);
    // The setting is written only when the entry's own sub-key exists and its Database names the
    // same database. Otherwise the value waits for SaveToRegistry.
    if (!settings->childGroups().contains(group))
        return;
    settings->beginGroup(group);
    QString stored;
    if (!ValueAsText(settings->value(ResStrs::sDatabaseValue), &stored)
        || !SameName(stored.trimmed(), item->Session->Server))
        return;
    settings->setValue(ResStrs::sDictFileValue, fileName);
    settings->endGroup();
    settings->endGroup();
    SyncSettings(*settings, QStringLiteral("The dictionary file of %1").arg(item->Session->Server));
}

// Rewrites the "Databases" group. Every sub-key except those in m_keptGroups is removed, along
// with loose values directly under the group. Each item is then written in list order with Order
// 0, 1, 2 and so on.
void TDBCollection::SaveToRegistry()
{
    auto settings = OpenSettings();
    settings->beginGroup(kDatabasesGroup);
    // A "DictFile" written straight into an entry's own sub-key since the
    // load is newer than the one loaded with the entry.
    QHash<QString, QVariant> dictFiles;
    const QStringList groups = settings->childGroups();
    for (const QString &group : groups) {
        if (m_keptGroups.contains(group))
            continue;
        // Captured before the sub-key is removed, so it can be restored below.
        const QVariant dict = settings->value(group + QLatin1Char('/') + ResStrs::sDictFileValue);
        if (dict.isValid())
            dictFiles.insert(group, dict);
        settings->remove(group);
    }
    const QStringList values = settings->childKeys();
    for (const QString &value : values)
        settings->remove(value);

    int order = 0;
    for (const TDBItem *item : std::as_const(m_items)) {
        if (!item->Session)
            continue;
        const OraSession &session = *item->Session;
        const QString group = EncodeKeyName(session.Server);
        // Example: a kept nameless group "X" and an item whose name encodes to "X": the kept group
        // is removed and forgotten, and the item is written in its place.
        if (m_keptGroups.removeAll(group) > 0)
            settings->remove(group); // the entry takes the place of what was kept
        settings->beginGroup(group);
        settings->setValue(ResStrs::sUsernameValue, session.Username);
        settings->setValue(ResStrs::sDatabaseValue, session.Server);
        settings->setValue(ResStrs::sHomeValue, session.HomeName);
        // Any other connect mode writes no Mode, which LoadFromRegistry reads back as 0.
        if (session.ConnectMode == cmNormal)
            settings->setValue(ResStrs::sModeValue, 0);
        else if (session.ConnectMode == cmSysDBA)
            settings->setValue(ResStrs::sModeValue, 1);
        settings->setValue(kOrderValue, order++);
        const auto dict = dictFiles.constFind(group);
        // A dictionary file changed this run, or one with nothing found on disk, comes from the
        // item (none when HasDictFile is false). Otherwise the value found on disk is kept.
        if (item->m_dictFileChanged || dict == dictFiles.constEnd()) {
            if (item->HasDictFile)
                settings->setValue(ResStrs::sDictFileValue, item->DictFile);
        } else {
            settings->setValue(ResStrs::sDictFileValue, *dict);
        }
        settings->endGroup();
    }
    settings->endGroup();
    SyncSettings(*settings, QStringLiteral("The list of databases"));
    // The marks are written last so they reflect the m_savedSecretKeys that SavePasswords leaves
    // behind, including after a partial failure.
    SavePasswords();
    WriteSecretMarks();
}

void TDBCollection::WriteSecretMarks()
{
    auto settings = OpenSettings();
    settings->beginGroup(kDatabasesGroup);
    for (const TDBItem *item : std::as_const(m_items)) {
        if (!item->Session)
            continue;
        // PasswordPending counts, so a password never read this run keeps its mark.
        const bool held = item->PasswordPending || m_savedSecretKeys.contains(item->Session->Server);
        settings->setValue(EncodeKeyName(item->Session->Server) + QLatin1Char('/') + kSecretValue,
                           held ? 1 : 0);
    }
    settings->endGroup();
    SyncSettings(*settings, QStringLiteral("The list of databases"));
}

// anyPassword is true when some entry has a non-empty password that differs from the one known to
// be stored. Only then does a failing store add a notice.
void TDBCollection::SavePasswords()
{
    QSet<QString> current;
    bool anyPassword = false;
    for (const TDBItem *item : std::as_const(m_items)) {
        if (!item->Session)
            continue;
        const OraSession &session = *item->Session;
        current.insert(session.Server);
        anyPassword = anyPassword
            || (!session.Password.isEmpty() && m_knownSecrets.value(session.Server) != session.Password);
    }
    if (m_secretStoreDown) {
        if (anyPassword)
            NoteSecretStoreProblem(m_secretDetail);
        return;
    }
    SecretStore &secrets = CurrentSecretStore();
    // Unavailable and Failed stop the whole save and mark the store as down. Ok and NotFound let
    // it go on, so removing an absent secret counts as done.
    auto failed = [&](SecretStore::Result result) {
        if (result != SecretStore::Result::Unavailable && result != SecretStore::Result::Failed)
            return false;
        m_secretDetail = secrets.LastError();
        if (anyPassword)
            NoteSecretStoreProblem(m_secretDetail);
        m_secretStoreDown = true;
        return true;
    };
    // Only secrets known to be stored are removed, so entries without a
    // password never touch the store. Removals come first: where the store
    // ignores letter case, removing "demo" after writing "DEMO" would take
    // the new secret.
    const QSet<QString> stored = m_savedSecretKeys;
    // Loops over a copy because the body removes names from m_savedSecretKeys.
    for (const QString &name : stored) {
        if (current.contains(name))
            continue;
        if (failed(secrets.Remove(name)))
            return;
        m_savedSecretKeys.remove(name);
        m_knownSecrets.remove(name);
    }
    for (const TDBItem *item : std::as_const(m_items)) {
        // A secret never read this run stays as the store keeps it.
        if (!item->Session || item->SecretUnread)
            continue;
        const OraSession &session = *item->Session;
        // An emptied password whose secret is stored gets that secret removed. An empty password
        // with nothing stored leaves the store untouched.
        if (session.Password.isEmpty()) {
            if (!m_savedSecretKeys.contains(session.Server))
                continue;
            if (failed(secrets.Remove(session.Server)))
                return;
            m_savedSecretKeys.remove(session.Server);
            m_knownSecrets.remove(session.Server);
        } else if (!m_savedSecretKeys.contains(session.Server)
                   || m_knownSecrets.value(session.Server) != session.Password) {
            // Only a new or changed password reaches the store: writing an
            // unchanged one at every exit made a store without a keyring
            // ask to create one as the program closed.
            if (failed(secrets.Write(session.Server, session.Password)))
                return;
            m_savedSecretKeys.insert(session.Server);
            m_knownSecrets.insert(session.Server, session.Password);
        }
    }
}

QStringList TDBCollection::TakeNotices()
{
    QStringList notices;
    notices.swap(m_notices);
    return notices;
}

// Returns false without setting error when a sub-key with the same key or the same name in any
// letter case already exists. A false with error unchanged therefore means the entry was present.
bool EnsureStoredCatalogueEntry(const QString &databaseName, const QString &userName, int mode,
                                const QString &homeName, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    auto stored = OpenSettings();
    stored->beginGroup(kDatabasesGroup);
    const QString target = EncodeKeyName(databaseName);
    const QStringList groups = stored->childGroups();
    for (const QString &group : groups) {
        if (group == target
            || SameName(StoredText(*stored, group + QLatin1Char('/') + ResStrs::sDatabaseValue),
                        databaseName))
            return false;
    }
    stored->endGroup();
    auto addEntry = [&](QSettings &settings) {
        settings.beginGroup(kDatabasesGroup);
        settings.beginGroup(target);
        settings.setValue(ResStrs::sUsernameValue, userName);
        settings.setValue(ResStrs::sDatabaseValue, databaseName);
        settings.setValue(ResStrs::sHomeValue, homeName);
        settings.setValue(ResStrs::sModeValue, mode);
        settings.endGroup();
        settings.endGroup();
        settings.sync();
        return settings.status() == QSettings::NoError;
    };
    // A non-INI store is written in place. Only INI files go through the copy below.
    if (stored->format() != QSettings::IniFormat)
        return addEntry(*stored) || fail(QStringLiteral("the settings could not be written"));
    // A settings file cut short by a full disk loses the whole catalogue,
    // and QSettings can report such a write as done. So the entry goes into
    // a copy beside the file, the copy must read back whole, and only then
    // does it replace the file.
    const QString path = stored->fileName();
    // Releases the settings object before the file is read and replaced.
    stored.reset();
    QByteArray old;
    QFile current(path);
    // A missing file gives empty old content, so the copy starts empty. A short read fails without
    // touching anything.
    if (current.exists() && (!current.open(QIODevice::ReadOnly) || (old = current.readAll()).size() != current.size()))
        return fail(QStringLiteral("cannot read the settings file %1: %2").arg(path, current.errorString()));
    current.close();
    const QString copyPath = path + QStringLiteral(".new");
    QFile::remove(copyPath);
    // The guard deletes the copy on every return. After the successful rename, nothing is left at
    // that path to delete.
    struct RemoveCopy
    {
        QString path;
        ~RemoveCopy() { QFile::remove(path); }
    } removeCopy{copyPath};
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile copy(copyPath);
    // Unbuffered writing plus flush make write errors show up here, not later at close.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || copy.write(old) != old.size() || !copy.flush())
        return fail(QStringLiteral("cannot write %1: %2").arg(copyPath, copy.errorString()));
    copy.close();
    QStringList keys;
    QHash<QString, QVariant> values;
    {
        QSettings changed(copyPath, QSettings::IniFormat);
        if (!addEntry(changed))
            return fail(QStringLiteral("cannot write %1").arg(copyPath));
        // A snapshot of every key and value as written, for comparison with what reads back from
        // disk.
        keys = changed.allKeys();
        for (const QString &key : std::as_const(keys))
            values.insert(key, changed.value(key));
    }
    // QSettings keeps what it wrote in memory by file name: the check reads
    // the file from disk through a name of its own.
    const QString checkPath = copyPath + QStringLiteral(".check");
    QFile::remove(checkPath);
    RemoveCopy removeCheck{checkPath};
    // The link is named by the copy's bare file name, so it resolves next to the copy.
    if (!QFile::link(QFileInfo(copyPath).fileName(), checkPath))
        return fail(QStringLiteral("cannot read back %1").arg(copyPath));
    {
        QSettings reread(checkPath, QSettings::IniFormat);
        const QString cut = QStringLiteral("%1 read back incomplete (is the disk full?)").arg(copyPath);
        // A wrong status, a different key count or any differing value fails. The original file
        // stays as it was.
        if (reread.status() != QSettings::NoError || reread.allKeys().size() != keys.size())
            return fail(cut);
        for (const QString &key : std::as_const(keys))
            if (reread.value(key) != values.value(key))
                return fail(cut);
    }
    // Only a fully verified copy replaces the file. errno explains a failed rename.
    if (std::rename(QFile::encodeName(copyPath).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QStringLiteral("cannot replace %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return true;
}
