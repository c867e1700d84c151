/*
 * Builds the message boxes, file choosers and password prompt behind the Prompts interface, and
 * sends each free helper to whatever CurrentPrompts returns: the object a test set with
 * SetPrompts, else a WidgetPrompts made on first use. Every box goes through RunBox, which takes
 * its title from ApplicationTitle and its parent from the active window, shows the text
 * unformatted and widens the box so the title fits. The title and the test override are
 * process-wide statics.
 */
#include "platform/Prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

int MessageBoxTitleRoom(const QWidget &box)
{
    QFont bold = box.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // Multiplying before dividing leaves the rounding to the last step: a title 200 pixels wide
    // with a 16-pixel line height gives 200 * 5 / 4 + 5 * 16 = 250 + 80 = 330.
    return metrics.horizontalAdvance(box.windowTitle()) * 5 / 4 + 5 * metrics.height();
}

namespace {

// A box of the program: its title, and its text shown exactly as given.
// Messages carry outside text (server errors, file names, SQL); with Qt's
// automatic detection a "<" in them could turn the whole text into markup.
int RunBox(QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons,
           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
           QMessageBox::StandardButton escapeButton = QMessageBox::NoButton)
{
    QMessageBox box(icon, ApplicationTitle(), text, buttons, PromptParent());
    box.setTextFormat(Qt::PlainText);
    // A short message makes a narrow box, and the title bar then cuts the
    // title ("Tarn...cle"): room for the title, in a bold face up to a
    // quarter larger, and for the bar's buttons and margins.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        // The spacer sits in a new row under everything and spans all columns, so it widens the
        // box without moving the icon, text or buttons; a layout that is not a grid gets no
        // spacer.
        grid->addItem(new QSpacerItem(MessageBoxTitleRoom(box), 0), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    if (escapeButton != QMessageBox::NoButton)
        box.setEscapeButton(escapeButton);
    return box.exec();
}

class WidgetPrompts : public Prompts
{
public:
    bool Confirm(const QString &text) override
    {
        // Yes is the default button and No the escape button, so Enter answers Yes and the Escape
        // key answers No.
        return RunBox(QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No,
                      QMessageBox::Yes, QMessageBox::No)
            == QMessageBox::Yes;
    }

    void Message(const QString &text) override
    {
        RunBox(QMessageBox::NoIcon, text, QMessageBox::Ok);
    }

    void ErrorBox(const QString &text) override
    {
        RunBox(QMessageBox::Critical, text, QMessageBox::Ok);
    }

    QString OpenFileName(const QString &caption, const QString &dir, const QString &filter) override
    {
        return QFileDialog::getOpenFileName(PromptParent(), caption, dir, filter);
    }

    QString SaveFileName(const QString &caption, const QString &dir, const QString &filter,
                         const QString &defaultSuffix) override
    {
        QFileDialog dialog(PromptParent(), caption, dir, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(defaultSuffix);
        // A rejected dialog and an accepted one with no file selected both give an empty string,
        // which callers read as cancelled.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }

    QString AnyFileName(const QString &caption, const QString &dir, const QString &filter,
                        const QString &defaultSuffix) override
    {
        QFileDialog dialog(PromptParent(), caption, dir, filter);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // AnyFile accepts a name that does not exist yet, and in open mode the dialog asks nothing
        // about overwriting an existing file.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(defaultSuffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }

    bool Password(const QString &text, QString *password) override
    {
        bool ok = false;
        const QString typed = QInputDialog::getText(PromptParent(), ApplicationTitle(), text,
                                                    QLineEdit::Password, QString(), &ok);
        // The caller's string is written only when the dialog was accepted; on cancel it keeps its
        // value.
        if (ok)
            *password = typed;
        return ok;
    }
};

// Not owned by this code; null means the real boxes are used.
Prompts *g_prompts = nullptr;

QString &titleStorage()
{
    static QString title;
    return title;
}

} // namespace

Prompts &CurrentPrompts()
{
    // Made on the first call and kept to the end of the process, whether or not an override is
    // set.
    static WidgetPrompts real;
    return g_prompts ? *g_prompts : real;
}

void SetPrompts(Prompts *prompts) { g_prompts = prompts; }

bool confirm(const QString &text) { return CurrentPrompts().Confirm(text); }
void message(const QString &text) { CurrentPrompts().Message(text); }
void errorBox(const QString &text) { CurrentPrompts().ErrorBox(text); }

QString openFileName(const QString &caption, const QString &dir, const QString &filter)
{
    return CurrentPrompts().OpenFileName(caption, dir, filter);
}

QString saveFileName(const QString &caption, const QString &dir, const QString &filter,
                     const QString &defaultSuffix)
{
    return CurrentPrompts().SaveFileName(caption, dir, filter, defaultSuffix);
}

QString anyFileName(const QString &caption, const QString &dir, const QString &filter,
                    const QString &defaultSuffix)
{
    return CurrentPrompts().AnyFileName(caption, dir, filter, defaultSuffix);
}

QString ApplicationTitle()
{
    const QString &title = titleStorage();
    // An empty stored title, as before SetApplicationTitle is called, falls back to the name set
    // on QCoreApplication.
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

void SetApplicationTitle(const QString &title) { titleStorage() = title; }

// Null when none of the application's windows is active; the boxes then have no parent.
QWidget *PromptParent() { return QApplication::activeWindow(); }

bool askPassword(const QString &text, QString *password)
{
    return CurrentPrompts().Password(text, password);
}
