// The system's fonts, through fontconfig: the face that has a character no
// compiled-in face has (a name in a script beyond Latin, Cyrillic and Greek).
#pragma once

#include <optional>
#include <string>

namespace velmora_shell {

// A font file of the system and the face within it.
struct SystemFace {
  std::string path;
  int index = 0;
};

// The system's preferred TrueType or OpenType face that maps the character;
// none when no installed font has it or fontconfig cannot be loaded.
std::optional<SystemFace> system_face_for(char32_t c);

}  // namespace velmora_shell
