#include "services/journal.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace journal {
namespace {

std::mutex verrou;
std::shared_ptr<const Sortie> sortie_installee;

}  // namespace

void installer(Sortie sortie) {
  auto nouvelle = sortie ? std::make_shared<const Sortie>(std::move(sortie)) : nullptr;
  const std::lock_guard garde(verrou);
  sortie_installee = std::move(nouvelle);
}

void ecrire(Niveau niveau, std::string_view cible, std::string_view message) {
  std::shared_ptr<const Sortie> sortie;
  {
    const std::lock_guard garde(verrou);
    sortie = sortie_installee;
  }
  // Called outside the lock: a sink may take its own (the log file's).
  if (sortie) (*sortie)(niveau, cible, message);
}

}  // namespace journal
