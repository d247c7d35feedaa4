// The makers of a colour from its bytes.
const auto fond = Color::premul(17, 18, 19, 255);
