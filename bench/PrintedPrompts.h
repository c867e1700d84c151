/*
 * Implements the program's Prompts interface for benchmarks that drive the real windows, where no
 * one is there to answer. The constructor hands the new object to SetPrompts and the destructor
 * hands nullptr, so the object must live across every window call that can prompt. Copying is
 * deleted because a copy's destructor would also call SetPrompts(nullptr) while the first object
 * is still installed. Each override goes through Print, which bumps count and writes the kind and
 * text to stderr. Questions and passwords answer false, and file choosers return an empty name.
 */
#pragma once

// Prompts for a benchmark that drives the real windows: nobody is there to
// answer, so every prompt is printed and counted, and a question says No.

#include "platform/Prompts.h"

#include <cstdio>

namespace bench {

class PrintedPrompts : public Prompts
{
public:
    PrintedPrompts() { SetPrompts(this); }
    ~PrintedPrompts() override { SetPrompts(nullptr); }
    PrintedPrompts(const PrintedPrompts &) = delete;
    PrintedPrompts &operator=(const PrintedPrompts &) = delete;

    // Lets a benchmark require that nothing prompted: the cancel benchmark's verdict needs it to
    // be 0.
    int count = 0;

    bool Confirm(const QString &text) override
    {
        Print("question", text);
        return false;
    }
    void Message(const QString &text) override { Print("message", text); }
    void ErrorBox(const QString &text) override { Print("error", text); }
    QString OpenFileName(const QString &caption, const QString &, const QString &) override
    {
        Print("file chooser", caption);
        return QString();
    }
    QString SaveFileName(const QString &caption, const QString &, const QString &, const QString &) override
    {
        Print("file chooser", caption);
        return QString();
    }
    QString AnyFileName(const QString &caption, const QString &, const QString &, const QString &) override
    {
        Print("file chooser", caption);
        return QString();
    }
    bool Password(const QString &text, QString *) override
    {
        Print("password", text);
        return false;
    }

private:
    void Print(const char *kind, const QString &text)
    {
        ++count;
        std::fprintf(stderr, "%s: %s\n", kind, qPrintable(text));
    }
};

} // namespace bench
