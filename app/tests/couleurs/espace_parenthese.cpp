// A space between the maker and its parenthesis.
const auto fond = velmora_shell::Color::hex (0x112233);
