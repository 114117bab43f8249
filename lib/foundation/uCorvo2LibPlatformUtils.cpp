/*
 * Shows the text in a message box with an error icon.
 */
#include "lib/foundation/uCorvo2LibPlatformUtils.h"

#include "platform/Prompter.h"

void ErrorMessage(const QString& text, const QString& /*caption*/)
{
    Prompter::instance().messageBox(text, QStringLiteral("Uwaga!"), mb::OK | mb::ICONERROR);
}
