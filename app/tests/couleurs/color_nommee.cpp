// A Color declared with its bytes.
const velmora_shell::Color fond{17, 18, 19, 255};
