/*
 * Defines libcurl's function names as forwarders to the functions of a library mapped at run time,
 * so callers use the ordinary curl API. One macro list produces the enumerators, the symbol table
 * and most of the forwarders, which keeps the three in step. The two variadic functions are
 * written out by hand, because their arguments cannot be passed on by a macro. LoadCurl has to
 * succeed before a caller uses the forwarders.
 */
#include "net/CurlLibrary.h"

#include <curl/curl.h>

#include <cstdarg>

#include "common/DelayLoad.h"

// The curl functions this code calls with a fixed argument list: result,
// name, parameters, arguments.
#define QUAVERLY_CURL_FUNCTIONS(F) \
  F(CURL *, curl_easy_init, (void), ()) \
  F(void, curl_easy_cleanup, (CURL *curl), (curl)) \
  F(const char *, curl_easy_strerror, (CURLcode code), (code)) \
  F(CURLM *, curl_multi_init, (void), ()) \
  F(CURLMcode, curl_multi_add_handle, (CURLM *multi, CURL *curl), (multi, curl)) \
  F(CURLMcode, curl_multi_remove_handle, (CURLM *multi, CURL *curl), (multi, curl)) \
  F(CURLMcode, curl_multi_poll, (CURLM *multi, struct curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms, int *numfds), (multi, extra_fds, extra_nfds, timeout_ms, numfds)) \
  F(CURLMcode, curl_multi_wakeup, (CURLM *multi), (multi)) \
  F(CURLMcode, curl_multi_perform, (CURLM *multi, int *running), (multi, running)) \
  F(CURLMcode, curl_multi_cleanup, (CURLM *multi), (multi)) \
  F(CURLMsg *, curl_multi_info_read, (CURLM *multi, int *queued), (multi, queued))

namespace quaverly::net {
namespace {

#define QUAVERLY_FUNCTION_ID(result, name, params, args) k_##name,
// Each enumerator is an index into the table of kCurl, so both must keep the same order: the 11
// listed functions, then setopt at 11, getinfo at 12 and global init at 13. kFunctionCount, 14,
// sizes the table.
enum Function {
  QUAVERLY_CURL_FUNCTIONS(QUAVERLY_FUNCTION_ID)
  kEasySetopt, kEasyGetinfo, kGlobalInit, kFunctionCount
};
#define QUAVERLY_FUNCTION_ENTRY(result, name, params, args) DelayLoadedFunction{0, #name},

using CurlLibrary = DelayLoadedLibraries<1, kFunctionCount>;

void InitialiseCurl(const CurlLibrary& curl) {
  // decltype only takes the function's type and creates no link-time reference to libcurl. The
  // pointer comes from the library object passed in, and no forwarder is defined for this
  // function.
  reinterpret_cast<decltype(&::curl_global_init)>(curl.Loaded(kGlobalInit))(CURL_GLOBAL_DEFAULT);
}

// constinit makes the compiler insist on constant initialisation, so the object is ready even for
// code that runs during static start-up.
constinit CurlLibrary kCurl({"libcurl.so.4"},
                            {QUAVERLY_CURL_FUNCTIONS(QUAVERLY_FUNCTION_ENTRY) DelayLoadedFunction{0, "curl_easy_setopt"},
                             DelayLoadedFunction{0, "curl_easy_getinfo"}, DelayLoadedFunction{0, "curl_global_init"}},
                            InitialiseCurl);

}  // namespace

bool LoadCurl(std::string* why) { return kCurl.Load(why); }

}  // namespace quaverly::net

#define QUAVERLY_CURL_FORWARD(result, name, params, args) \
  QUAVERLY_DELAY_LOAD_FORWARD(quaverly::net::kCurl, quaverly::net::k_##name, result, name, params, args)
// Expanded outside the namespaces, because these must be the global functions that curl's header
// declares.
QUAVERLY_CURL_FUNCTIONS(QUAVERLY_CURL_FORWARD)

// The two variadic functions take one argument after the option, of the type
// the option's number range gives (as curl itself reads it). Their last named
// parameter is an enum, as in curl's own definitions, which clang flags.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif
extern "C" CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  const auto real = reinterpret_cast<decltype(&::curl_easy_setopt)>(quaverly::net::kCurl.At(quaverly::net::kEasySetopt));
  va_list arguments;
  va_start(arguments, option);
  CURLcode code;
  // va_arg must name the type the caller really passed. CURLOPT_MAXREDIRS is 68 and is read as
  // long, CURLOPT_URL is 10002 and is read as a pointer. Callers therefore write 1L or cast to
  // long; a plain int would be undefined behaviour here.
  if (option < CURLOPTTYPE_OBJECTPOINT) code = real(curl, option, va_arg(arguments, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT) code = real(curl, option, va_arg(arguments, void*));
  else if (option < CURLOPTTYPE_OFF_T) code = real(curl, option, va_arg(arguments, void (*)()));
  else if (option < CURLOPTTYPE_BLOB) code = real(curl, option, va_arg(arguments, curl_off_t));
  else code = real(curl, option, va_arg(arguments, void*));
  va_end(arguments);
  return code;
}

extern "C" CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  const auto real = reinterpret_cast<decltype(&::curl_easy_getinfo)>(quaverly::net::kCurl.At(quaverly::net::kEasyGetinfo));
  va_list arguments;
  va_start(arguments, info);
  void* answer = va_arg(arguments, void*);  // every CURLINFO takes a pointer to its answer
  va_end(arguments);
  return real(curl, info, answer);
}
