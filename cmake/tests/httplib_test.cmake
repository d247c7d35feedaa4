# cmake/httplib.cmake against fake cpp-httplib packages: only the version the
# service was written against configures; any other, of the package or of its
# header, stops with a message naming both.
#   cmake -DSOURCES=DIR -DTRAVAIL=DIR -P httplib_test.cmake
if(NOT EXISTS "${SOURCES}/cmake/httplib.cmake")
  message(FATAL_ERROR "cmake/httplib.cmake is missing")
endif()
file(STRINGS "${SOURCES}/cmake/httplib.cmake" attendue REGEX "^set\\(VELMORA_HTTPLIB_VERSION [^)]*\\)")
string(REGEX REPLACE "^set\\(VELMORA_HTTPLIB_VERSION ([^)]*)\\)" "\\1" attendue "${attendue}")

# package version | header version | configures
set(cas
  "${attendue}|${attendue}|OUI"
  "0.12.0|0.12.0|NON"
  "0.11.3|0.11.3|NON"
  "${attendue}|0.11.5|NON"
  "0.11.5|${attendue}|NON")

file(REMOVE_RECURSE "${TRAVAIL}")
set(echecs 0)
set(n 0)
foreach(c IN LISTS cas)
  string(REPLACE "|" ";" c "${c}")
  list(GET c 0 paquet)
  list(GET c 1 entete)
  list(GET c 2 attendu)
  math(EXPR n "${n} + 1")
  set(d "${TRAVAIL}/${n}")
  file(WRITE "${d}/pkgconfig/cpp-httplib.pc"
    "includedir=${d}/include\nName: cpp-httplib\nDescription: fake\nVersion: ${paquet}\nCflags: -I\${includedir}\n")
  file(WRITE "${d}/include/httplib.h" "#pragma once\n#define CPPHTTPLIB_VERSION \"${entete}\"\n")
  file(WRITE "${d}/projet/CMakeLists.txt"
    "cmake_minimum_required(VERSION 3.25)\nproject(essai NONE)\nfind_package(PkgConfig REQUIRED)\n"
    "include(\"${SOURCES}/cmake/httplib.cmake\")\n")
  # Only the fake package is found.
  set(ENV{PKG_CONFIG_LIBDIR} "${d}/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${d}/projet" -B "${d}/build"
    RESULT_VARIABLE code OUTPUT_VARIABLE sortie ERROR_VARIABLE sortie)
  string(REGEX REPLACE "[ \t\n]+" " " sortie "${sortie}")  # the message as CMake wraps it, on one line
  if(attendu STREQUAL "OUI" AND NOT code EQUAL 0)
    message(SEND_ERROR "package ${paquet}, header ${entete}: refused: ${sortie}")
    math(EXPR echecs "${echecs} + 1")
  elseif(attendu STREQUAL "NON")
    string(FIND "${sortie}" "cpp-httplib ${attendue} is required, exactly: found the package in version ${paquet}" p1)
    string(FIND "${sortie}" "version '${entete}'" p2)
    if(code EQUAL 0 OR p1 EQUAL -1 OR p2 EQUAL -1)
      message(SEND_ERROR "package ${paquet}, header ${entete}: not refused with the message (code ${code}): ${sortie}")
      math(EXPR echecs "${echecs} + 1")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${TRAVAIL}")
if(echecs GREATER 0)
  message(FATAL_ERROR "${echecs} case(s) failed")
endif()
