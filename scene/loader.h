// scene/loader.h: sceLoad, the reader of .rt4 scene files.
// Messages: an ignored line on stdout, the limits and refused records on stderr.
#pragma once

#include "scene/scene.h"

// The texture step for a textured MATERIAL: fills the Texture from the named TGA file and
// returns 1 on success. imgLoadTexture (OpenGL) in the desktop app.
typedef int (*SceTextureFn)(Texture *tex, const char *fileName);

// Reads a scene file into a new Scene (the caller owns it), or null when the file cannot be
// opened or memory fails. With textureFn null no Texture records are made (headless use).
// Picture names are looked up beside the scene file first, then as given.
Scene *sceLoad(const char *fileName, SceTextureFn textureFn = nullptr);
