#pragma once
// The libcurl calls of the updater's requests, loaded when the first request starts instead of when the
// program starts: a build or a copy that never checks for a release (no release key, or a system
// package) never maps libcurl and the TLS, SSH, LDAP and Kerberos libraries it links (about 4.5 MB
// resident in the program's process).
//
//   const CurlCalls* curl = TRY(curl_calls());   // "libcurl.so.4: cannot open shared object file ..."
//   CURL* c = curl->easy_init();
//
// The library is loaded and initialised (curl_global_init) once and kept for the process's life, so the
// pointers never dangle; a failed load is kept too and every later call answers the same error.

#include <expected>
#include <string>

#include <curl/curl.h>

namespace dovrin::desktop::updates {

// The soname of libcurl's ABI, the same since 2006.
inline constexpr const char* kCurlSoname = "libcurl.so.4";

struct CurlCalls {
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
};

// The calls, loading libcurl and running its global initialisation on the first call; thread-safe.
// The first load's time goes to the log. The error names the library or the symbol it lacked, or says
// that the initialisation failed.
std::expected<const CurlCalls*, std::string> curl_calls();

}  // namespace dovrin::desktop::updates
