/*
 * Answers dialog requests without showing anything: an override hands its texts to fail(), which
 * records a failure in the running test, and then returns the value that means cancelled. That
 * value is IDCANCEL for a message box, nullopt for typed input and searches, and an empty string
 * for files and folders. No state is kept between calls.
 */
#include "support/UnscriptedPrompter.h"

#include <gtest/gtest.h>

namespace testsupport {

namespace {
void fail(const char* kind, const QString& caption, const QString& text)
{
    // ADD_FAILURE is not fatal, so control returns to the caller and the code under test goes on
    // along its cancel path.
    ADD_FAILURE() << "unscripted " << kind << " shown: caption \"" << caption.toStdString() << "\", text \""
                  << text.toStdString() << "\"";
}
} // namespace

int UnscriptedPrompter::messageBox(const QString& text, const QString& caption, int)
{
    fail("message box", caption, text);
    return mb::IDCANCEL;
}

std::optional<QString> UnscriptedPrompter::inputBox(const QString& caption, const QString& prompt, const QString&)
{
    fail("input box", caption, prompt);
    return std::nullopt;
}

std::optional<QString> UnscriptedPrompter::secretInputBox(const QString& caption, const QString& prompt)
{
    fail("secret input box", caption, prompt);
    return std::nullopt;
}

std::optional<FindQuery> UnscriptedPrompter::findDialog(const QString& caption, const FindQuery& initial, bool)
{
    // This dialog has no prompt; the initial search text identifies it.
    fail("find dialog", caption, initial.text);
    return std::nullopt;
}

QString UnscriptedPrompter::openFile(const QString& caption, const std::vector<FileFilter>&, const QString& initialDir,
                                     int, const QString& initialName)
{
    fail("open-file dialog", caption, initialDir + initialName);
    return {};
}

QString UnscriptedPrompter::saveFile(const QString& caption, const std::vector<FileFilter>&, const QString& initialDir,
                                     const QString& defaultName, const QString&)
{
    fail("save-file dialog", caption, initialDir + defaultName);
    return {};
}

QString UnscriptedPrompter::chooseFolder(const QString& caption, const QString& initialDir)
{
    fail("folder dialog", caption, initialDir);
    return {};
}

} // namespace testsupport
