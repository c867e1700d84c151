#include "platform/Prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

class WidgetPrompts : public Prompts
{
public:
    bool Confirm(const QString &text) override
    {
        QMessageBox box(QMessageBox::Warning, ApplicationTitle(), text,
                        QMessageBox::Yes | QMessageBox::No, PromptParent());
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }

    void Message(const QString &text) override
    {
        QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok,
                        PromptParent());
        box.exec();
    }

    void ErrorBox(const QString &text) override
    {
        QMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok,
                        PromptParent());
        box.exec();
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
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }
};

Prompts *g_prompts = nullptr;

QString &titleStorage()
{
    static QString title;
    return title;
}

} // namespace

Prompts &CurrentPrompts()
{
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

QString ApplicationTitle()
{
    const QString &title = titleStorage();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

void SetApplicationTitle(const QString &title) { titleStorage() = title; }

QWidget *PromptParent() { return QApplication::activeWindow(); }
