/*
 * Encrypts and authenticates byte strings under a per-user key that is read from disk on each
 * call, not cached. protect() gets the key through userKey(), which creates the file if it cannot
 * be read, and returns marker, nonce, ciphertext and tag joined in that order. unprotect() cuts
 * the same layout apart but only reads the key, so it never creates one. Both take gMutex around
 * key access; protect() reports failure by throwing AppError, unprotect() by returning nullopt.
 */
#include "lib/http/UserDataProtection.h"

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "lib/http/LazyLibraries.h"
#include "platform/Error.h"
#include "platform/Folders.h"

namespace UserDataProtection {

namespace {

constexpr char kMagic[] = "DRVXP1";
// The marker length leaves out the terminating NUL of kMagic. These lengths fix the stored layout,
// so changing one makes values already saved unreadable.
constexpr int kMagicLen = 6, kKeyLen = 32, kNonceLen = 12, kTagLen = 16;

std::mutex gMutex;

const OpenSslLibrary& openssl() { return OpenSslLibrary::get(); }

bool readKey(const QByteArray& path, QByteArray& key)
{
    // O_NOFOLLOW makes the open fail when the key path itself is a symbolic link.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    QByteArray buf(kKeyLen, '\0');
    // Owner and mode are checked on the open descriptor, so they describe the very file that is
    // read. Any group or other permission bit rejects the key: 0600 & 077 is 0, but 0640 & 077 is
    // 040. A short read is also a failure.
    const bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
                    ::read(fd, buf.data(), kKeyLen) == kKeyLen;
    ::close(fd);
    if (ok) key = buf;
    return ok;
}

QByteArray userKey()
{
    const QByteArray path = QFile::encodeName(keyFile());
    QByteArray key;
    if (readKey(path, key)) return key;
    // Made once: written to a private temporary name, then linked into place, so that two programs
    // starting at once agree on one key.
    QByteArray fresh(kKeyLen, '\0');
    if (openssl().RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), kKeyLen) != 1)
        throw AppError(QStringLiteral("Nie można utworzyć klucza ochrony danych użytkownika."));
    const QByteArray tmp = path + ".tmp" + QByteArray::number(::getpid());
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw AppError(QStringLiteral("Nie można zapisać klucza ochrony danych: %1").arg(keyFile()));
    // The key is flushed before it is linked, so the final name is not given to a partly written
    // key.
    const bool written = ::write(fd, fresh.constData(), kKeyLen) == kKeyLen && ::fsync(fd) == 0;
    ::close(fd);
    // link() fails if the name already exists, where a rename would replace it and make data
    // protected under the earlier key unreadable.
    const bool linked = written && ::link(tmp.constData(), path.constData()) == 0;
    ::unlink(tmp.constData());
    if (linked) return fresh;
    // Reached when the link was not made, for instance because another process got there first;
    // its key is then used. An existing file that readKey() rejects ends in the exception and is
    // left in place.
    if (readKey(path, key)) return key;
    throw AppError(QStringLiteral("Nie można odczytać klucza ochrony danych: %1").arg(keyFile()));
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

} // namespace

QString keyFile() { return Folders::userConfigDir() + QStringLiteral("/user.key"); }

QByteArray protect(const QByteArray& plain)
{
    // The temporary key name differs by process ID only, so threads of one process must not run
    // userKey() at the same time.
    std::lock_guard lock(gMutex);
    const QByteArray key = userKey();
    QByteArray nonce(kNonceLen, '\0');
    // A nonce used twice under one key gives the secrets away: no nonce, no protection.
    if (openssl().RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceLen) != 1)
        throw AppError(QStringLiteral("Błąd szyfrowania danych użytkownika."));
    CipherCtx ctx(openssl().EVP_CIPHER_CTX_new(), openssl().EVP_CIPHER_CTX_free);
    QByteArray out(plain.size() + 16, '\0');
    int len = 0, total = 0;
    QByteArray tag(kTagLen, '\0');
    // The update with a null output pointer feeds the marker in as authenticated but unencrypted
    // data; unprotect() must supply the same bytes or the tag will not match.
    if (!openssl().EVP_EncryptInit_ex(ctx.get(), openssl().EVP_aes_256_gcm(), nullptr,
                            reinterpret_cast<const unsigned char*>(key.constData()),
                            reinterpret_cast<const unsigned char*>(nonce.constData())) ||
        !openssl().EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic), kMagicLen) ||
        !openssl().EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                           reinterpret_cast<const unsigned char*>(plain.constData()), static_cast<int>(plain.size())))
        throw AppError(QStringLiteral("Błąd szyfrowania danych użytkownika."));
    total = len;
    // The tag can be fetched only after the final step has completed.
    if (!openssl().EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + total, &len) ||
        !openssl().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen, tag.data()))
        throw AppError(QStringLiteral("Błąd szyfrowania danych użytkownika."));
    total += len;
    out.resize(total);
    return QByteArray(kMagic, kMagicLen) + nonce + out + tag;
}

bool isProtected(const QByteArray& data) { return data.startsWith(QByteArray(kMagic, kMagicLen)); }

std::optional<QByteArray> unprotect(const QByteArray& data)
{
    // The shortest valid value is 6 + 12 + 16 = 34 bytes, which is an empty plaintext. This check
    // also keeps the body length below from going negative: 39 bytes give a body of 5.
    if (data.size() < kMagicLen + kNonceLen + kTagLen || !isProtected(data)) return std::nullopt;
    QByteArray key;
    {
        std::lock_guard lock(gMutex);
        if (!readKey(QFile::encodeName(keyFile()), key)) return std::nullopt;
    }
    const QByteArray nonce = data.mid(kMagicLen, kNonceLen);
    const QByteArray body = data.mid(kMagicLen + kNonceLen, data.size() - kMagicLen - kNonceLen - kTagLen);
    QByteArray tag = data.right(kTagLen);
    CipherCtx ctx(openssl().EVP_CIPHER_CTX_new(), openssl().EVP_CIPHER_CTX_free);
    QByteArray out(body.size() + 16, '\0');
    int len = 0, total = 0;
    if (!openssl().EVP_DecryptInit_ex(ctx.get(), openssl().EVP_aes_256_gcm(), nullptr,
                            reinterpret_cast<const unsigned char*>(key.constData()),
                            reinterpret_cast<const unsigned char*>(nonce.constData())) ||
        !openssl().EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic), kMagicLen) ||
        !openssl().EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                           reinterpret_cast<const unsigned char*>(body.constData()), static_cast<int>(body.size())))
        return std::nullopt;
    total = len;
    // The expected tag must be set before the final step, which compares it. Until that succeeds,
    // the bytes in out are unverified and must not be returned.
    if (!openssl().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) ||
        openssl().EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + total, &len) <= 0)
        return std::nullopt;
    total += len;
    out.resize(total);
    return out;
}

} // namespace UserDataProtection
