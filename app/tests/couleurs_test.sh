#!/bin/bash
# scripts/couleurs against small sources of one form each (app/tests/couleurs/):
# each is copied alone into a fresh source folder under the name the table
# gives, and the check must name the line the table gives, or pass ("-").
set -euo pipefail
ici=$(cd "$(dirname "$0")" && pwd)
verif="$ici/../../scripts/couleurs"

# fixture                   copied as                  line named
cas=(
  "color_accolades.cpp       ecrans/page.cpp            2"
  "fabricant.cpp             ecrans/page.cpp            2"
  "im_col32.cpp              ecrans/page.cpp            2"
  "imcolor.cpp               ecrans/page.cpp            2"
  "imvec4.cpp                ecrans/page.cpp            2"
  "gl_clear_color.cpp        entree/boucle.cpp          2"
  "imvec4_accolades.cpp      ecrans/page.cpp            2"
  "color_nommee.cpp          ecrans/page.cpp            2"
  "color_nommee_egal.cpp     ecrans/page.hpp            2"
  "color_parentheses.cpp     ecrans/page.cpp            2"
  "espace_parenthese.cpp     ecrans/page.cpp            2"
  "espace_accolade.cpp       ecrans/page.cpp            2"
  "imu32_hexadecimal.cpp     velmora_shell/widgets.cpp  2"
  "imu32_trace.cpp           velmora_shell/peintres.cpp 3"
  "im_col32_white.cpp        ecrans/page.cpp            2"
  "deux_lignes.cpp           ecrans/page.cpp            3"
  "deux_lignes_color.cpp     ecrans/page.cpp            2"
  "sans_litteral.cpp         ecrans/page.cpp            -"
  # The fixed tables and the gallery may hold literals.
  "color_nommee.cpp          velmora_shell/theme.cpp    -"
  "imu32_trace.cpp           brivane_about/about.cpp    -"
  "imvec4_accolades.cpp      galerie/planche.cpp        -"
)

travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT
echecs=0
n=0
for c in "${cas[@]}"; do
  read -r fixture nom ligne <<<"$c"
  n=$((n + 1))
  src="$travail/$n"
  mkdir -p "$(dirname "$src/$nom")"
  cp "$ici/couleurs/$fixture" "$src/$nom"
  statut=0
  sortie=$(bash "$verif" "$src" 2>&1) || statut=$?
  if [[ $ligne == - ]]; then
    if [[ $statut != 0 ]]; then
      echo "FAIL $fixture as $nom: flagged, expected to pass:" >&2
      echo "$sortie" >&2
      echecs=$((echecs + 1))
    fi
  elif [[ $statut != 1 || $sortie != *"$nom:$ligne:"* ]]; then
    echo "FAIL $fixture as $nom: expected $nom:$ligne named and status 1, got status $statut:" >&2
    echo "$sortie" >&2
    echecs=$((echecs + 1))
  fi
done
if [[ $echecs -gt 0 ]]; then
  echo "$echecs of $n case(s) failed" >&2
  exit 1
fi
echo "couleurs: $n cases"
