/*
 * Body of ditto: checks both operands, confirms the source exists, creates the destination's
 * parent folders, then passes the copy to arbre::copier.
 */
#include "copie.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "arbre.hpp"

namespace fs = std::filesystem;

namespace plateforme::copie {

int principal(const Arguments& a) {
  // Operands beginning with "-" are refused so that options are never taken as paths.
  if (a.size() != 2 || a[0].empty() || a[1].empty() || a[0].front() == '-' || a[1].front() == '-') {
    erreur("usage: ditto src dst");
    return 1;
  }
  const fs::path src = a[0], dst = a[1];
  struct stat st;
  // lstat lets a dangling link be a source.
  if (::lstat(src.c_str(), &st) != 0) {
    erreur("ditto: " + src.string() + ": " + texte_errno(errno));
    return 1;
  }
  // A bare name such as "out" has no parent path, so nothing is created for it.
  if (dst.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(dst.parent_path(), ec);
    if (ec) {
      erreur("ditto: " + dst.parent_path().string() + ": " + ec.message());
      return 1;
    }
  }
  if (auto r = arbre::copier(src, dst); !r) {
    erreur("ditto: " + r.erreur());
    return 1;
  }
  return 0;
}

}  // namespace plateforme::copie
