// libcurl, loaded the first time a download needs it. Linked outright, it and the TLS, LDAP and
// SSH libraries it brings cost every start of the app some 10 ms before main(), for a library only
// downloads use. These definitions stand in for the functions the engine calls (this file is
// part of the app's executable only) and forward to the real ones.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

namespace {

struct Curl {
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    void (*free)(void*) = nullptr;
    CURLU* (*url)() = nullptr;
    void (*urlCleanup)(CURLU*) = nullptr;
    CURLUcode (*urlGet)(CURLU*, CURLUPart, char**, unsigned int) = nullptr;
    CURLUcode (*urlSet)(CURLU*, CURLUPart, const char*, unsigned int) = nullptr;
    CURLM* (*multiInit)() = nullptr;
    CURLMcode (*multiCleanup)(CURLM*) = nullptr;
    CURLMcode (*multiAdd)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multiRemove)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multiPerform)(CURLM*, int*) = nullptr;
    CURLMcode (*multiPoll)(CURLM*, curl_waitfd*, unsigned int, int, int*) = nullptr;
    CURLMsg* (*multiInfoRead)(CURLM*, int*) = nullptr;
    bool loaded = false;
};

template <typename F>
bool bind(void* library, const char* name, F& to) {
    to = reinterpret_cast<F>(dlsym(library, name));
    return to != nullptr;
}

// Loaded once, on the first call from any thread (a download on the task pool).
const Curl& curl() {
    static const Curl loaded = [] {
        Curl c;
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "Downloads are not available: %s\n", dlerror());
            return c;
        }
        c.loaded = bind(library, "curl_global_init", c.globalInit) &&
                   bind(library, "curl_easy_init", c.easyInit) &&
                   bind(library, "curl_easy_setopt", c.easySetopt) &&
                   bind(library, "curl_easy_perform", c.easyPerform) &&
                   bind(library, "curl_easy_getinfo", c.easyGetinfo) &&
                   bind(library, "curl_easy_cleanup", c.easyCleanup) && bind(library, "curl_free", c.free) &&
                   bind(library, "curl_url", c.url) && bind(library, "curl_url_cleanup", c.urlCleanup) &&
                   bind(library, "curl_url_get", c.urlGet) && bind(library, "curl_url_set", c.urlSet) &&
                   bind(library, "curl_multi_init", c.multiInit) &&
                   bind(library, "curl_multi_cleanup", c.multiCleanup) &&
                   bind(library, "curl_multi_add_handle", c.multiAdd) &&
                   bind(library, "curl_multi_remove_handle", c.multiRemove) &&
                   bind(library, "curl_multi_perform", c.multiPerform) &&
                   bind(library, "curl_multi_poll", c.multiPoll) &&
                   bind(library, "curl_multi_info_read", c.multiInfoRead);
        if (!c.loaded)
            std::fprintf(stderr, "Downloads are not available: %s lacks a function.\n", "libcurl.so.4");
        return c;
    }();
    return loaded;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) { return curl().loaded ? curl().globalInit(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init() { return curl().loaded ? curl().easyInit() : nullptr; }

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!curl().loaded) return CURLE_FAILED_INIT;
    // Every option takes one argument, of the kind its number's range says.
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = curl().easySetopt(handle, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = curl().easySetopt(handle, option, va_arg(args, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = curl().easySetopt(handle, option, va_arg(args, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = curl().easySetopt(handle, option, va_arg(args, curl_off_t));
    else
        result = curl().easySetopt(handle, option, va_arg(args, void*));
    va_end(args);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) {
    return curl().loaded ? curl().easyPerform(handle) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!curl().loaded) return CURLE_FAILED_INIT;
    // Every query takes one pointer to what it answers.
    va_list args;
    va_start(args, info);
    CURLcode result = curl().easyGetinfo(handle, info, va_arg(args, void*));
    va_end(args);
    return result;
}

void curl_easy_cleanup(CURL* handle) {
    if (curl().loaded) curl().easyCleanup(handle);
}

void curl_free(void* p) {
    if (curl().loaded) curl().free(p);
}

CURLU* curl_url() { return curl().loaded ? curl().url() : nullptr; }

void curl_url_cleanup(CURLU* handle) {
    if (curl().loaded) curl().urlCleanup(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    return curl().loaded ? curl().urlGet(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    return curl().loaded ? curl().urlSet(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLM* curl_multi_init() { return curl().loaded ? curl().multiInit() : nullptr; }

CURLMcode curl_multi_cleanup(CURLM* multi) {
    return curl().loaded ? curl().multiCleanup(multi) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    return curl().loaded ? curl().multiAdd(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    return curl().loaded ? curl().multiRemove(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return curl().loaded ? curl().multiPerform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeoutMs, int* ready) {
    return curl().loaded ? curl().multiPoll(multi, extra, count, timeoutMs, ready) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    return curl().loaded ? curl().multiInfoRead(multi, left) : nullptr;
}

}  // extern "C"
