#pragma once
// libcurl and OpenSSL, loaded on first use instead of at every start: with the libraries they need,
// loading and relocating them cost a command-line tool's start more than anything else it loads, and
// most runs never go to the network or touch a stored password. Each is loaded by the full name of its
// shared object in the system's library folder (found when the program was built); their types and
// constants come from their headers as usual.
#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

// The libcurl functions the HTTPS client calls, bound once per process (libcurl's global set-up done).
class CurlLibrary {
public:
    // Loads libcurl on the first call; throws AppError when it cannot be loaded or lacks a function.
    static const CurlLibrary& get();

    CURL* (*easy_init)() = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    void (*easy_reset)(CURL*) = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;

private:
    CurlLibrary();
};

// The OpenSSL functions of the server certificate check and of the protection of stored passwords;
// each becomes a member with the name and type of its function.
#define DRAVIX_OPENSSL_FUNCTIONS(F)                                                                        \
    F(CRYPTO_get_ex_new_index) F(RAND_bytes)                                                               \
    F(EVP_aes_256_gcm) F(EVP_CIPHER_CTX_new) F(EVP_CIPHER_CTX_free) F(EVP_CIPHER_CTX_ctrl)                 \
    F(EVP_EncryptInit_ex) F(EVP_EncryptUpdate) F(EVP_EncryptFinal_ex)                                      \
    F(EVP_DecryptInit_ex) F(EVP_DecryptUpdate) F(EVP_DecryptFinal_ex)                                      \
    F(SSL_CTX_set_verify) F(SSL_CTX_set_cert_store) F(SSL_CTX_set_cert_verify_callback) F(SSL_CTX_set_cert_cb) \
    F(SSL_CTX_set_msg_callback) F(SSL_CTX_ctrl)                                                            \
    F(X509_STORE_new) F(X509_STORE_free) F(X509_STORE_up_ref) F(X509_STORE_set_default_paths)              \
    F(X509_STORE_load_file) F(X509_verify_cert)                                                            \
    F(X509_STORE_CTX_get0_param) F(X509_STORE_CTX_get_error) F(X509_STORE_CTX_set_error)                   \
    F(X509_STORE_CTX_get_ex_data) F(X509_STORE_CTX_set_ex_data) F(X509_STORE_CTX_set_verify_cb)            \
    F(X509_VERIFY_PARAM_set_hostflags) F(X509_VERIFY_PARAM_set1_host) F(X509_VERIFY_PARAM_set1_ip_asc)

class OpenSslLibrary {
public:
    // Loads libssl (and with it libcrypto) on the first call; throws AppError when it cannot be loaded or
    // lacks a function.
    static const OpenSslLibrary& get();

#define DRAVIX_OPENSSL_MEMBER(name) decltype(&::name) name = nullptr;
    DRAVIX_OPENSSL_FUNCTIONS(DRAVIX_OPENSSL_MEMBER)
#undef DRAVIX_OPENSSL_MEMBER

private:
    OpenSslLibrary();
};
