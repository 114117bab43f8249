#pragma once
// libcurl, loaded on the first request instead of at every start: with the two dozen libraries it
// needs, loading it costs more than anything else a command-line tool loads, and most runs never go
// to the network. Its types and constants come from its header as usual.
#include <curl/curl.h>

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
