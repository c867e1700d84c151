#include "platform/ErrorGuard.h"

#include "platform/Prompts.h"

EAppError::EAppError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

QString ErrorMessage(const std::exception &error)
{
    // Every error type of the program (the access layer's included) gives its
    // whole text as UTF-8 through what().
    if (const auto *app = dynamic_cast<const EAppError *>(&error))
        return app->Message();
    return QString::fromUtf8(error.what());
}

QString WithFullStop(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorText(const QString &message) { errorBox(WithFullStop(message)); }

void ShowError(const std::exception &error) { ShowErrorText(ErrorMessage(error)); }

bool Guarded(const std::function<void()> &body) noexcept
{
    // Showing the box may itself fail (out of memory); nothing may escape.
    try {
        try {
            body();
            return true;
        } catch (const std::exception &error) {
            ShowError(error);
        } catch (...) {
            ShowErrorText(QStringLiteral("Unexpected error of unknown kind"));
        }
    } catch (...) {
    }
    return false;
}
