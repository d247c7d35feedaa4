// An ImU32 written as a hexadecimal number.
const ImU32 fond = 0xFF332211;
