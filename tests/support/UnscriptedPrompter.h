#pragma once
// The prompter every test runs under unless it installs its own: any box, input or file dialog that a test
// did not script fails the running test at once, naming its caption and text, and is answered as cancelled,
// so that no test ever waits for a person.
#include "platform/Prompter.h"

namespace testsupport {

class UnscriptedPrompter : public Prompter {
public:
    int messageBox(const QString& text, const QString& caption, int flags) override;
    std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                    const QString& defaultValue) override;
    std::optional<FindQuery> findDialog(const QString& caption, const FindQuery& initial,
                                        bool offerMatchCase) override;
    QString openFile(const QString& caption, const std::vector<FileFilter>& filters,
                     const QString& initialDir, int filterIndex = 0, const QString& initialName = {}) override;
    QString saveFile(const QString& caption, const std::vector<FileFilter>& filters,
                     const QString& initialDir, const QString& defaultName,
                     const QString& defaultSuffix = QString()) override;
    QString chooseFolder(const QString& caption, const QString& initialDir) override;
    std::optional<QString> secretInputBox(const QString& caption, const QString& prompt) override;
};

} // namespace testsupport
