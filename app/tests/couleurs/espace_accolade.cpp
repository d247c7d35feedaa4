// A space between the type and its brace.
const auto fond = Color {17, 18, 19, 255};
