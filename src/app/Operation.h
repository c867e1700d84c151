#pragma once

// One user step that works on the database (a mining run, a requery, a
// script run, a connect, the first queries of a window): while it lives the
// wait window is up, the session's calls form one cancellable step, and the
// interface holds two rules (docs/calls.md):
//
//   - No user input reaches anything but the wait window. Events go on
//     (drawing, timers, the calls' own hand-back), user input to any other
//     window is dropped, and a close of any window is held back and done
//     once the outermost operation has ended.
//   - Nothing a call uses is freed before it returns. Closes wait for the
//     operation's end; Disconnect and Delete ask the operation first
//     (Involves) and refuse, saying so.
//
// Operations nest by counting: an inner one (the first read of the mined
// changes inside "Explore") shares the outer one's window and step, so a
// "Cancel" clicked in one stays cancelled for the rest of the user's step.
// Only the outermost one shows and frees the window.

#include <QString>

class OraSession;

class TOperation
{
public:
    // How soon the window shows: at once, or only once the step has taken
    // longer than a glance (a grid's next rows, most of which come at once).
    enum class Window { Now, Later };

    explicit TOperation(OraSession *session = nullptr, Window window = Window::Now);
    ~TOperation();
    TOperation(const TOperation &) = delete;
    TOperation &operator=(const TOperation &) = delete;

    // An operation is running.
    static bool Running();
    // A running operation works on this session.
    static bool Involves(const OraSession *session);
    // The one place outside a call's own wait where a step lets events be
    // handled (under the rules above); does nothing outside an operation.
    static void HandleEvents();
    // Windows whose close was held back and is still to come.
    static int DeferredCloses();

private:
    static void End();
};
