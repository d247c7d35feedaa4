# cpp-httplib, through pkg-config, in the one version the account service's
# connection layer was written against: it calls the library's protected
# request parser (Server::process_request) and reads its protected settings,
# and its framing of requests matches that parser's reading, so another
# version could fail to build or, worse, parse and answer requests
# differently. Any other version, or a header that is not the package's,
# stops the configuration here.
set(VELMORA_HTTPLIB_VERSION 0.11.4)

pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

find_file(velmora_httplib_h httplib.h HINTS ${HTTPLIB_INCLUDE_DIRS} NO_CACHE)
set(velmora_httplib_h_version "")
if(velmora_httplib_h)
  file(STRINGS "${velmora_httplib_h}" velmora_httplib_define REGEX "^#define CPPHTTPLIB_VERSION \"[^\"]*\"" LIMIT_COUNT 1)
  string(REGEX REPLACE "^#define CPPHTTPLIB_VERSION \"([^\"]*)\".*" "\\1" velmora_httplib_h_version "${velmora_httplib_define}")
endif()
if(NOT HTTPLIB_VERSION VERSION_EQUAL VELMORA_HTTPLIB_VERSION OR
   NOT velmora_httplib_h_version VERSION_EQUAL VELMORA_HTTPLIB_VERSION)
  message(FATAL_ERROR
    "cpp-httplib ${VELMORA_HTTPLIB_VERSION} is required, exactly: found the package in version "
    "${HTTPLIB_VERSION} and its header ${velmora_httplib_h} in version '${velmora_httplib_h_version}'. "
    "The account service's connection layer (plateforme/service/serveur.cpp, connexion.cpp) relies on "
    "this version's private members and parsing; install libcpp-httplib-dev ${VELMORA_HTTPLIB_VERSION} "
    "(Debian 12), or port that layer and change VELMORA_HTTPLIB_VERSION in cmake/httplib.cmake.")
endif()
