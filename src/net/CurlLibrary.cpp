#include "net/CurlLibrary.h"

#include <curl/curl.h>

#include <cstdarg>

#include "common/DelayLoad.h"

namespace quaverly::net {
namespace {

void InitialiseCurl(const DelayLoadedLibraries<1>& libraries) {
  if (auto init = reinterpret_cast<decltype(&::curl_global_init)>(libraries.LoadedSymbol(0, "curl_global_init")))
    init(CURL_GLOBAL_DEFAULT);
}

constinit DelayLoadedLibraries<1> kCurl({"libcurl.so.4"}, InitialiseCurl);

}  // namespace

bool LoadCurl(std::string* why) { return kCurl.Load(why); }

}  // namespace quaverly::net

#define QUAVERLY_CURL_FORWARD(result, name, params, args) \
  QUAVERLY_DELAY_LOAD_FORWARD(quaverly::net::kCurl, 0, result, name, params, args)

QUAVERLY_CURL_FORWARD(CURL *, curl_easy_init, (void), ())
QUAVERLY_CURL_FORWARD(void, curl_easy_cleanup, (CURL *curl), (curl))
QUAVERLY_CURL_FORWARD(const char *, curl_easy_strerror, (CURLcode code), (code))
QUAVERLY_CURL_FORWARD(CURLM *, curl_multi_init, (void), ())
QUAVERLY_CURL_FORWARD(CURLMcode, curl_multi_add_handle, (CURLM *multi, CURL *curl), (multi, curl))
QUAVERLY_CURL_FORWARD(CURLMcode, curl_multi_remove_handle, (CURLM *multi, CURL *curl), (multi, curl))
QUAVERLY_CURL_FORWARD(CURLMcode, curl_multi_poll, (CURLM *multi, struct curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms, int *numfds), (multi, extra_fds, extra_nfds, timeout_ms, numfds))
QUAVERLY_CURL_FORWARD(CURLMcode, curl_multi_wakeup, (CURLM *multi), (multi))
QUAVERLY_CURL_FORWARD(CURLMcode, curl_multi_perform, (CURLM *multi, int *running), (multi, running))
QUAVERLY_CURL_FORWARD(CURLMcode, curl_multi_cleanup, (CURLM *multi), (multi))
QUAVERLY_CURL_FORWARD(CURLMsg *, curl_multi_info_read, (CURLM *multi, int *queued), (multi, queued))

// The two variadic functions take one argument after the option, of the type
// the option's number range gives (as curl itself reads it). Their last named
// parameter is an enum, as in curl's own definitions, which clang flags.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif
extern "C" CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  static const auto real = reinterpret_cast<decltype(&::curl_easy_setopt)>(quaverly::net::kCurl.Resolve(0, "curl_easy_setopt"));
  va_list arguments;
  va_start(arguments, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) code = real(curl, option, va_arg(arguments, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT) code = real(curl, option, va_arg(arguments, void*));
  else if (option < CURLOPTTYPE_OFF_T) code = real(curl, option, va_arg(arguments, void (*)()));
  else if (option < CURLOPTTYPE_BLOB) code = real(curl, option, va_arg(arguments, curl_off_t));
  else code = real(curl, option, va_arg(arguments, void*));
  va_end(arguments);
  return code;
}

extern "C" CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  static const auto real = reinterpret_cast<decltype(&::curl_easy_getinfo)>(quaverly::net::kCurl.Resolve(0, "curl_easy_getinfo"));
  va_list arguments;
  va_start(arguments, info);
  void* answer = va_arg(arguments, void*);  // every CURLINFO takes a pointer to its answer
  va_end(arguments);
  return real(curl, info, answer);
}
