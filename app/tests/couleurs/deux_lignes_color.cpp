// A Color whose bytes start on the next line.
const Color fond{
    17, 18, 19, 255};
