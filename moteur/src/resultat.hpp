// A value or an error record: how every fallible call of the hub reports failure.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

template <class E>
struct Echec {
  E erreur;
};
template <class E>
Echec(E) -> Echec<E>;

template <class T, class E>
class [[nodiscard]] Resultat {
 public:
  Resultat(T valeur) : etat_(std::in_place_index<0>, std::move(valeur)) {}
  template <class F>
    requires std::is_convertible_v<F, E>
  Resultat(Echec<F> echec) : etat_(std::in_place_index<1>, E(std::move(echec.erreur))) {}

  bool ok() const { return etat_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& valeur() & { return std::get<0>(etat_); }
  const T& valeur() const& { return std::get<0>(etat_); }
  T&& valeur() && { return std::get<0>(std::move(etat_)); }
  T& operator*() & { return valeur(); }
  const T& operator*() const& { return valeur(); }
  T* operator->() { return &valeur(); }
  const T* operator->() const { return &valeur(); }

  E& erreur() & { return std::get<1>(etat_); }
  const E& erreur() const& { return std::get<1>(etat_); }
  E&& erreur() && { return std::get<1>(std::move(etat_)); }

 private:
  std::variant<T, E> etat_;
};

template <class E>
class [[nodiscard]] Resultat<void, E> {
 public:
  Resultat() = default;
  template <class F>
    requires std::is_convertible_v<F, E>
  Resultat(Echec<F> echec) : erreur_(E(std::move(echec.erreur))), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  E& erreur() & { return erreur_; }
  const E& erreur() const& { return erreur_; }
  E&& erreur() && { return std::move(erreur_); }

 private:
  E erreur_{};
  bool ok_ = true;
};

namespace resultat_detail {
template <class T, class E>
T extraire(Resultat<T, E>&& r) {
  return std::move(r).valeur();
}
template <class E>
void extraire(Resultat<void, E>&&) {}
}  // namespace resultat_detail

// Passes a failure up: evaluates the Resultat; on failure the enclosing
// function returns its error, otherwise the expression yields the value
// (nothing for Resultat<void, E>). A GCC statement expression.
#define ESSAYER(...)                                                         \
  ({                                                                         \
    auto essai_resultat_ = (__VA_ARGS__);                                    \
    if (!essai_resultat_) return Echec{std::move(essai_resultat_).erreur()}; \
    resultat_detail::extraire(std::move(essai_resultat_));                   \
  })

// The same, with the error turned into the caller's by `traduire`.
#define ESSAYER_TRADUIT(expression, traduire)                                               \
  ({                                                                                        \
    auto essai_resultat_ = (expression);                                                    \
    if (!essai_resultat_) return Echec{(traduire)(std::move(essai_resultat_).erreur())};    \
    resultat_detail::extraire(std::move(essai_resultat_));                                  \
  })
