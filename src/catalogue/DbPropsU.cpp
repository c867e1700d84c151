/*
 * Builds the modal dialog for one database connection and runs it either to add a catalogue entry
 * or to change an existing entry's session. Both entry routines create the dialog through
 * CreateDialog, which fills the database and home boxes from FillOracleHomes. Each routine then
 * installs a Refusal check that buOKClick consults before accepting. Only after exec returns
 * Accepted do the routines copy the dialog's fields into the catalogue or the session, so a
 * cancelled dialog changes nothing.
 */
#include "catalogue/DbPropsU.h"

#include "catalogue/Meta.h"
#include "catalogue/OracleHomes.h"
#include "catalogue/ResStrs.h"
#include "oracle/OraSession.h"
#include "platform/Prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <memory>

namespace {

// Sets the Qt object name and returns the same pointer, so a widget can be created and named in
// one expression while keeping its concrete type.
template <class T>
T *Named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel *MakeLabel(const QString &text, const char *name, QWidget *buddy)
{
    auto *label = Named(new QLabel(text), name);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The buddy makes the label's mnemonic move focus to the field it names.
    label->setBuddy(buddy);
    return label;
}

QComboBox *MakeCombo(const char *name)
{
    auto *combo = Named(new QComboBox, name);
    // Editable so any name can be typed; NoInsert keeps typed text out of the list when Enter is
    // pressed.
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Room for a typical net service name or home folder at any font size.
    combo->setMinimumContentsLength(18);
    // The box keeps what is typed: "TES" must not become the listed "TEST2",
    // nor "demo" the listed "DEMO". Listed names are offered in a popup only.
    auto *completer = new QCompleter(combo->model(), combo);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    combo->setCompleter(completer);
    return combo;
}

QPushButton *MakeButton(const QString &text, const char *name)
{
    auto *button = Named(new QPushButton(text), name);
    // Neither button is the default, so Enter inside a field presses no button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Both entry routines fill the two lists the same way.
std::unique_ptr<TfmDBProps> CreateDialog()
{
    // The unique_ptr owns the dialog, so it is destroyed when the calling routine returns, after
    // its fields have been read.
    auto dialog = std::make_unique<TfmDBProps>(PromptParent());
    QStringList homes;
    // false asks for home names here; true below asks for database names.
    FillOracleHomes(&homes, false);
    dialog->cbHome->addItems(homes);
    // Index -1 with empty edit text leaves the box blank instead of preselecting the first listed
    // name. EditDatabaseDialog writes its own text afterwards.
    dialog->cbHome->setCurrentIndex(-1);
    dialog->cbHome->setEditText(QString());
    QStringList sids;
    FillOracleHomes(&sids, true);
    dialog->cbSid->addItems(sids);
    dialog->cbSid->setCurrentIndex(-1);
    dialog->cbSid->setEditText(QString());
    return dialog;
}

} // namespace

// CustomizeWindowHint with only WindowTitleHint gives a title bar without the standard close and
// system-menu buttons.
TfmDBProps::TfmDBProps(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("fmDBProps"));
    setWindowTitle(QStringLiteral("Database connection properties"));
    setModal(true);

    edUserName = Named(new QLineEdit, "edUserName");
    edPassword = Named(new QLineEdit, "edPassword");
    edPassword->setEchoMode(QLineEdit::Password);
    cbSid = MakeCombo("cbSid");
    cbHome = MakeCombo("cbHome");
    laUsername = MakeLabel(QStringLiteral("Username"), "laUsername", edUserName);
    laPassword = MakeLabel(QStringLiteral("Password"), "laPassword", edPassword);
    laSID = MakeLabel(QStringLiteral("Database"), "laSID", cbSid);
    laHome = MakeLabel(QStringLiteral("Home"), "laHome", cbHome);
    cbSysdba = Named(new QCheckBox(QStringLiteral("Connect as SYSDBA")), "cbSysdba");
    buOK = MakeButton(QStringLiteral("OK"), "buOK");
    buCancel = MakeButton(QStringLiteral("Cancel"), "buCancel");

    // Two rows of label and field pairs. Columns 1 and 3 stretch, so extra width goes to the
    // fields and not to the labels.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->addWidget(laUsername, 0, 0);
    grid->addWidget(edUserName, 0, 1);
    grid->addWidget(laPassword, 0, 2);
    grid->addWidget(edPassword, 0, 3);
    grid->addWidget(laSID, 1, 0);
    grid->addWidget(cbSid, 1, 1);
    grid->addWidget(laHome, 1, 2);
    grid->addWidget(cbHome, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(cbSysdba);
    bottom->addStretch(1);
    bottom->addWidget(buOK);
    bottom->addWidget(buCancel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(bottom);
    // The dialog takes the size of its contents at the user's font, and may
    // be widened for long names.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    // The tab chain runs user, password, database, OK, Cancel, SYSDBA, home.
    setTabOrder(edUserName, edPassword);
    setTabOrder(edPassword, cbSid);
    setTabOrder(cbSid, buOK);
    setTabOrder(buOK, buCancel);
    setTabOrder(buCancel, cbSysdba);
    setTabOrder(cbSysdba, cbHome);
    edUserName->setFocus();

    connect(buOK, &QPushButton::clicked, this, &TfmDBProps::buOKClick);
    connect(buCancel, &QPushButton::clicked, this, &TfmDBProps::buCancelClick);
}

TfmDBProps::~TfmDBProps() = default;

// Without a Refusal, or when it returns empty text, the dialog is accepted. Otherwise the text is
// shown and the dialog stays open with the input.
void TfmDBProps::buOKClick()
{
    if (Refusal) {
        const QString refusal = Refusal();
        if (!refusal.isEmpty()) {
            message(refusal);
            return;
        }
    }
    done(QDialog::Accepted);
}

void TfmDBProps::buCancelClick() { done(QDialog::Rejected); }

// Escape, Return and Enter are accepted and dropped before QDialog sees them. QDialog would
// otherwise reject on Escape.
void TfmDBProps::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// The lambdas keep the raw pointer d, which stays valid because the dialog lives until this
// function returns. Example: with "DEMO" in the catalogue, typing " demo " trims to "demo",
// FindItem matches it case-insensitively, and OK shows the duplicate message.
QString NewDatabaseDialog(TDBCollection &databases)
{
    auto dialog = CreateDialog();
    TfmDBProps *d = dialog.get();
    // The name is the entry's identity: blanks around it would make a second
    // entry for the same database.
    const auto databaseName = [d] { return d->cbSid->currentText().trimmed(); };
    dialog->Refusal = [d, &databases, databaseName]() -> QString {
        if (d->edUserName->text().trimmed().isEmpty() || databaseName().isEmpty())
            return ResStrs::sUserOrDbNotDefined;
        if (databases.FindItem(databaseName()))
            return TDBCollection::DuplicateNameMessage(databaseName()) + QLatin1Char('.');
        return {};
    };
    if (dialog->exec() != QDialog::Accepted)
        return {};
    // AddItem trims and checks the name again and throws on an empty or duplicate name, which the
    // Refusal has already excluded. The user name is stored untrimmed, and SYSDBA maps to mode 1.
    const QString name = databaseName();
    databases.AddItem(dialog->edUserName->text(), dialog->edPassword->text(), name,
                      dialog->cbSysdba->isChecked() ? 1 : 0, dialog->cbHome->currentText());
    return name;
}

bool EditDatabaseDialog(TDBItem *item)
{
    // A null item, or one without a session, returns false without showing the dialog.
    if (!item || !item->Session)
        return false;
    OraSession &session = *item->Session;
    auto dialog = CreateDialog();
    dialog->edUserName->setText(session.Username);
    dialog->edPassword->setText(session.Password);
    // These texts overwrite the blanks left by CreateDialog. cbSid is disabled and its text is
    // never copied back, so Server stays as it was.
    dialog->cbSid->setEditText(session.Server);
    dialog->cbHome->setEditText(session.HomeName);
    dialog->cbSid->setEnabled(false);
    dialog->cbSysdba->setChecked(session.ConnectMode == cmSysDBA);
    TfmDBProps *d = dialog.get();
    dialog->Refusal = [d]() -> QString {
        return d->edUserName->text().trimmed().isEmpty() ? ResStrs::sUserNotDefined : QString();
    };
    if (dialog->exec() != QDialog::Accepted)
        return false;
    session.Username = dialog->edUserName->text();
    session.Password = dialog->edPassword->text();
    session.HomeName = dialog->cbHome->currentText();
    session.ConnectMode = dialog->cbSysdba->isChecked() ? cmSysDBA : cmNormal;
    return true;
}

void FillOracleHomes(QStringList *list, bool instanceNames)
{
    if (!list)
        return;
    list->clear();
#ifdef Q_OS_WIN
    // The Oracle client registers each home under SOFTWARE\ORACLE.
    QSettings oracle(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\ORACLE"), QSettings::NativeFormat);
    // Each child key of ORACLE is read for this one value. Only values that read back as strings
    // are listed; other keys are skipped.
    const QString valueName =
        instanceNames ? QStringLiteral("ORACLE_SID") : QStringLiteral("ORACLE_HOME_NAME");
    const QStringList keys = oracle.childGroups();
    for (const QString &key : keys) {
        const QVariant value = oracle.value(key + QLatin1Char('/') + valueName);
        if (value.typeId() == QMetaType::QString)
            list->append(value.toString());
    }
    // After the registered homes, the embedded instances or the single embedded home entry are
    // appended.
    const OracleHomeSources &sources = CurrentOracleHomeSources();
    if (instanceNames)
        list->append(FindEmbeddedInstances(sources.embeddedRoot));
    else
        list->append(ResStrs::sEmbeddedHome);
#else
    // On other platforms the helper's list replaces the cleared list whole.
    const OracleHomeSources &sources = CurrentOracleHomeSources();
    *list = instanceNames ? OracleInstanceNames(sources) : OracleHomeNames(sources);
#endif
}
