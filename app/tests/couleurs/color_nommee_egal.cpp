// A Color declared equal to its bytes.
constexpr Color fond = {0x11, 0x12, 0x13, 0xff};
