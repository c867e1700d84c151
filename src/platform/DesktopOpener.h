#pragma once

#include <QUrl>

#include <functional>

// Hands a file or address to the desktop, which opens it with the application
// it associates with the type (the shell's "open"). Goes through one opener
// so that tests can see what would be opened without launching anything.
// True when the desktop took the request.
bool OpenWithDesktop(const QUrl &url);

// Replaces the opener (tests); an empty function goes back to the desktop.
void SetDesktopOpener(std::function<bool(const QUrl &)> opener);
