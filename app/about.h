// app/about.h: "Sobre o Brevan": the version and the libraries the program runs with.
#pragma once

#include <string>

// The text of the window: the version, then each library with the version it runs with
// (FLTK, libpng, zlib, nettle, OpenGL and GLU as the canvas's context reports them).
std::string appAboutText();
// Opens the window (or brings it up) with that text.
void appShowAbout();
