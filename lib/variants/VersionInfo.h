#pragma once
// A file's version information: the version block that the build puts into the program, the engine
// library and the tax-office library (lib/variants/VersionBlock.h). Read from the file's section
// headers; the file is never loaded. A file without a block gives an object that is not Valid, whose
// texts are "", numbers 0 and language and code page the unknown members. Nothing raises.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

enum TVersionLanguage {
    vlArabic, vlBulgarian, vlCatalan, vlTraditionalChinese, vlCzech, vlDanish, vlGerman, vlGreek,
    vlUSEnglish, vlCastilianSpanish, vlFinnish, vlFrench, vlHebrew, vlHungarian, vlIcelandic, vlItalian,
    vlJapanese, vlKorean, vlDutch, vlNorwegianBokmel, vlPolish, vlBrazilianPortuguese, vlRhaetoRomanic,
    vlRomanian, vlRussian, vlCroatoSerbian, vlSlovak, vlAlbanian, vlSwedish, vlThai, vlTurkish, vlUrdu,
    vlBahasa, vlSimplifiedChinese, vlSwissGerman, vlUKEnglish, vlMexicanSpanish, vlBelgianFrench,
    vlSwissItalian, vlBelgianDutch, vlNorwegianNynorsk, vlPortuguese, vlSerboCroatian, vlCanadianFrench,
    vlSwissFrench, vlUnknown
};

enum TVersionCharSet {
    vcsASCII, vcsJapan, vcsKorea, vcsTaiwan, vcsUnicode, vcsEasternEuropean, vcsCyrillic, vcsMultilingual,
    vcsGreek, vcsTurkish, vcsHebrew, vcsArabic, vcsUnknown
};

// Windows language identifier and code page of a member; 0 for the unknown ones.
int VersionLanguageId(TVersionLanguage language);
int VersionCharSetId(TVersionCharSet charSet);

// Most significant 32 bits: major, minor; least significant: release, build.
using TLongVersion = std::uint64_t;
// "%d.%d.%d.%d", most significant first.
QString LongVersionToString(TLongVersion version);

struct TVSFixedFileInfo {
    std::uint32_t dwSignature = 0, dwStrucVersion = 0, dwFileVersionMS = 0, dwFileVersionLS = 0,
                  dwProductVersionMS = 0, dwProductVersionLS = 0, dwFileFlagsMask = 0, dwFileFlags = 0,
                  dwFileOS = 0, dwFileType = 0, dwFileSubtype = 0, dwFileDateMS = 0, dwFileDateLS = 0;
};

struct TVersionTranslation {
    std::uint16_t language = 0;
    std::uint16_t codePage = 0;
};

class IVersionInfo {
public:
    virtual ~IVersionInfo() = default;
    virtual QString GetFileName() const = 0;
    // Frees the old block and reads the new file's.
    virtual void SetFileName(const QString& fileName) = 0;
    virtual std::optional<TVersionTranslation> Translation() const = 0;
    virtual std::optional<TVSFixedFileInfo> FixedFileInfo() const = 0;
    virtual TLongVersion FileLongVersion() const = 0;
    virtual TLongVersion ProductLongVersion() const = 0;
    // Language then code page as eight upper-case hexadecimal digits ("041504E2"); "" without a pair.
    virtual QString TranslationString() const = 0;
    virtual QString Comments() const = 0;
    virtual QString CompanyName() const = 0;
    virtual QString FileDescription() const = 0;
    // The text "FileVersion"; when empty in a valid block, the fixed file version.
    virtual QString FileVersion() const = 0;
    virtual std::uint32_t VersionNum() const = 0;
    virtual QString InternalName() const = 0;
    virtual QString LegalCopyright() const = 0;
    virtual QString LegalTrademarks() const = 0;
    virtual QString OriginalFilename() const = 0;
    // The text "ProductVersion"; when empty in a valid block, the fixed product version.
    virtual QString ProductVersion() const = 0;
    virtual QString ProductName() const = 0;
    virtual QString SpecialBuild() const = 0;
    virtual QString PrivateBuild() const = 0;
    virtual TVersionLanguage VersionLanguage() const = 0;
    virtual TVersionCharSet VersionCharSet() const = 0;
    // The file's last change as a date serial (days from 1899-12-30); 0 when the file does not exist.
    virtual double VerFileDate() const = 0;
    virtual bool Valid() const = 0;
    // A string value by its full name "\StringFileInfo\<translation>\<name>"; "" when absent.
    virtual QString StringValue(const QString& name) const = 0;
};

class TVersionInfo : public IVersionInfo {
public:
    explicit TVersionInfo(const QString& fileName);

    QString GetFileName() const override { return FFileName; }
    void SetFileName(const QString& fileName) override;
    std::optional<TVersionTranslation> Translation() const override;
    std::optional<TVSFixedFileInfo> FixedFileInfo() const override;
    TLongVersion FileLongVersion() const override;
    TLongVersion ProductLongVersion() const override;
    QString TranslationString() const override;
    QString Comments() const override { return named("Comments"); }
    QString CompanyName() const override { return named("CompanyName"); }
    QString FileDescription() const override { return named("FileDescription"); }
    QString FileVersion() const override;
    std::uint32_t VersionNum() const override;
    QString InternalName() const override { return named("InternalName"); }
    QString LegalCopyright() const override { return named("LegalCopyright"); }
    QString LegalTrademarks() const override { return named("LegalTrademarks"); }
    QString OriginalFilename() const override { return named("OriginalFilename"); }
    QString ProductVersion() const override;
    QString ProductName() const override { return named("ProductName"); }
    QString SpecialBuild() const override { return named("SpecialBuild"); }
    QString PrivateBuild() const override { return named("PrivateBuild"); }
    TVersionLanguage VersionLanguage() const override;
    TVersionCharSet VersionCharSet() const override;
    double VerFileDate() const override;
    bool Valid() const override { return FValid; }
    QString StringValue(const QString& name) const override;

private:
    void readBlock();
    QString named(const char* name) const;

    QString FFileName;
    bool FValid = false;
    qint64 FSize = 0;
    QByteArray FBuffer;
};

// Version information of a file; an empty name means the program's own file (the library's when this
// code runs inside one, else the executable).
std::shared_ptr<IVersionInfo> VerInfo(const QString& fileName = {});
