// image/texture.h: a TGA picture prepared as an OpenGL texture for the preview.
// The strict reader imgReadTexture is plain C++ (it lives in the core library); the
// upload step imgLoadTexture needs a current OpenGL context and lives in the GL library.
#pragma once

struct Texture {
    unsigned char *pixels; // the file's pixels with bytes 0 and 2 of each exchanged; or null
    int bitsPerPixel;      // 24 or 32
    int width;
    int height;
    unsigned int glName; // the OpenGL texture object, 0 until uploaded
};

// A zeroed Texture record, or null when memory fails.
Texture *imgCreateTexture();

// The strict reader: only uncompressed true-colour 24- or 32-bit files with no image ID
// and no colour map (header bytes 0..11 exactly 0,0,2,0,0,0,0,0,0,0,0,0). Fills width and
// height as soon as they are read; returns 1 with pixels filled, 0 on any failure (no
// message). Never reads outside the file's data: the pixel array is allocated only when the
// file holds all its bytes, and a picture above IMG_MAX_READ_PIXELS (image.h) is refused.
int imgReadTexture(Texture *tex, const char *fileName);

// imgReadTexture, then the OpenGL texture object (GL_LINEAR filters, GL_RGB or GL_RGBA),
// left bound to GL_TEXTURE_2D. Returns 1 when the texture object was made, 0 otherwise.
// Requires a current OpenGL context.
int imgLoadTexture(Texture *tex, const char *fileName);
