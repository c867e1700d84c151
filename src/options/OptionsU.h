#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// The options dialog: whether the log explorer builds a dictionary file by
// default, and whether the SQL log file is kept and where. It also shows the
// SQL log file and deletes it. The settings are read when the dialog loads
// and written only on OK.
class TfmOptions : public QDialog
{
    Q_OBJECT

public:
    explicit TfmOptions(QWidget *parent = nullptr);
    ~TfmOptions() override;

    // Item data role of an options tree node: the index of its page.
    static constexpr int PageIndexRole = Qt::UserRole;

    QTreeWidget *tvOptions = nullptr;
    QFrame *Panel2 = nullptr;
    QTabWidget *pcOptions = nullptr;
    QWidget *tsLogminer = nullptr;
    QCheckBox *cbCreateDictAsDefault = nullptr;
    QCheckBox *cbSQLLog = nullptr;
    QLineEdit *edSQLLog = nullptr;
    QPushButton *buOpen = nullptr;
    QPushButton *buViewLog = nullptr;
    QPushButton *buDeleteLog = nullptr;
    QFrame *Panel1 = nullptr;
    QPushButton *buOk = nullptr;
    QPushButton *buCancel = nullptr;

    // The folder the file chooser of "..." starts in; set by LoadOptions.
    QString OpenDialogInitialDir;

    void LoadOptions();
    void SaveOptions();

    void tvOptionsChange(QTreeWidgetItem *node);
    void cbSQLLogClick();
    void buOpenClick();
    void buViewLogClick();
    void buDeleteLogClick();
    void buOkClick();
    void buCancelClick();
};

// Runs the options dialog modally, centred on the screen; true when it was
// closed with OK. The dialog is freed before it returns, also after an error.
bool ShowOptionsDialog();
