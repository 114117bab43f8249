// Files named for a file system that ignores letter case, found on one that does not.
#include "lib/foundation/FolderNames.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(FolderNames, FilesAreFoundWhateverTheirLetterCaseAnExactNameFirst)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* file : {"Schemat.xsd", "TEST-1.DIGX", "test-1.DIGX", "DigX/Form.digx", "digx/other.digx", "a/B/c.xsd"}) {
        const QString path = dir.filePath(QString::fromLatin1(file));
        QDir().mkpath(QFileInfo(path).path());
        testsupport::writeFile(path, file);
    }
    QDir(dir.path()).mkpath(QStringLiteral("folder.xsd"));
    const struct {
        const char* name;
        const char* found;   // nullptr: none
    } cases[] = {
        {"schemat.xsd", "Schemat.xsd"},
        {"SCHEMAT.XSD", "Schemat.xsd"},
        {"TEST-1.DIGX", "TEST-1.DIGX"},        // the exact name wins over a name differing in case
        {"test-1.DIGX", "test-1.DIGX"},
        {"Test-1.digx", "TEST-1.DIGX"},        // otherwise the first in name order
        {"DigX/other.digx", "digx/other.digx"},   // a folder differing in case that holds it
        {"digx/FORM.DIGX", "DigX/Form.digx"},  // every part of the path
        {"DIGX\\Other.DIGX", "digx/other.digx"},
        {"A/b/C.XSD", "a/B/c.xsd"},
        {"folder.xsd", nullptr},               // a folder is no file
        {"..", nullptr},
        {"brak.xsd", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString found = folder_names::findFileIgnoringCase(QString::fromLatin1(c.name), dir.path());
        EXPECT_EQ(found, c.found ? dir.filePath(QString::fromLatin1(c.found)) : QString());
    }
    // A path of its own is taken as it stands, whatever the base folder.
    EXPECT_EQ(folder_names::findFileIgnoringCase(dir.filePath(QStringLiteral("SCHEMAT.xsd")), QStringLiteral("/nowhere")),
              dir.filePath(QStringLiteral("Schemat.xsd")));
}

} // namespace
