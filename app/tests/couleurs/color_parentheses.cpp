// A Color from its bytes in parentheses (C++20 aggregate).
const auto fond = Color(17, 18, 19, 255);
