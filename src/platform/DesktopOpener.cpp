/*
 * Sends every open request through one replaceable function held in a function-local static; while
 * that function is empty, QDesktopServices::openUrl handles the request.
 */
#include "platform/DesktopOpener.h"

#include <QDesktopServices>

namespace {

std::function<bool(const QUrl &)> &openerStorage()
{
    static std::function<bool(const QUrl &)> opener;
    return opener;
}

} // namespace

bool OpenWithDesktop(const QUrl &url)
{
    const auto &opener = openerStorage();
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}

void SetDesktopOpener(std::function<bool(const QUrl &)> opener)
{
    openerStorage() = std::move(opener);
}
