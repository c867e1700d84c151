#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class OraSession;
class TDBCollection;

// One catalogue entry: a database the user has registered, holding its own
// Oracle session. The session holds the settings (Username, Password,
// Server = the database name, HomeName, ConnectMode); the database name is
// the entry's identity, compared without regard to letter case.
class TDBItem
{
public:
    // Disconnects and frees the session, then leaves the collection. A call
    // in flight on the session is cancelled and keeps what it uses until it
    // returns; Disconnect and Delete ask Busy() first and refuse.
    ~TDBItem();
    TDBItem(const TDBItem &) = delete;
    TDBItem &operator=(const TDBItem &) = delete;

    // The entry's session, owned; set by SetConnection.
    OraSession *Session = nullptr;

    // Replaces the session by a new, unconnected one with these settings.
    // mode: 0 normal, 1 SYSDBA, anything else normal.
    void SetConnection(const QString &userName, const QString &password,
                       const QString &databaseName, int mode, const QString &homeName);

    // Session->Server, or empty text without a session.
    QString DatabaseName() const;

    // A call is in flight on the session, or a step the user can cancel is
    // open on it (between two of its statements): disconnecting or deleting
    // the entry now would end that step.
    bool Busy() const;

    // The dictionary file last used for this database ("DictFile"). It stays
    // with the entry and reaches the settings with it (TDBCollection::
    // SetDictFile), so an entry that was never saved leaves nothing behind.
    QString DictFile;
    bool HasDictFile = false;
    // The password is kept in the secret store, but the store did not give it
    // this run (locked, unlock cancelled, not answering): it is asked for at
    // connect.
    bool PasswordPending = false;
    // The secret store may hold the password and it has not been read this
    // run: it is read when first needed (TDBCollection::ReadPendingPassword).
    bool SecretUnread = false;
    TDBCollection *Collection() const { return m_collection; }

private:
    friend class TDBCollection;
    explicit TDBItem(TDBCollection *collection) : m_collection(collection) {}

    TDBCollection *m_collection;
    bool m_dictFileChanged = false; // set this run, newer than the settings
};

// The catalogue: an ordered collection that owns its entries. It is read from
// the settings store once at start and written back once at the end; in
// between it lives in memory only.
//
// Passwords never go to the settings store: they are kept in the secret store
// (platform/SecretStore.h) under the database name. When there is none, the
// passwords live for this run only and Notices() says so once.
class TDBCollection
{
public:
    TDBCollection();
    // Frees every entry, which disconnects every session.
    ~TDBCollection();
    TDBCollection(const TDBCollection &) = delete;
    TDBCollection &operator=(const TDBCollection &) = delete;

    int Count() const { return int(m_items.size()); }
    TDBItem *Item(int index) const { return m_items.at(index); }
    const QList<TDBItem *> &Items() const { return m_items; }

    // Appends a new entry with these settings and returns it. The name is
    // trimmed of leading and trailing blanks first; a name that is then empty,
    // or that is already in the catalogue (any letter case), is refused with
    // EAppError (DuplicateNameMessage); the catalogue is then unchanged.
    TDBItem *AddItem(const QString &userName, const QString &password,
                     const QString &databaseName, int mode, const QString &homeName);
    // The first entry whose database name equals the name, letter case
    // ignored (the locale's comparison), or nullptr.
    TDBItem *FindItem(const QString &databaseName) const;

    // Adds the entries stored under "Software\Quennark\Pellowind\Databases",
    // in the order they were saved ("Order"; sub-keys without one follow in
    // the store's order). A missing key leaves the catalogue as it is. A
    // sub-key that cannot be loaded (no usable "Database" value, or a name
    // already loaded) is skipped, reported once through Notices() and written
    // back unchanged by SaveToRegistry; one that holds nothing but a
    // "DictFile" (left by an entry that was never saved) is dropped silently.
    //
    // The secret store is not asked here (a store that does not answer must
    // not hold up the start): entries whose password it may hold are marked
    // SecretUnread.
    void LoadFromRegistry();
    // Reads an entry's password from the secret store the first time it is
    // needed (connect, edit). When the store fails, does not answer, or does
    // not give a password it was given before ("Secret"), it is not asked
    // again this run, the entry is marked PasswordPending and
    // TakeSecretStoreNote() tells it once.
    void ReadPendingPassword(TDBItem *item);
    // The one line that tells the secret store is not answering, once per
    // catalogue (for the status bar); empty otherwise. Taking it clears it.
    QString TakeSecretStoreNote();
    // Rewrites the "Databases" key from the catalogue: one sub-key per entry
    // ("Username", "Database", "Home", "Mode", "Order", "Secret" and the
    // entry's "DictFile"), sub-keys that could not be loaded kept as they
    // were, everything else removed. Passwords that are new or changed go to
    // the secret store, and no other: an unchanged catalogue leaves the store
    // alone at exit. The secrets of entries no longer in the catalogue are
    // removed; an entry whose secret was never read keeps it.
    void SaveToRegistry();

    // Remembers the entry's dictionary file. An entry that is already in the
    // settings gets the value written at once; one that is not keeps it until
    // the catalogue is saved.
    void SetDictFile(TDBItem *item, const QString &fileName);

    // Messages for the user gathered by the last load or save (sub-keys that
    // could not be loaded; no secret store, told once per catalogue). Taking
    // them clears the list.
    QStringList TakeNotices();

    static QString DuplicateNameMessage(const QString &databaseName);

private:
    friend class TDBItem;
    void Remove(TDBItem *item);
    void NoteSecretStoreProblem(const QString &detail);
    void SavePasswords();
    void WriteSecretMarks();

    QList<TDBItem *> m_items;
    QStringList m_keptGroups;  // sub-keys that could not be loaded
    QSet<QString> m_savedSecretKeys; // names whose secret the store holds
    QHash<QString, QString> m_knownSecrets; // what the store holds, as read or written
    QString m_secretStoreNote;
    QStringList m_notices;
    QString m_secretDetail;          // the store's own words, for the notice
    bool m_secretStoreDown = false;
    bool m_secretStoreTold = false;
};

// Adds an entry to the stored catalogue (not to any catalogue in memory)
// unless one of that name, in any letter case, is stored already; nothing
// else is touched. The entry has no password. Returns true when it was added;
// false when one is there already or the write failed, and then *error (if
// given) tells why it failed; it stays untouched for an existing entry.
// Used to offer the embedded demo database on first start.
bool EnsureStoredCatalogueEntry(const QString &databaseName, const QString &userName, int mode,
                                const QString &homeName, QString *error = nullptr);
