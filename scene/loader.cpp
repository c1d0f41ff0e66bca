// scene/loader.cpp: sceLoad, the reader of .rt4 scene files.
// Each line (or each 511-character piece of a longer line) is one command, matched with
// sscanf against the patterns below in order; the first pattern that converts its number of
// fields wins. sscanf itself is the definition of the format (it takes nan, inf, hex floats).
#include "scene/loader.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "image/file.h"

namespace {

// A BOX bump field as an int, truncated toward zero; NaN is 0 and out-of-range values
// saturate, so no conversion is undefined.
int sceTruncFlag(double v) {
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return (int)v;
}

// A picture named in the scene: beside the scene file first, then as given. *besideMissed
// receives the path beside the scene when it was looked up there and not found, else "".
std::string sceResolvePicture(const std::string &sceneDir, const char *name,
                              std::string *besideMissed) {
    besideMissed->clear();
    if (name[0] == '/' || sceneDir.empty())
        return name;
    std::string beside = sceneDir + "/" + name;
    // Looked up without opening it: opening a FIFO would wait for a writer.
    if (access(beside.c_str(), R_OK) == 0)
        return beside;
    *besideMissed = beside;
    return name;
}

// Appends text to list unless it is there already.
void sceListOnce(std::vector<std::string> *list, const std::string &text) {
    for (const std::string &s : *list)
        if (s == text)
            return;
    list->push_back(text);
}

struct LoadState {
    Scene *scene;
    SceTextureFn textureFn;
    std::string sceneDir;
    int objectLines[SCE_MAX_OBJECTS]; // the file line of each object, for messages
    SceLoadReport *report;            // what the caller wants to know, or null
    int lineNo;                       // the line being read
};

// A message of the loader on its stream, exactly as formatted, and into the report with the
// line it is about (its line ends taken out).
__attribute__((format(printf, 4, 5))) void sceMessage(LoadState *st, int lineNo, FILE *stream,
                                                      const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fputs(text, stream);
    if (!st->report)
        return;
    // A line end and the indent after it become one blank.
    std::string plain;
    for (const char *c = text; *c; c++) {
        if (*c == '\n' || *c == '\r') {
            if (!plain.empty() && plain.back() != ' ')
                plain += ' ';
            if (c[1] == ' ')
                c++;
        } else {
            plain += *c;
        }
    }
    while (!plain.empty() && plain.back() == ' ')
        plain.pop_back();
    st->report->messages.push_back(SceLoadMessage{lineNo, plain});
}

// The TGA reader's messages go to the report too, with the line that named the picture.
void sceReaderMessage(void *context, const char *text) {
    LoadState *st = (LoadState *)context;
    if (st->report)
        st->report->messages.push_back(SceLoadMessage{st->lineNo, text});
}

// A picture the scene reads: its path as looked up, listed once in the report.
std::string scePicturePath(LoadState *st, const char *name) {
    std::string missed;
    std::string path = sceResolvePicture(st->sceneDir, name, &missed);
    if (st->report) {
        sceListOnce(&st->report->files, path);
        if (!missed.empty())
            sceListOnce(&st->report->notFound, missed);
    }
    return path;
}

// 1 when the object table has room; otherwise the limit message (a further object
// line is dropped, later lines of other kinds still count).
int sceObjectRoom(LoadState *st) {
    if (st->scene->objectCount < SCE_MAX_OBJECTS)
        return 1;
    sceMessage(st, st->lineNo, stderr,
               "sceLoad: Foi ultrapassado o limite de definicoes de objetos na "
               "cena. Ignorando.");
    return 0;
}

void sceAddObject(LoadState *st, Object *obj, int lineNo) {
    if (!obj)
        return;
    st->objectLines[st->scene->objectCount] = lineNo;
    st->scene->objects[st->scene->objectCount++] = obj;
}

// One line: returns 1 when a pattern accepted it.
int sceParseLine(LoadState *st, const char *line, char *name, int lineNo) {
    Scene *scene = st->scene;
    double v[17];
    int i0, i1;

    if (std::sscanf(line, "RT %lf\n", &v[0]) == 1)
        return 1;

    if (std::sscanf(line, "CAMERA %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %d %d\n", &v[0],
                    &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11],
                    &i0, &i1) == 14) {
        // An image must be 1..65535 pixels each way and at most IMG_MAX_READ_PIXELS in all
        // (the traced image and the fitted background picture are that size); otherwise the
        // line cannot make a camera.
        if (i0 < 1 || i0 > 65535 || i1 < 1 || i1 > 65535 || (long)i0 * i1 > IMG_MAX_READ_PIXELS) {
            sceMessage(st, lineNo, stderr,
                       "sceLoad: Camera com tamanho de imagem invalido (%d x %d). Ignorando.\n", i0,
                       i1);
            return 1;
        }
        camDestroy(scene->camera);
        scene->camera = camCreate(vecMake(v[0], v[1], v[2], 1.0), vecMake(v[3], v[4], v[5], 1.0),
                                  vecMake(v[6], v[7], v[8], 1.0), v[9], v[10], v[11], i0, i1);
        return 1;
    }

    if (std::sscanf(line, "SCENE %lf %lf %lf %lf %lf %lf %s\n", &v[0], &v[1], &v[2], &v[3], &v[4],
                    &v[5], name) == 7) {
        scene->background = clrFrom255(v[0], v[1], v[2]);
        scene->ambient = clrFrom255(v[3], v[4], v[5]);
        imgDestroy(scene->backgroundImage);
        scene->backgroundImage = nullptr;
        if (std::strcmp(name, "null") != 0)
            scene->backgroundImage = imgReadTGA(scePicturePath(st, name).c_str());
        return 1;
    }

    if (std::sscanf(line, "MATERIAL %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %s\n", &v[0], &v[1],
                    &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], name) == 11) {
        Image *picture = nullptr;
        Texture *texture = nullptr;
        if (std::strcmp(name, "null") != 0) {
            std::string path = scePicturePath(st, name);
            picture = imgReadTGA(path.c_str());
            if (st->textureFn) {
                texture = imgCreateTexture();
                if (texture)
                    st->textureFn(texture, path.c_str()); // the result is not looked at
            }
        }
        if (scene->materialCount >= SCE_MAX_MATERIALS) {
            imgDestroy(picture);
            if (texture) {
                std::free(texture->pixels);
                std::free(texture);
            }
            sceMessage(st, lineNo, stderr,
                       "sceLoad: Foi ultrapassado o limite de definicoes de materiais "
                       "na cena. Ignorando.");
            return 1;
        }
        Material *m = mtlCreate(picture, texture, clrFrom255(v[0], v[1], v[2]),
                                clrFrom255(v[3], v[4], v[5]), v[6], v[7], v[8], v[9]);
        if (m) {
            scene->materials[scene->materialCount++] = m;
            if (st->report)
                st->report->materialLines.push_back(lineNo);
        }
        return 1;
    }

    if (std::sscanf(line, "LIGHT %lf %lf %lf %lf %lf %lf\n", &v[0], &v[1], &v[2], &v[3], &v[4],
                    &v[5]) == 6) {
        if (scene->lightCount >= SCE_MAX_LIGHTS) {
            sceMessage(st, lineNo, stderr,
                       "sceLoad: Foi ultrapassado o limite de definicoes de luzes na "
                       "cena. Ignorando.");
            return 1;
        }
        Light *l = lgtCreate(vecMake(v[0], v[1], v[2], 1.0), clrFrom255(v[3], v[4], v[5]));
        if (l) {
            scene->lights[scene->lightCount++] = l;
            if (st->report)
                st->report->lightLines.push_back(lineNo);
        }
        return 1;
    }

    if (std::sscanf(line, "SPHERE %d %lf %lf %lf %lf %d\n", &i0, &v[0], &v[1], &v[2], &v[3], &i1) ==
        6) {
        if (sceObjectRoom(st))
            sceAddObject(st, objCreateSphere(i0, vecMake(v[1], v[2], v[3], 1.0), v[0], 0, i1),
                         lineNo);
        return 1;
    }

    if (std::sscanf(line, "SPHERE %d %lf %lf %lf %lf\n", &i0, &v[0], &v[1], &v[2], &v[3]) == 5) {
        if (sceObjectRoom(st))
            sceAddObject(st, objCreateSphere(i0, vecMake(v[1], v[2], v[3], 1.0), v[0], 0, 0),
                         lineNo);
        return 1;
    }

    if (std::sscanf(line,
                    "TRIANGLE %d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf\n",
                    &i0, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                    &v[10], &v[11], &v[12], &v[13], &v[14], &v[15]) == 16) {
        if (sceObjectRoom(st))
            sceAddObject(
                st,
                objCreateTriangle(i0, vecMake(v[0], v[1], v[2], 1.0),
                                  vecMake(v[3], v[4], v[5], 1.0), vecMake(v[6], v[7], v[8], 1.0),
                                  vecMake(v[9], v[10], 0.0, 1.0), vecMake(v[11], v[12], 0.0, 1.0),
                                  vecMake(v[13], v[14], 0.0, 1.0), 0, 0),
                lineNo);
        return 1;
    }

    // One pattern, two readings: eight fields carry the bump flag, seven do not.
    int n = std::sscanf(line, "BOX %d %lf %lf %lf %lf %lf %lf %lf \n", &i0, &v[0], &v[1], &v[2],
                        &v[3], &v[4], &v[5], &v[6]);
    if (n == 8 || n == 7) {
        int bump = n == 8 ? sceTruncFlag(v[6]) : 0;
        if (sceObjectRoom(st))
            sceAddObject(st,
                         objCreateBox(i0, vecMake(v[0], v[1], v[2], 1.0),
                                      vecMake(v[3], v[4], v[5], 1.0), bump, 0),
                         lineNo);
        return 1;
    }
    return 0;
}

// Objects whose material index names no material once the whole file is read are refused:
// the tracer and the preview look up the material of every object.
void sceDropObjectsWithoutMaterial(LoadState *st) {
    Scene *scene = st->scene;
    int kept = 0;
    for (int i = 0; i < scene->objectCount; i++) {
        Object *obj = scene->objects[i];
        if (obj->material < 0 || obj->material >= scene->materialCount) {
            sceMessage(st, st->objectLines[i], stderr,
                       "sceLoad: O objeto da linha %d usa o material %d, que nao foi definido. "
                       "Ignorando.\n",
                       st->objectLines[i], obj->material);
            std::free(obj->data);
            std::free(obj);
            continue;
        }
        st->objectLines[kept] = st->objectLines[i];
        scene->objects[kept++] = obj;
    }
    scene->objectCount = kept;
}

} // namespace

Scene *sceLoad(const char *fileName, SceTextureFn textureFn, SceLoadReport *report,
               Image **backgroundAsRead) {
    if (backgroundAsRead)
        *backgroundAsRead = nullptr;
    if (report) {
        report->files.assign(1, fileName);
        report->notFound.clear();
        report->messages.clear();
        report->objectLines.clear();
        report->lightLines.clear();
        report->materialLines.clear();
    }
    // A file that cannot be opened gives no scene and no message (errno tells why). Only a
    // regular file is read: a pipe or a device would be waited on or read without end.
    FILE *file = imgOpenInput(fileName);
    if (!file)
        return nullptr;
    Scene *scene = sceCreate();
    if (!scene) {
        std::fclose(file);
        errno = ENOMEM;
        return nullptr;
    }
    LoadState st;
    st.scene = scene;
    st.textureFn = textureFn;
    st.report = report;
    st.lineNo = 0;
    imgSetMessageHook(sceReaderMessage, &st);
    const char *slash = std::strrchr(fileName, '/');
    if (slash)
        st.sceneDir.assign(fileName, slash == fileName ? 1 : (size_t)(slash - fileName));

    // Line by line, in pieces of at most 511 characters. A name field gets a buffer as
    // long as the piece, so a long name is taken whole.
    char line[512];
    char name[512];
    int lineNo = 0, atLineStart = 1;
    while (std::fgets(line, sizeof line, file)) {
        if (atLineStart)
            lineNo++;
        st.lineNo = lineNo;
        size_t len = std::strlen(line);
        atLineStart = len > 0 && line[len - 1] == '\n';
        if (!sceParseLine(&st, line, name, lineNo))
            sceMessage(&st, lineNo, stdout, "sceLoad: Ignorando comando:\n %s\n", line);
    }
    sceDropObjectsWithoutMaterial(&st);

    // The background picture takes exactly the image's size (the lookup relies on it).
    Image *asRead = scene->backgroundImage;
    if (scene->camera && scene->backgroundImage) {
        scene->backgroundImage =
            imgResize(asRead, camGetWidth(scene->camera), camGetHeight(scene->camera));
        if (!backgroundAsRead)
            imgDestroy(asRead);
    } else if (asRead && backgroundAsRead) {
        // Not fitted: the caller gets a copy of its own, byte for byte.
        Image *copy = imgCreate(asRead->width, asRead->height);
        if (copy)
            std::memcpy(copy->pixels, asRead->pixels, (size_t)3 * asRead->width * asRead->height);
        asRead = copy;
    }
    if (backgroundAsRead)
        *backgroundAsRead = asRead;
    if (report)
        report->objectLines.assign(st.objectLines, st.objectLines + scene->objectCount);
    imgSetMessageHook(nullptr, nullptr);
    std::fclose(file);
    return scene;
}
