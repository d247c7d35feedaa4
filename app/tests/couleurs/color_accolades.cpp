// A Color built in braces from its bytes.
const auto fond = Color{17, 18, 19, 255};
