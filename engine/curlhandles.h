/*
 * Gives each libcurl handle type a deleter that calls its matching cleanup function, plus a
 * std::unique_ptr alias, so resetting or destroying the owner releases the handle.
 */
#pragma once

#include <curl/curl.h>

#include <memory>

// Owning pointers for libcurl's C handles, so each is freed exactly once on every path.

struct CurlEasyDeleter
{
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct CurlMultiDeleter
{
    void operator()(CURLM *h) const { curl_multi_cleanup(h); }
};
struct CurlShareDeleter
{
    void operator()(CURLSH *h) const { curl_share_cleanup(h); }
};
struct CurlSlistDeleter
{
    // Frees every node from this head onward, so one pointer owns a whole header chain.
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
struct CurlUrlDeleter
{
    void operator()(CURLU *h) const { curl_url_cleanup(h); }
};

using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMultiPtr = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlSharePtr = std::unique_ptr<CURLSH, CurlShareDeleter>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;
