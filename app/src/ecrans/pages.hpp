// The screens' entry points: the two windows and every page of the large
// window. Each takes the layout region and the frame's context, draws, and
// appends actions; none changes anything else.
#pragma once

#include "ecrans/contexte.hpp"

namespace velmora_shell {
class Region;
}

namespace ecrans {

using velmora_shell::Region;

// The whole large window: sidebar, page frame and the shown page.
void grande_fenetre(Region& ui, Contexte& ctx);

namespace compact {
// The whole compact window.
void afficher(Region& ui, Contexte& ctx);
}  // namespace compact

namespace accueil {
void afficher(Region& ui, Contexte& ctx);
}

namespace apps {
void afficher(Region& ui, Contexte& ctx);
}

namespace autres {
void mises_a_jour(Region& ui, Contexte& ctx);
void labs(Region& ui, Contexte& ctx);
void aide(Region& ui, Contexte& ctx);
void parametres(Region& ui, Contexte& ctx);
}  // namespace autres

namespace ai {
void afficher(Region& ui, Contexte& ctx);
// Reads nothing and appends nothing.
void bibliotheque(Region& ui);
}  // namespace ai

}  // namespace ecrans
