// image/texture_gl.cpp: a TGA file made into an OpenGL texture object for the preview.
#include "image/texture.h"

#include <GL/gl.h>

#ifdef IMG_TEXTURE_UPLOAD
// Builds without an OpenGL context (fuzzing, tests) define IMG_TEXTURE_UPLOAD as the name of
// their own function of this shape, which stands in for the OpenGL calls below.
void IMG_TEXTURE_UPLOAD(Texture *tex);
#define imgUploadTexture IMG_TEXTURE_UPLOAD
#else
// One new texture object from the pixels, linear filters, left bound to GL_TEXTURE_2D.
// Rows are packed (3 * width bytes for 24 bits), so the unpack alignment is 1 for the upload
// and restored afterwards; with the default 4, OpenGL would read past the end of the pixels.
static void imgUploadTexture(Texture *tex) {
    GLuint name = 0;
    glGenTextures(1, &name);
    tex->glName = name;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLenum format = tex->bitsPerPixel == 32 ? GL_RGBA : GL_RGB;
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)format, tex->width, tex->height, 0, format,
                 GL_UNSIGNED_BYTE, tex->pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}
#endif

int imgLoadTexture(Texture *tex, const char *fileName) {
    // The strict reader.
    if (!imgReadTexture(tex, fileName))
        return 0;
    imgUploadTexture(tex);
    return 1;
}
