/*
 * Puts the text that RunHandled takes from a caught exception into an error box.
 */
#include "app/startup/ShowException.h"

#include "lib/foundation/UCorvo2LIBUtils.h"
#include "platform/Prompter.h"

#include <QCoreApplication>

void ShowException(const QString& text)
{
    UCorvo2LIBUtils::AppMessageBox(text, QCoreApplication::applicationName(), mb::OK | mb::ICONERROR);
}
