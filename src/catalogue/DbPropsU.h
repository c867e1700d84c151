#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDBCollection;
class TDBItem;

// The connection properties dialog: user name, password, database name,
// Oracle home and whether to connect as SYSDBA, for one catalogue entry.
class TfmDBProps : public QDialog
{
    Q_OBJECT

public:
    explicit TfmDBProps(QWidget *parent = nullptr);
    ~TfmDBProps() override;

    QLabel *laUsername = nullptr;
    QLineEdit *edUserName = nullptr;
    QLabel *laPassword = nullptr;
    QLineEdit *edPassword = nullptr;
    QLabel *laSID = nullptr;
    QComboBox *cbSid = nullptr;
    QLabel *laHome = nullptr;
    QComboBox *cbHome = nullptr;
    QCheckBox *cbSysdba = nullptr;
    QPushButton *buOK = nullptr;
    QPushButton *buCancel = nullptr;

    // Why the input cannot be taken, empty when it can. OK shows a refusal
    // and leaves the dialog open with everything typed, to be corrected.
    std::function<QString()> Refusal;

    void buOKClick();
    void buCancelClick();

protected:
    // Neither button is the default or the cancel button: Enter and Escape
    // press neither.
    void keyPressEvent(QKeyEvent *event) override;
};

// Runs the dialog for a new entry. When it is confirmed with a user name and
// a database name (blanks alone do not count) that the catalogue does not
// hold yet, the entry is appended to the catalogue and its name returned;
// otherwise OK tells the user why and the dialog stays open with the input.
// Cancel adds nothing and says nothing. The empty text means nothing was
// added.
QString NewDatabaseDialog(TDBCollection &databases);
// Runs the dialog on an existing entry, its database name shown but fixed.
// When confirmed with a user name, the entry's user name, password, home and
// connect mode take the dialog's values and true is returned; OK without one
// tells why and keeps the dialog open.
bool EditDatabaseDialog(TDBItem *item);

// Fills the list with the Oracle home names (instanceNames false) or the
// local database names (true) of this machine; nothing when list is null.
void FillOracleHomes(QStringList *list, bool instanceNames);
