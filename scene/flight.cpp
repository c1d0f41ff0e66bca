// scene/flight.cpp: flight files read and written, and the camera of a flight at any time.
#include "scene/flight.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "image/file.h"
#include "image/image.h"

// ---------------------------------------------------------------------------------------
// Reading

// The fields of a key line, for messages: the time, then the CAMERA line's fourteen.
static const char *const FLIGHT_FIELD_NAMES[15] = {
    "tempo", "olho x", "olho y", "olho z", "centro x", "centro y", "centro z", "up x",
    "up y",  "up z",   "fovy",   "near",   "far",      "largura",  "altura"};

// *message = "name:line: " followed by the formatted text.
static void flightFail(std::string *message, const char *name, int line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
static void flightFail(std::string *message, const char *name, int line, const char *format, ...) {
    if (!message)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char head[64];
    std::snprintf(head, sizeof head, ":%d: ", line);
    *message = std::string(name ? name : "voo") + head + text;
}

static int flightIsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The words of one line (comment cut off): at most limit + 1 are kept, so that a count above
// limit is seen without keeping a line of any length.
static void flightSplit(const char *line, size_t length, std::vector<std::string> *words,
                        size_t limit) {
    words->clear();
    size_t i = 0;
    while (i < length) {
        while (i < length && flightIsBlank(line[i]))
            i++;
        if (i >= length || line[i] == '#')
            return;
        size_t start = i;
        while (i < length && !flightIsBlank(line[i]) && line[i] != '#')
            i++;
        if (words->size() <= limit)
            words->push_back(std::string(line + start, i - start));
        else
            words->back() = "";
    }
}

// A double from a whole word; 0 when the word is not entirely one number.
static int flightReadDouble(const std::string &word, double *value) {
    if (word.empty() || std::strlen(word.c_str()) != word.size())
        return 0;
    char *end = nullptr;
    errno = 0;
    *value = std::strtod(word.c_str(), &end);
    return end == word.c_str() + word.size();
}

// An int from a whole word of decimal digits with an optional sign; 0 otherwise. Values
// beyond int clamp to INT_MIN or INT_MAX (they are refused as sizes anyway).
static int flightReadInt(const std::string &word, int *value) {
    if (word.empty() || std::strlen(word.c_str()) != word.size())
        return 0;
    size_t i = (word[0] == '+' || word[0] == '-') ? 1 : 0;
    if (i == word.size())
        return 0;
    for (size_t j = i; j < word.size(); j++)
        if (word[j] < '0' || word[j] > '9')
            return 0;
    errno = 0;
    long long v = std::strtoll(word.c_str(), nullptr, 10);
    if (errno == ERANGE || v > INT_MAX || v < INT_MIN)
        v = word[0] == '-' ? INT_MIN : INT_MAX;
    *value = (int)v;
    return 1;
}

int flightParse(const char *text, size_t length, const char *name, Flight *flight,
                std::string *message) {
    flight->keys.clear();
    std::vector<FlightKey> keys;
    std::vector<std::string> words;
    int lineNo = 0, sawVersion = 0, firstKeyLine = 0;
    size_t pos = 0;
    while (pos < length) {
        const char *line = text + pos;
        const char *nl = (const char *)std::memchr(line, '\n', length - pos);
        size_t lineLength = nl ? (size_t)(nl - line) : length - pos;
        pos += lineLength + 1;
        lineNo++;
        flightSplit(line, lineLength, &words, 16);
        if (words.empty())
            continue;

        // The first line with words names the format and its version.
        if (!sawVersion) {
            if (words[0] != "BREVAN-FLIGHT") {
                flightFail(message, name, lineNo,
                           "falta a linha de versao: um arquivo de voo comeca com \"%s\"",
                           FLIGHT_VERSION_LINE);
                return 0;
            }
            if (words.size() != 2) {
                flightFail(message, name, lineNo, "a linha de versao deve ser exatamente \"%s\"",
                           FLIGHT_VERSION_LINE);
                return 0;
            }
            if (words[1] != "1") {
                flightFail(message, name, lineNo,
                           "versao de voo desconhecida: %.40s (este programa le a versao 1)",
                           words[1].c_str());
                return 0;
            }
            sawVersion = 1;
            continue;
        }

        // A key: the time, the word CAMERA if a copied line was pasted after it, 14 fields.
        if (words[0] == "CAMERA") {
            flightFail(message, name, lineNo,
                       "falta o tempo: uma chave comeca pelo tempo em segundos, antes de CAMERA");
            return 0;
        }
        if (words.size() >= 2 && words[1] == "CAMERA")
            words.erase(words.begin() + 1);
        if (words.size() != 15) {
            flightFail(message, name, lineNo,
                       "uma chave tem 15 campos (o tempo e os 14 da linha CAMERA), esta tem %s%d",
                       words.size() > 15 ? "mais de " : "",
                       (int)std::min(words.size(), (size_t)15));
            return 0;
        }
        double v[13];
        for (int f = 0; f < 13; f++) {
            if (!flightReadDouble(words[f], &v[f])) {
                flightFail(message, name, lineNo, "o campo %d (%s) nao e um numero: \"%.40s\"",
                           f + 1, FLIGHT_FIELD_NAMES[f], words[f].c_str());
                return 0;
            }
            if (!std::isfinite(v[f])) {
                flightFail(message, name, lineNo, "o campo %d (%s) nao e finito: %.40s", f + 1,
                           FLIGHT_FIELD_NAMES[f], words[f].c_str());
                return 0;
            }
        }
        int size[2];
        for (int f = 13; f < 15; f++) {
            if (!flightReadInt(words[f], &size[f - 13])) {
                flightFail(message, name, lineNo,
                           "o campo %d (%s) nao e um numero inteiro: \"%.40s\"", f + 1,
                           FLIGHT_FIELD_NAMES[f], words[f].c_str());
                return 0;
            }
        }
        // The size a scene's CAMERA line may ask for: the traced image is that size.
        if (size[0] < 1 || size[0] > 65535 || size[1] < 1 || size[1] > 65535 ||
            (long)size[0] * size[1] > IMG_MAX_READ_PIXELS) {
            flightFail(message, name, lineNo,
                       "tamanho de imagem invalido (%d x %d): de 1 a 65535 pixels em cada "
                       "direcao e no maximo %ld pixels",
                       size[0], size[1], IMG_MAX_READ_PIXELS);
            return 0;
        }
        FlightKey key;
        key.time = v[0];
        key.eye = vecMake(v[1], v[2], v[3], 1.0);
        key.center = vecMake(v[4], v[5], v[6], 1.0);
        key.up = vecMake(v[7], v[8], v[9], 1.0);
        key.fovy = v[10];
        key.zNear = v[11];
        key.zFar = v[12];
        key.width = size[0];
        key.height = size[1];
        if (!keys.empty()) {
            const FlightKey &last = keys.back();
            if (!(key.time > last.time)) {
                flightFail(message, name, lineNo,
                           "o tempo %.17g nao e maior que o da chave anterior (%.17g): os tempos "
                           "devem crescer",
                           key.time, last.time);
                return 0;
            }
            if (key.width != last.width || key.height != last.height) {
                flightFail(message, name, lineNo,
                           "o tamanho %d x %d difere do da primeira chave (%d x %d, linha %d): "
                           "todas as chaves tem o mesmo tamanho",
                           key.width, key.height, last.width, last.height, firstKeyLine);
                return 0;
            }
        } else {
            firstKeyLine = lineNo;
        }
        keys.push_back(key);
    }
    if (!sawVersion) {
        flightFail(message, name, lineNo > 0 ? lineNo : 1,
                   "arquivo vazio: falta a linha de versao \"%s\"", FLIGHT_VERSION_LINE);
        return 0;
    }
    if (keys.empty()) {
        flightFail(message, name, lineNo, "nenhuma chave: um voo precisa de ao menos uma");
        return 0;
    }
    flight->keys.swap(keys);
    return 1;
}

int flightRead(const char *path, Flight *flight, std::string *message) {
    flight->keys.clear();
    FILE *file = imgOpenInput(path);
    if (!file) {
        if (message)
            *message =
                std::string(path) + (errno == EISDIR ? ": e uma pasta, nao um arquivo de voo"
                                                     : std::string(": ") + imgFileReason(errno));
        return 0;
    }
    std::string text;
    char buffer[65536];
    int tooLarge = 0;
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if ((long)(text.size() + n) > FLIGHT_MAX_FILE_BYTES) {
            tooLarge = 1;
            break;
        }
        text.append(buffer, n);
    }
    int readError = std::ferror(file);
    std::fclose(file);
    if (tooLarge || readError) {
        if (message)
            *message = std::string(path) +
                       (tooLarge ? ": grande demais para um arquivo de voo" : ": erro de leitura");
        return 0;
    }
    return flightParse(text.data(), text.size(), path, flight, message);
}

// ---------------------------------------------------------------------------------------
// Writing

int flightFormatKey(const FlightKey &key, char *text, size_t size) {
    if (!text || size == 0)
        return -1;
    int n = std::snprintf(text, size,
                          "%.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g "
                          "%.17g %.17g %d %d",
                          key.time, key.eye.x, key.eye.y, key.eye.z, key.center.x, key.center.y,
                          key.center.z, key.up.x, key.up.y, key.up.z, key.fovy, key.zNear, key.zFar,
                          key.width, key.height);
    if (n < 0 || (size_t)n >= size) {
        text[0] = '\0';
        return -1;
    }
    return n;
}

int flightWriteStream(FILE *file, const Flight &flight) {
    if (std::fprintf(file,
                     "%s\n# tempo  olho x y z  centro x y z  up x y z  fovy near far  "
                     "largura altura\n",
                     FLIGHT_VERSION_LINE) < 0)
        return 0;
    char line[FLIGHT_LINE_MAX];
    for (const FlightKey &key : flight.keys) {
        if (flightFormatKey(key, line, sizeof line) < 0 || std::fprintf(file, "%s\n", line) < 0)
            return 0;
    }
    return 1;
}

static int flightWriteKeys(FILE *file, const void *context) {
    return flightWriteStream(file, *(const Flight *)context);
}

int flightWrite(const char *path, const Flight &flight, std::string *message) {
    if (imgWriteFile(path, 0, flightWriteKeys, &flight))
        return 1;
    if (message)
        *message = std::string(path ? path : "") +
                   ": nao foi possivel gravar o voo: " + imgFileReason(errno);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Time

double flightDuration(const Flight &flight) {
    if (flight.keys.size() < 2)
        return 0.0;
    return flight.keys.back().time - flight.keys.front().time;
}

int flightFrameCount(const Flight &flight, double fps) {
    double duration = flightDuration(flight);
    if (!(fps > 0.0) || !std::isfinite(fps) || !(duration > 0.0))
        return 1;
    // Frame k lies at first + k / fps; the last whole frame within the flight, allowing a
    // millionth of a frame for the rounding of a duration that is a whole number of frames.
    double last = std::floor(duration * fps + 1e-6);
    if (!(last < (double)INT_MAX - 1.0))
        return INT_MAX;
    int count = (int)last + 1;
    // The times the frames are rendered at must not pass the last key by more than that
    // (rounding in the sum can put the last one a frame out; never more).
    const FlightKey &first = flight.keys.front(), &end = flight.keys.back();
    for (int i = 0; i < 2 && count > 1 && first.time + (count - 1) / fps > end.time + 1e-6 / fps;
         i++)
        count--;
    return count;
}

// ---------------------------------------------------------------------------------------
// Interpolation
//
// Each vector of the camera (eye, centre, up) follows its own centripetal Catmull-Rom
// spline through the keys: the spline's parameter advances by the square root of the
// distance between consecutive keys, which keeps the curve from looping or overshooting
// where keys are unevenly far apart. The spline is smooth in its own parameter; to make the
// motion smooth in time as well, the parameter is itself a monotone cubic of time through the
// keys (the same curve fovy, near and far follow): its slope at a key is the harmonic mean
// of the rates of the segments on either side, so the speed changes smoothly across a key
// however differently long the segments around it last, never overshoots, and is zero at a
// key next to a segment where the vector stands still.

// Which key position j names, for j from -1 to n: outside the keys, a loop wraps (its first
// and last keys are the same) and an open flight has no key (-1).
static int flightWrap(int j, int n, int loop) {
    if (j >= 0 && j < n)
        return j;
    if (!loop)
        return -1;
    return j < 0 ? n - 2 : 1;
}

typedef Vector (*FlightVectorOf)(const FlightKey &key);
static Vector flightEyeOf(const FlightKey &key) { return key.eye; }
static Vector flightCenterOf(const FlightKey &key) { return key.center; }
static Vector flightUpOf(const FlightKey &key) { return key.up; }

typedef double (*FlightScalarOf)(const FlightKey &key);
static double flightFovyOf(const FlightKey &key) { return key.fovy; }
static double flightNearOf(const FlightKey &key) { return key.zNear; }
static double flightFarOf(const FlightKey &key) { return key.zFar; }

static double flightDistance(Vector a, Vector b) { return vecLength(vecSub(a, b)); }

// The slope at the key a segment shares with a neighbour, in units of the segment's own
// secant slope `here`, for a monotone cubic: the harmonic mean of the two secants when they
// have the same sign (between 0 and 2 secants: the curve stays within its keys), else 0.
// Written as a ratio so that secants too steep for a double (keys a hair apart in time)
// still give the limit; two infinite secants give 1.
static double flightKeySlope(double other, double here) {
    if (!(other * here > 0.0))
        return 0.0;
    double share = 2.0 / (1.0 + here / other);
    return share >= 0.0 && share <= 2.0 ? share : 1.0;
}

// The cubic Hermite on u in 0..1 from 0 to 1 with slopes m0 and m1 (in units of the
// segment's own secant).
static double flightHermite(double u, double m0, double m1) {
    double u2 = u * u, u3 = u2 * u;
    return (u3 - 2.0 * u2 + u) * m0 + (3.0 * u2 - 2.0 * u3) + (u3 - u2) * m1;
}

// The secant slope of the quantity `step` over segment j (from key j to key j + 1), wrapping
// over a loop; an open flight's missing segment before the first or after the last key takes
// the nearest real one, so the ends move at their segment's own rate.
template <typename Step>
static double flightSecant(const Flight &flight, int j, int loop, Step step) {
    int n = (int)flight.keys.size();
    if (j < 0)
        j = loop ? n - 2 : 0;
    if (j > n - 2)
        j = loop ? 0 : n - 2;
    const FlightKey &a = flight.keys[j], &b = flight.keys[j + 1];
    return step(a, b) / (b.time - a.time);
}

// The value of a scalar at u of segment i on the monotone cubic through the keys.
static double flightScalarAt(const Flight &flight, int i, double u, int loop, FlightScalarOf of) {
    auto step = [of](const FlightKey &a, const FlightKey &b) { return of(b) - of(a); };
    double before = flightSecant(flight, i - 1, loop, step);
    double here = flightSecant(flight, i, loop, step);
    double after = flightSecant(flight, i + 1, loop, step);
    double y0 = of(flight.keys[i]), y1 = of(flight.keys[i + 1]);
    if (here == 0.0)
        return y0;
    double h = flightHermite(u, flightKeySlope(before, here), flightKeySlope(after, here));
    double result = y0 + h * (y1 - y0);
    // Keys so far apart that their difference overflows: the same point as a blend.
    return std::isfinite(result) ? result : (1.0 - h) * y0 + h * y1;
}

// The value of a vector at u of segment i on its centripetal Catmull-Rom spline, timed by a
// monotone cubic of its spline parameter.
static Vector flightVectorAt(const Flight &flight, int i, double u, int loop, FlightVectorOf of) {
    int n = (int)flight.keys.size();
    Vector p1 = of(flight.keys[i]), p2 = of(flight.keys[i + 1]);
    double d12 = flightDistance(p1, p2);
    if (!(d12 > 0.0))
        return p1;

    // Neighbours beyond the segment; a missing one, or one at the very same place (whose
    // knot interval would be zero), is replaced by the segment's end mirrored through its
    // near end, which continues the segment in a straight line.
    int j0 = flightWrap(i - 1, n, loop), j3 = flightWrap(i + 2, n, loop);
    Vector p0 = j0 >= 0 ? of(flight.keys[j0]) : p1;
    Vector p3 = j3 >= 0 ? of(flight.keys[j3]) : p2;
    double d01 = flightDistance(p0, p1), d23 = flightDistance(p2, p3);
    if (!(d01 > 0.0)) {
        p0 = vecSub(vecScale(2.0, p1), p2);
        d01 = d12;
    }
    if (!(d23 > 0.0)) {
        p3 = vecSub(vecScale(2.0, p2), p1);
        d23 = d12;
    }

    // The time law: the spline parameter's advance on this segment as a monotone cubic of u.
    auto step = [of](const FlightKey &a, const FlightKey &b) {
        return std::sqrt(flightDistance(of(a), of(b)));
    };
    double before = flightSecant(flight, i - 1, loop, step);
    double here = flightSecant(flight, i, loop, step);
    double after = flightSecant(flight, i + 1, loop, step);
    double m0 = flightKeySlope(before, here), m1 = flightKeySlope(after, here);

    // Knots at the square roots of the distances (centripetal), and the curve by the
    // pyramid of linear blends between the four points.
    double t0 = 0.0, t1 = std::sqrt(d01), t2 = t1 + std::sqrt(d12), t3 = t2 + std::sqrt(d23);
    double s = t1 + flightHermite(u, m0, m1) * (t2 - t1);
    auto blend = [s](Vector a, Vector b, double ta, double tb) {
        return vecAdd(vecScale((tb - s) / (tb - ta), a), vecScale((s - ta) / (tb - ta), b));
    };
    Vector a1 = blend(p0, p1, t0, t1), a2 = blend(p1, p2, t1, t2), a3 = blend(p2, p3, t2, t3);
    Vector b1 = blend(a1, a2, t0, t2), b2 = blend(a2, a3, t1, t3);
    Vector c = blend(b1, b2, t1, t2);
    c.w = 1.0;
    return c;
}

static int flightSameVector(Vector a, Vector b) { return std::memcmp(&a, &b, sizeof a) == 0; }

static int flightSameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

int flightSameKey(const FlightKey &a, const FlightKey &b) {
    return flightSameDouble(a.time, b.time) && flightSameVector(a.eye, b.eye) &&
           flightSameVector(a.center, b.center) && flightSameVector(a.up, b.up) &&
           flightSameDouble(a.fovy, b.fovy) && flightSameDouble(a.zNear, b.zNear) &&
           flightSameDouble(a.zFar, b.zFar) && a.width == b.width && a.height == b.height;
}

FlightKey flightAt(const Flight &flight, double t) {
    FlightKey result{};
    int n = (int)flight.keys.size();
    if (n == 0)
        return result;
    const FlightKey &first = flight.keys.front(), &last = flight.keys.back();
    if (n == 1 || !(t > first.time))
        return first;
    if (t >= last.time)
        return last;
    // The segment i with keys[i].time <= t < keys[i + 1].time.
    auto after = std::upper_bound(flight.keys.begin(), flight.keys.end(), t,
                                  [](double v, const FlightKey &k) { return v < k.time; });
    int i = (int)(after - flight.keys.begin()) - 1;
    const FlightKey &k0 = flight.keys[i], &k1 = flight.keys[i + 1];
    if (t == k0.time)
        return k0;
    int loop = n >= 3 && flightSameVector(first.eye, last.eye) &&
               flightSameVector(first.center, last.center) && flightSameVector(first.up, last.up);
    double u = (t - k0.time) / (k1.time - k0.time);

    result.time = t;
    result.eye = flightVectorAt(flight, i, u, loop, flightEyeOf);
    result.center = flightVectorAt(flight, i, u, loop, flightCenterOf);
    result.fovy = flightScalarAt(flight, i, u, loop, flightFovyOf);
    result.zNear = flightScalarAt(flight, i, u, loop, flightNearOf);
    result.zFar = flightScalarAt(flight, i, u, loop, flightFarOf);
    result.width = k0.width;
    result.height = k0.height;

    // Up: interpolated, then without its part along the line of sight, so that it stays
    // perpendicular to the view however the keys' up vectors and directions were given.
    Vector up = flightVectorAt(flight, i, u, loop, flightUpOf);
    Vector sight = vecNormalize(vecSub(result.center, result.eye));
    Vector across = vecSub(up, vecScale(vecDot(up, sight), sight));
    if (vecLength(sight) > 0.5 && vecLength(across) > 1e-9 * vecLength(up))
        up = across;
    up.w = 1.0;
    result.up = up;
    return result;
}

// ---------------------------------------------------------------------------------------
// Cameras and the turntable

FlightKey flightKeyFromCamera(const Camera *camera, double time) {
    FlightKey key;
    key.time = time;
    key.eye = vecMake(camera->eye.x, camera->eye.y, camera->eye.z, 1.0);
    key.center = vecMake(camera->center.x, camera->center.y, camera->center.z, 1.0);
    key.up = vecMake(camera->up.x, camera->up.y, camera->up.z, 1.0);
    key.fovy = camera->fovy;
    key.zNear = camera->zNear;
    key.zFar = camera->zFar;
    key.width = camGetWidth(camera);
    key.height = camGetHeight(camera);
    return key;
}

Camera *flightKeyCamera(const FlightKey &key) {
    return camCreate(key.eye, key.center, key.up, key.fovy, key.zNear, key.zFar, key.width,
                     key.height);
}

Flight flightTurntable(const Camera *camera, double seconds, int keys) {
    Flight flight;
    if (!camera || keys < 3 || !(seconds > 0.0) || !std::isfinite(seconds))
        return flight;
    FlightKey start = flightKeyFromCamera(camera, 0.0);
    // The eye relative to the centre, turned about the up axis through the centre: the
    // rotation keeps its height along the axis and its distance from it.
    Vector axis = vecNormalize(start.up);
    Vector offset = vecSub(start.eye, start.center);
    flight.keys.reserve(keys);
    flight.keys.push_back(start);
    for (int k = 1; k < keys - 1; k++) {
        FlightKey key = start;
        key.time = seconds * k / (keys - 1);
        double angle = 360.0 * k / (keys - 1);
        key.eye = vecAdd(start.center, mtxTransform(mtxRotation(angle, axis), offset));
        key.eye.w = 1.0;
        flight.keys.push_back(key);
    }
    // The circle closes exactly where it began, so the flight is a loop.
    FlightKey end = start;
    end.time = seconds;
    flight.keys.push_back(end);
    return flight;
}
