#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>

// An error of the program itself (not of the access layer), with a text meant
// for the user.
class EAppError : public std::runtime_error
{
public:
    explicit EAppError(const QString &message);
    // what() is the message in UTF-8.
    const QString &Message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The text of an error as the user should read it: what() read as UTF-8,
// which for the access layer's errors is the server's whole message.
QString ErrorMessage(const std::exception &error);

// The rule of the general error box: a full stop is appended when the last
// character's code is above that of the full stop (so "...failed" gets one and
// "...failed." or "...(x)" do not). Empty text stays empty.
QString WithFullStop(const QString &message);

// Shows the general error box for an error: ErrorBox(WithFullStop(text)).
void ShowError(const std::exception &error);
void ShowErrorText(const QString &message);

// Runs a slot's body. An exception that escapes it is shown in the general
// error box and goes no further (no exception crosses the Qt event loop);
// the body stops at the failing step. Returns true when the body finished.
bool Guarded(const std::function<void()> &body) noexcept;
