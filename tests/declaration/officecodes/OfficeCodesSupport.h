#pragma once
// Shared by the office-code tests: a directory-library binding over chosen folders in place of the
// process-wide one, a prompter that records the thread it is asked on, and folders holding a copy of
// a library.
#include "declaration/officecodes/UrvenaLoad.h"
#include "platform/Prompter.h"
#include "support/ScopedState.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace officetest {

// Puts a binding over the given folders in place of the process-wide one for the scope.
class GlobalRecGuard {
public:
    explicit GlobalRecGuard(const QStringList& folders)
        : FOld(UrvenaLoad::ReplaceGlobalRec(std::make_unique<UrvenaLoad::TGlobalRec>(folders))) {}
    ~GlobalRecGuard() { UrvenaLoad::ReplaceGlobalRec(std::move(FOld)); }

private:
    std::unique_ptr<UrvenaLoad::TGlobalRec> FOld;
};

// Records every message box (and the thread it was shown on) and answers OK.
class RecordingPrompter : public ScriptedPrompter {
public:
    int messageBox(const QString& text, const QString& caption, int flags) override
    {
        threads.push_back(QThread::currentThread());
        return ScriptedPrompter::messageBox(text, caption, flags);
    }
    std::vector<QThread*> threads;
};

class PrompterGuard {
public:
    std::shared_ptr<RecordingPrompter> prompter = std::make_shared<RecordingPrompter>();
    testsupport::ScopedPrompter installed{prompter};
};

// A folder holding the library file under the directory library's name.
inline QString folderWithLibrary(QTemporaryDir& dir, const QString& library)
{
    const QString target = QDir(dir.path()).filePath(QStringLiteral("Urvena.D32"));
    QFile::remove(target);
    EXPECT_TRUE(QFile::copy(library, target)) << library.toStdString();
    return dir.path();
}

inline QString programFile()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

} // namespace officetest
