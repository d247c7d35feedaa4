// Setting one libcurl option of a transfer, its result checked: the base
// options of `reseau::Poignee` and every caller's own (address, time limits,
// redirects, headers, callbacks) go through `reseau::regler`, so that a
// refused option is the caller's failure, never a transfer run without it.
#pragma once

#include <curl/curl.h>

#include <string>
#include <type_traits>

#include "resultat.hpp"

namespace reseau {

// Nothing when libcurl took the option; else "CURLOPT_NAME refusé par
// libcurl : REASON".
Resultat<void, std::string> verifier(CURLcode code, CURLoption option);

// Sets one option of the handle. libcurl reads the value through a variadic
// call, so only the types it reads are taken: long, curl_off_t, or a pointer
// (a string, data, a list or a callback); an int or a bool would be read wrongly.
template <class T>
Resultat<void, std::string> regler(CURL* curl, CURLoption option, T valeur) {
  static_assert(std::is_same_v<T, long> || std::is_same_v<T, curl_off_t> || std::is_pointer_v<T>,
                "libcurl reads a long, a curl_off_t or a pointer");
  return verifier(curl_easy_setopt(curl, option, valeur), option);
}

}  // namespace reseau
