// The window's clear colour typed by hand.
void effacer() { glClearColor(0.1f, 0.1f, 0.1f, 1.0f); }
