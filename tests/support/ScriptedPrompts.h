#pragma once

#include "platform/Prompts.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Answers the program's prompts from a script and records every prompt, for
// GUI tests. Install it for the life of a test:
//
//     ScriptedPrompts prompts;          // installs itself
//     prompts.confirmAnswers = {true};  // the next Confirm says Yes
//     ...
//     QCOMPARE(prompts.errors, QStringList{"ORA-12154: ..."});
//
// A Confirm with no scripted answer left says No; a file chooser with no
// scripted answer left gives an empty name (cancel).
class ScriptedPrompts : public Prompts
{
public:
    ScriptedPrompts() { SetPrompts(this); }
    ~ScriptedPrompts() override { SetPrompts(nullptr); }
    ScriptedPrompts(const ScriptedPrompts &) = delete;
    ScriptedPrompts &operator=(const ScriptedPrompts &) = delete;

    QList<bool> confirmAnswers;
    QStringList fileAnswers;
    QStringList passwordAnswers; // none left: the user cancels

    QStringList confirms;
    QStringList messages;
    QStringList errors;
    QStringList fileCaptions;
    QStringList fileDirs;
    QStringList fileFilters;
    QStringList passwordPrompts;

    bool Confirm(const QString &text) override
    {
        confirms << text;
        return confirmAnswers.isEmpty() ? false : confirmAnswers.takeFirst();
    }
    void Message(const QString &text) override { messages << text; }
    void ErrorBox(const QString &text) override { errors << text; }
    QString OpenFileName(const QString &caption, const QString &dir, const QString &filter) override
    {
        return fileAnswer(caption, dir, filter);
    }
    QString SaveFileName(const QString &caption, const QString &dir, const QString &filter,
                         const QString &) override
    {
        return fileAnswer(caption, dir, filter);
    }
    QString AnyFileName(const QString &caption, const QString &dir, const QString &filter,
                        const QString &) override
    {
        return fileAnswer(caption, dir, filter);
    }

private:
    QString fileAnswer(const QString &caption, const QString &dir, const QString &filter)
    {
        fileCaptions << caption;
        fileDirs << dir;
        fileFilters << filter;
        return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
    }
    bool Password(const QString &text, QString *password) override
    {
        passwordPrompts << text;
        if (passwordAnswers.isEmpty())
            return false;
        *password = passwordAnswers.takeFirst();
        return true;
    }
};
