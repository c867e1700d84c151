#pragma once

#include <QString>

class QWidget;

// Every message box, confirmation and file chooser of the program goes
// through here, so that tests can answer them from a script instead of a
// person. The default implementation shows the real boxes; all of them carry
// the application title (ApplicationTitle()) as their window title.
class Prompts
{
public:
    virtual ~Prompts() = default;

    // A warning box with the buttons Yes and No; true only for Yes (No, the
    // cancel key and closing the box all give false).
    virtual bool Confirm(const QString &text) = 0;
    // A plain message box without an icon and with one OK button.
    virtual void Message(const QString &text) = 0;
    // The application's general error box: stop sign, one OK button. The text
    // is shown as given (ErrorGuard adds the full stop).
    virtual void ErrorBox(const QString &text) = 0;
    // File choosers; an empty result means the user cancelled. filter uses
    // Qt's form ("SQL (*.sql)"); defaultSuffix is added to a typed name
    // without one.
    virtual QString OpenFileName(const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString SaveFileName(const QString &caption, const QString &dir,
                                 const QString &filter, const QString &defaultSuffix) = 0;
    // A chooser that takes an existing file or a new name typed in, and asks
    // nothing about either (for a file the program will create or append to
    // later, such as a log).
    virtual QString AnyFileName(const QString &caption, const QString &dir,
                                const QString &filter, const QString &defaultSuffix) = 0;
    // Asks for a password, the text saying what it is for; false when the
    // user cancelled. The typed text is never shown.
    virtual bool Password(const QString &text, QString *password) = 0;
};

// The prompts in use. Until SetPrompts is called these are the real boxes.
Prompts &CurrentPrompts();
// Replaces the prompts (tests); nullptr goes back to the real boxes. The
// caller keeps ownership and must reset before the object dies.
void SetPrompts(Prompts *prompts);

// Shortcuts for CurrentPrompts().
bool confirm(const QString &text);
void message(const QString &text);
void errorBox(const QString &text);
QString openFileName(const QString &caption, const QString &dir, const QString &filter);
QString saveFileName(const QString &caption, const QString &dir, const QString &filter,
                     const QString &defaultSuffix);
QString anyFileName(const QString &caption, const QString &dir, const QString &filter,
                    const QString &defaultSuffix);
bool askPassword(const QString &text, QString *password);

// The application title: the title of every box above ("Tarnwick for Oracle"
// once the main window has started).
QString ApplicationTitle();
void SetApplicationTitle(const QString &title);

// The least width of a message box whose title bar shows its whole title:
// the title in a bold face a quarter larger, and five line heights for the
// bar's buttons and margins.
int MessageBoxTitleRoom(const QWidget &box);

// The window the boxes are centred on: the active window, else none.
QWidget *PromptParent();
