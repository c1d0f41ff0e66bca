// scene/loader.h: sceLoad, the reader of .rt4 scene files.
// Messages: an ignored line on stdout, the limits and refused records on stderr.
#pragma once

#include <string>
#include <vector>

#include "scene/scene.h"

// The texture step for a textured MATERIAL: fills the Texture from the named TGA file and
// returns 1 on success. imgLoadTexture (OpenGL) in the desktop app.
typedef int (*SceTextureFn)(Texture *tex, const char *fileName);

// One message of a load, as printed (without its line end); line is the scene file's line
// it is about, 0 when it names none.
struct SceLoadMessage {
    int line;
    std::string text;
};

// What a load read and said, for the tools around it (watching the files, digests of a
// picture's sources, the messages in a window). Filled besides the console output.
struct SceLoadReport {
    // The scene file, then each picture path as it was looked up (beside the scene first, then
    // as given), once each in order of first use, whether or not it could be read.
    std::vector<std::string> files;
    // The paths beside the scene file where a picture was looked for first and not found
    // (the picture was then looked up as given), once each: a file appearing there changes
    // what the next load reads.
    std::vector<std::string> notFound;
    std::vector<SceLoadMessage> messages;
    // The scene-file line of each object, light and material of the returned scene, in the
    // order of their tables.
    std::vector<int> objectLines;
    std::vector<int> lightLines;
    std::vector<int> materialLines;
};

// Reads a scene file into a new Scene (the caller owns it), or null when the file cannot be
// opened or memory fails, with errno telling why (imgFileReason puts it in words): a folder,
// a pipe or a device is refused at once, never waited on. With textureFn null no Texture records
// are made (headless use). Picture names are looked up beside the scene file first, then as given.
// report, when not null, is cleared and filled (also when the file cannot be opened: its name is
// listed). backgroundAsRead, when not null, receives the background picture as read, before it was
// fitted to the last camera (null when there is none), for fitting it to other cameras as
// the load would; the caller owns it.
Scene *sceLoad(const char *fileName, SceTextureFn textureFn = nullptr,
               SceLoadReport *report = nullptr, Image **backgroundAsRead = nullptr);
