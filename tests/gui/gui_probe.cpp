// tests/gui/gui_probe.cpp: the eyes and hands of the GUI tests that xdotool lacks. Reads the
// canvas straight from the X server, compares it with TGA files, watches a trace grow, closes
// a window as a window manager would, and computes where the navigation keys put the camera.
//
//   gui_probe canvas WID                    prints the canvas window: id x y width height
//   gui_probe grab WIN OUT.ppm [X Y W H]    saves the window's pixels (or a rectangle's)
//   gui_probe settle WIN OUT.ppm            waits until the window shows a picture (not all
//                                           black) that stays for 0.3 s, then saves it
//   gui_probe same WIN FILE.tga TOL         window equals the picture within TOL per channel
//   gui_probe wait WIN FILE.tga TOL SECS    waits until it does
//   gui_probe blank WIN                     every pixel of the window is black
//   gui_probe differ WIN OTHER.ppm [X Y W H]     the window (or rectangle) differs from an
//                                           earlier grab
//   gui_probe unchanged WIN OTHER.ppm [X Y W H]  it equals an earlier grab
//   gui_probe rows WIN FINAL.tga SECS       a trace grows bottom row first to FINAL (the
//                                           row under way may show some of its pixels);
//                                           prints "watching" once it has the first look
//   gui_probe partial WIN FINAL.tga         the window shows a trace part-way to FINAL (as
//                                           for rows); prints the complete rows and the
//                                           pixels shown of the row under way
//   gui_probe drafted WIN DRAFT.tga DIM TOL the window shows the draft DRAFT, each channel
//                                           times DIM (within TOL), in at least its upper
//                                           half: every row from some row J up; prints J
//   gui_probe react EVENT WIN MODE REF.ppm SECS [X Y W H]
//                                           sends one input event and prints how long the
//                                           window (or its rectangle) took to show the answer:
//                                           EVENT click:X,Y (screen), key:KEYSYM or
//                                           remap:WID (the window unmapped, then mapped: an
//                                           expose); MODE equal (REF shown), differ (no longer
//                                           REF) or restore (every non-black pixel of REF back)
//   gui_probe preview WIN TRACED.tga R G B  the preview shows the traced picture's objects
//                                           over background (R, G, B) (0..255)
//   gui_probe scaled WIN FILE.tga TOL S OX OY   the window shows the picture scaled by S
//                                           (nearest pixel) with its lower-left corner at
//                                           (OX, OY) from the window's lower left, black around
//   gui_probe crop FILE.tga X Y W H OUT.tga the W x H rectangle of a picture whose top-left
//                                           pixel is (X, Y), Y from the top row, as a picture
//   gui_probe head FILE.tga REF.tga K      FILE holds rows 0..K-1 of REF, the rest black
//   gui_probe splice FILE.tga A.tga B.tga   FILE holds rows 0..k-1 of A and k.. of B,
//                                           0 < k < height (bytes equal)
//   gui_probe close WID                     asks the window to close (WM_DELETE_WINDOW)
//   gui_probe clipboard                     prints the CLIPBOARD selection's text (UTF-8)
//   gui_probe drop X Y URI...               drops the URIs (a text/uri-list) at screen point
//                                           (X, Y) as a file manager does, through the X
//                                           drag-and-drop protocol (XDND): prints what the
//                                           target answered; 0 when it took the drop
//   gui_probe popup                         prints the menu window open on the screen (an
//                                           unnamed override-redirect window): id x y w h
//   gui_probe menurows WIN N               the menu window WIN (from popup) as N item rows
//                                           of equal height: prints for each "ROW INK GAP",
//                                           GAP the widest blank between its first and last
//                                           ink in pixels (between an item's label and its
//                                           shortcut), INK the darkest ink right of it (0
//                                           black .. 255 white: a greyed shortcut is light)
//   gui_probe pixel FILE.tga X Y            prints the bytes R G B of pixel (X, Y), Y from
//                                           the bottom row
//   gui_probe camera EX EY EZ CX CY CZ UX UY UZ KEY...   eye and centre after the keys
//                                           (w s a d left right up down)
// settle, same, blank, differ, unchanged and preview look again and again until they hold, for up
// to GUI_PROBE_WAIT seconds (when set; wait for at least that long).
// Exit status 0 when the check holds, 1 when it does not, 2 on bad use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "image/image.h"
#include "math/vector.h"

namespace {

struct Rgb {
    std::vector<unsigned char> px; // rows top to bottom, R G B
    int w = 0, h = 0;
    unsigned char *at(int x, int row) { return &px[3 * ((size_t)row * w + x)]; }
};

Display *dpy;

// Set while a check is tried again and again (see patiently): its failures say nothing.
bool quietTries = false;

// A check's reason for failing, on stderr, unless it is to be tried again.
void tell(const char *format, ...) __attribute__((format(printf, 1, 2)));
void tell(const char *format, ...) {
    if (quietTries)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}

int ignoreXErrors(Display *, XErrorEvent *) { return 0; }

Window parseWindow(const char *s) { return (Window)strtoul(s, nullptr, 0); }

// A rectangle of a window; the whole window when w is 0.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The window's pixels (or the rectangle's), or false when they cannot be read (gone,
// unmapped, outside).
bool grab(Window win, Rgb *out, Rect r = Rect()) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, win, &a) || a.map_state != IsViewable)
        return false;
    if (r.w <= 0)
        r = Rect{0, 0, a.width, a.height};
    if (r.x < 0 || r.y < 0 || r.h <= 0 || r.x + r.w > a.width || r.y + r.h > a.height)
        return false;
    XImage *img = XGetImage(dpy, win, r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
    if (!img)
        return false;
    out->w = r.w;
    out->h = r.h;
    out->px.assign((size_t)r.w * r.h * 3, 0);
    unsigned long masks[3] = {img->red_mask, img->green_mask, img->blue_mask};
    int shifts[3] = {0, 0, 0};
    for (int c = 0; c < 3; c++) {
        while (masks[c] && !(masks[c] & 1)) {
            masks[c] >>= 1;
            shifts[c]++;
        }
    }
    for (int y = 0; y < r.h; y++)
        for (int x = 0; x < r.w; x++) {
            unsigned long p = XGetPixel(img, x, y);
            for (int c = 0; c < 3; c++) {
                unsigned long m = masks[c];
                out->at(x, y)[c] = (unsigned char)(((p >> shifts[c]) & m) * 255 / (m ? m : 1));
            }
        }
    XDestroyImage(img);
    return true;
}

// A TGA file as screen rows (top first).
bool readTga(const char *file, Rgb *out) {
    Image *img = imgReadTGA(file);
    if (!img)
        return false;
    out->w = img->width;
    out->h = img->height;
    out->px.assign((size_t)out->w * out->h * 3, 0);
    for (int y = 0; y < out->h; y++)
        memcpy(out->at(0, out->h - 1 - y), img->pixels + 3 * (size_t)y * out->w,
               3 * (size_t)out->w);
    imgDestroy(img);
    return true;
}

bool readPpm(const char *file, Rgb *out) {
    FILE *f = fopen(file, "rb");
    if (!f)
        return false;
    int maxv = 0;
    bool ok = fscanf(f, "P6 %d %d %d", &out->w, &out->h, &maxv) == 3 && maxv == 255 &&
              fgetc(f) != EOF && out->w > 0 && out->h > 0;
    if (ok) {
        out->px.assign((size_t)out->w * out->h * 3, 0);
        ok = fread(out->px.data(), 1, out->px.size(), f) == out->px.size();
    }
    fclose(f);
    return ok;
}

bool writePpm(const char *file, const Rgb &img) {
    FILE *f = fopen(file, "wb");
    if (!f)
        return false;
    fprintf(f, "P6\n%d %d\n255\n", img.w, img.h);
    bool ok = fwrite(img.px.data(), 1, img.px.size(), f) == img.px.size();
    return fclose(f) == 0 && ok;
}

int channelDiff(const unsigned char *a, const unsigned char *b) {
    int d = 0;
    for (int c = 0; c < 3; c++)
        d = std::max(d, std::abs((int)a[c] - (int)b[c]));
    return d;
}

// Largest channel difference over the whole picture; -1 when the sizes differ.
int maxDiff(Rgb &a, Rgb &b, long *over, int tol) {
    if (a.w != b.w || a.h != b.h)
        return -1;
    int worst = 0;
    *over = 0;
    for (int y = 0; y < a.h; y++)
        for (int x = 0; x < a.w; x++) {
            int d = channelDiff(a.at(x, y), b.at(x, y));
            worst = std::max(worst, d);
            if (d > tol)
                (*over)++;
        }
    return worst;
}

bool isBlack(const unsigned char *p) { return !p[0] && !p[1] && !p[2]; }

// The same size, and no channel differs by more than tol.
bool maxDiffWithin(Rgb &a, Rgb &b, int tol) {
    long over = 0;
    int worst = maxDiff(a, b, &over, tol);
    return worst >= 0 && worst <= tol;
}

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int cmdCanvas(Window top) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, top, &root, &parent, &children, &n))
        return 1;
    for (unsigned i = 0; i < n; i++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable) {
            printf("%lu %d %d %d %d\n", children[i], a.x, a.y, a.width, a.height);
            XFree(children);
            return 0;
        }
    }
    if (children)
        XFree(children);
    fprintf(stderr, "gui_probe: no canvas inside window %lu\n", top);
    return 1;
}

int cmdSame(Window win, const char *file, int tol) {
    Rgb want, got;
    if (!readTga(file, &want)) {
        tell("gui_probe: cannot read %s\n", file);
        return 2;
    }
    long over = 0;
    int worst = grab(win, &got) ? maxDiff(got, want, &over, tol) : -1;
    if (worst >= 0 && worst <= tol)
        return 0;
    if (worst < 0)
        tell("gui_probe: window %dx%d, picture %dx%d\n", got.w, got.h, want.w, want.h);
    else
        tell("gui_probe: %ld pixels differ by more than %d (worst %d)\n", over, tol, worst);
    return 1;
}

int cmdBlank(Window win) {
    Rgb got;
    if (!grab(win, &got))
        return 1;
    for (int y = 0; y < got.h; y++)
        for (int x = 0; x < got.w; x++)
            if (!isBlack(got.at(x, y))) {
                tell("gui_probe: pixel (%d, %d) is not black\n", x, y);
                return 1;
            }
    return 0;
}

// The window's picture once drawn: not all black, and the same in two looks 0.3 s apart.
int cmdSettle(Window win, const char *file) {
    Rgb first, second;
    if (!grab(win, &first))
        return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!grab(win, &second))
        return 1;
    long over = 0;
    if (maxDiff(first, second, &over, 0) != 0) {
        tell("gui_probe: the window is still changing\n");
        return 1;
    }
    bool drawn = false;
    for (int y = 0; y < second.h && !drawn; y++)
        for (int x = 0; x < second.w && !drawn; x++)
            drawn = !isBlack(second.at(x, y));
    if (!drawn) {
        tell("gui_probe: the window is all black\n");
        return 1;
    }
    return writePpm(file, second) ? 0 : 2;
}

// wantChange 1: the window must differ from the earlier grab; 0: it must equal it.
int cmdDiffer(Window win, const char *file, bool wantChange, Rect rect) {
    Rgb before, got;
    if (!readPpm(file, &before) || !grab(win, &got, rect))
        return 2;
    long over = 0;
    int worst = maxDiff(got, before, &over, 0);
    if ((worst != 0) == wantChange)
        return 0;
    if (wantChange)
        tell("gui_probe: the window has not changed\n");
    else
        tell("gui_probe: the window has changed (%ld pixels, worst %d)\n", over, worst);
    return 1;
}

// A screen state during a trace: image rows 0..k-1 as in the final picture (within 1), in row
// k (the row under way) every pixel either black or as in the final picture, and every row
// above black. False when the window shows something else; *k and *shown (the pixels of row
// k that are not black) otherwise.
bool traceState(Rgb &got, Rgb &want, int *k, int *shown) {
    int h = got.h;
    *k = 0;
    *shown = 0;
    // Image row y is screen row h - 1 - y.
    while (*k < h) {
        bool match = true;
        for (int x = 0; x < got.w && match; x++)
            match = channelDiff(got.at(x, h - 1 - *k), want.at(x, h - 1 - *k)) <= 1;
        if (!match)
            break;
        (*k)++;
    }
    for (int x = 0; x < got.w && *k < h; x++) {
        const unsigned char *p = got.at(x, h - 1 - *k);
        if (isBlack(p))
            continue;
        if (channelDiff(p, want.at(x, h - 1 - *k)) > 1)
            return false;
        (*shown)++;
    }
    for (int y = *k + 1; y < h; y++)
        for (int x = 0; x < got.w; x++)
            if (!isBlack(got.at(x, h - 1 - y)))
                return false;
    return true;
}

// The rows from some row j up show `draft` times dim (within tol), and j is in the lower half
// of the picture; *j receives it.
bool draftState(Rgb &got, Rgb &draft, double dim, int tol, int *j) {
    int h = got.h;
    *j = h;
    while (*j > 0) {
        int y = *j - 1;
        bool match = true;
        for (int x = 0; x < got.w && match; x++) {
            const unsigned char *p = got.at(x, h - 1 - y), *q = draft.at(x, h - 1 - y);
            for (int c = 0; c < 3 && match; c++)
                match = std::abs((int)p[c] - (int)std::lround(q[c] * dim)) <= tol;
        }
        if (!match)
            break;
        (*j)--;
    }
    return *j <= h / 2;
}

int cmdDrafted(Window win, const char *file, double dim, int tol) {
    Rgb want, got;
    if (!readTga(file, &want))
        return 2;
    int j = 0;
    if (!grab(win, &got) || got.w != want.w || got.h != want.h ||
        !draftState(got, want, dim, tol, &j)) {
        tell("gui_probe: the window does not show the draft %s above its lower half (from row "
             "%d)\n",
             file, j);
        return 1;
    }
    printf("%d\n", j);
    return 0;
}

int cmdPartial(Window win, const char *file) {
    Rgb want, got;
    if (!readTga(file, &want))
        return 2;
    int k = 0, shown = 0;
    if (!grab(win, &got) || got.w != want.w || got.h != want.h ||
        !traceState(got, want, &k, &shown)) {
        tell("gui_probe: the window shows no trace part-way to %s\n", file);
        return 1;
    }
    printf("%d %d\n", k, shown);
    return 0;
}

// Screen states during a trace (traceState), watched until k reaches the height; the states
// seen must never go back, and at least one must be part-way.
int cmdRows(Window win, const char *file, double seconds) {
    Rgb want, got;
    if (!readTga(file, &want))
        return 2;
    double end = now() + seconds;
    int last = -1, partial = 0, grabs = 0, invalidAfter = 0;
    std::string seen;
    while (now() < end) {
        if (!grab(win, &got) || got.w != want.w || got.h != want.h)
            continue;
        if (grabs++ == 0) {
            // The caller may start the trace now.
            printf("watching\n");
            fflush(stdout);
        }
        int h = got.h, k = 0, shown = 0;
        if (!traceState(got, want, &k, &shown)) {
            if (last >= 0)
                invalidAfter++;
            continue; // before the first row: the preview is still up
        }
        if (k != last)
            seen += " " + std::to_string(k);
        if (k < last) {
            tell("gui_probe: rows went back from %d to %d (seen:%s)\n", last, k, seen.c_str());
            return 1;
        }
        last = k;
        if (k > 0 && k < h)
            partial++;
        if (k == h)
            break;
    }
    printf("rows seen:%s (%d grabs, %d part-way)\n", seen.c_str(), grabs, partial);
    if (last != want.h || partial == 0 || invalidAfter > 0) {
        tell("gui_probe: trace check failed: last %d of %d, %d part-way, %d bad\n", last, want.h,
             partial, invalidAfter);
        return 1;
    }
    return 0;
}

// The preview shows objects where the traced picture does, over the background colour.
int cmdPreview(Window win, const char *file, int r, int g, int b) {
    Rgb traced, got;
    if (!readTga(file, &traced) || !grab(win, &got))
        return 2;
    if (got.w != traced.w || got.h != traced.h) {
        tell("gui_probe: preview %dx%d, traced %dx%d\n", got.w, got.h, traced.w, traced.h);
        return 1;
    }
    const unsigned char bg[3] = {(unsigned char)r, (unsigned char)g, (unsigned char)b};
    long agree = 0, objects = 0, background = 0, n = (long)got.w * got.h;
    for (int y = 0; y < got.h; y++)
        for (int x = 0; x < got.w; x++) {
            bool objPreview = channelDiff(got.at(x, y), bg) > 1;
            bool objTraced = channelDiff(traced.at(x, y), bg) > 1;
            agree += objPreview == objTraced;
            objects += objPreview;
            background += !objPreview;
        }
    if (!quietTries)
        printf("preview: %ld of %ld pixels agree, %ld object, %ld background\n", agree, n, objects,
               background);
    if (agree < n * 9 / 10 || objects < n / 50 || background < n / 10)
        return 1;
    return 0;
}

// A picture whose lower rows come from A and upper rows from B, split at a row k strictly
// inside: what a toggle switched during a trace gives.
int cmdSplice(const char *file, const char *fileA, const char *fileB) {
    Image *img = imgReadTGA(file), *a = imgReadTGA(fileA), *b = imgReadTGA(fileB);
    int result = 1;
    if (!img || !a || !b) {
        result = 2;
    } else if (img->width != a->width || img->height != a->height || img->width != b->width ||
               img->height != b->height) {
        fprintf(stderr, "gui_probe: sizes differ\n");
    } else {
        int h = img->height;
        size_t row = 3 * (size_t)img->width;
        auto same = [&](const Image *other, int y) {
            return memcmp(img->pixels + row * y, other->pixels + row * y, row) == 0;
        };
        int lowA = 0; // rows 0..lowA-1 equal A's
        while (lowA < h && same(a, lowA))
            lowA++;
        int highB = h; // rows highB..h-1 equal B's
        while (highB > 0 && same(b, highB - 1))
            highB--;
        int from = std::max(highB, 1), to = std::min(lowA, h - 1);
        printf("splice: rows below %d as the first picture, from %d on as the second\n", lowA,
               highB);
        if (from <= to)
            result = 0;
        else
            fprintf(stderr, "gui_probe: no split row strictly inside the picture\n");
    }
    imgDestroy(img);
    imgDestroy(a);
    imgDestroy(b);
    return result;
}

// Every pixel that is not black in `before` is back (within 1) in `got`; `before` has some.
bool restored(Rgb &got, Rgb &before) {
    if (got.w != before.w || got.h != before.h)
        return false;
    long shown = 0;
    for (int y = 0; y < got.h; y++)
        for (int x = 0; x < got.w; x++) {
            if (isBlack(before.at(x, y)))
                continue;
            if (channelDiff(got.at(x, y), before.at(x, y)) > 1)
                return false;
            shown++;
        }
    return shown > 0;
}

// Sends one input event through the XTest extension (as a person's would arrive) or, for
// remap, unmaps the window and maps it again; then grabs the watched window until it shows
// the answer, and prints the time from the event to that grab.
int cmdReact(const char *event, Window win, const char *mode, const char *refFile, double seconds,
             Rect rect) {
    Rgb ref, got;
    if (!readPpm(refFile, &ref))
        return 2;
    std::string ev = event, m = mode;
    if (m != "equal" && m != "differ" && m != "restore")
        return 2;
    int major = 0, minor = 0, eventBase = 0, errorBase = 0;
    if (ev.rfind("remap:", 0) != 0 &&
        !XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor)) {
        fprintf(stderr, "gui_probe: no XTest extension\n");
        return 2;
    }
    double t0 = 0.0;
    if (ev.rfind("click:", 0) == 0) {
        int x = 0, y = 0;
        if (sscanf(ev.c_str() + 6, "%d,%d", &x, &y) != 2)
            return 2;
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        XSync(dpy, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        t0 = now();
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        XSync(dpy, False);
    } else if (ev.rfind("key:", 0) == 0) {
        KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(ev.c_str() + 4));
        if (!code)
            return 2;
        t0 = now();
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XSync(dpy, False);
    } else if (ev.rfind("remap:", 0) == 0) {
        Window top = parseWindow(ev.c_str() + 6);
        XUnmapWindow(dpy, top);
        XSync(dpy, False);
        for (int i = 0; i < 200; i++) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(dpy, top, &a) || a.map_state == IsUnmapped)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        t0 = now();
        XMapWindow(dpy, top);
        XSync(dpy, False);
    } else {
        return 2;
    }
    double end = t0 + seconds;
    do {
        if (grab(win, &got, rect)) {
            bool answered = m == "equal"    ? maxDiffWithin(got, ref, 1)
                            : m == "differ" ? !maxDiffWithin(got, ref, 0)
                                            : restored(got, ref);
            if (answered) {
                printf("answered in %.1f ms\n", 1000.0 * (now() - t0));
                return 0;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (now() < end);
    printf("no answer within %.0f ms\n", 1000.0 * seconds);
    return 1;
}

// The picture scaled by s with its lower-left corner at (ox, oy) of the window, counted from
// the window's lower left: each window pixel shows the picture's pixel whose scaled square
// holds the window pixel's centre, within tol, and those outside the picture are black. Where
// a centre falls on the edge between two squares, rounding may pick either: a neighbour of
// the pixel is accepted too, and on the picture's border either black or the picture.
int cmdScaled(Window win, const char *file, int tol, double s, int ox, int oy) {
    Rgb want, got;
    if (!readTga(file, &want) || !grab(win, &got) || !(s > 0.0))
        return 2;
    long shown = 0, wrong = 0;
    for (int r = 0; r < got.h; r++)
        for (int c = 0; c < got.w; c++) {
            int g = got.h - 1 - r; // from the bottom
            double fx = (c + 0.5 - ox) / s, fy = (g + 0.5 - oy) / s;
            int x = (int)std::floor(fx), y = (int)std::floor(fy);
            const unsigned char *p = got.at(c, r);
            bool inside = x >= 0 && x < want.w && y >= 0 && y < want.h;
            bool border = x >= -1 && x <= want.w && y >= -1 && y <= want.h;
            bool ok = !inside && isBlack(p);
            for (int dy = -1; dy <= 1 && !ok && border; dy++)
                for (int dx = -1; dx <= 1 && !ok; dx++) {
                    int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && nx < want.w && ny >= 0 && ny < want.h)
                        ok = channelDiff(p, want.at(nx, want.h - 1 - ny)) <= tol;
                }
            if (border && !inside && isBlack(p))
                ok = true;
            shown += inside;
            if (!ok && wrong++ < 5)
                fprintf(stderr,
                        "gui_probe: window pixel (%d, %d) shows %d %d %d, not picture "
                        "pixel (%d, %d)\n",
                        c, r, p[0], p[1], p[2], x, y);
        }
    printf("scaled: %ld window pixels show the picture, %ld wrong\n", shown, wrong);
    return wrong == 0 && shown > 0 ? 0 : 1;
}

// A rectangle of a TGA picture as a TGA picture of its own.
int cmdCrop(const char *file, int x, int y, int w, int h, const char *out) {
    Image *img = imgReadTGA(file);
    if (!img || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > img->width || y + h > img->height) {
        imgDestroy(img);
        return 2;
    }
    Image *part = imgCreate(w, h);
    // Rows from the top in the arguments, from the bottom in the image.
    int bottom = img->height - y - h;
    for (int row = 0; row < h; row++)
        memcpy(part->pixels + 3 * (size_t)row * w,
               img->pixels + 3 * ((size_t)(bottom + row) * img->width + x), 3 * (size_t)w);
    int ok = imgWriteTGA(out, part);
    imgDestroy(part);
    imgDestroy(img);
    return ok ? 0 : 1;
}

// A picture saved part-way: the reference's bottom rows (bytes equal), then black rows.
int cmdHead(const char *file, const char *refFile, int rows) {
    Image *img = imgReadTGA(file), *ref = imgReadTGA(refFile);
    int result = 1;
    if (!img || !ref || rows < 0) {
        result = 2;
    } else if (img->width != ref->width || img->height != ref->height || rows > img->height) {
        fprintf(stderr, "gui_probe: sizes differ\n");
    } else {
        size_t row = 3 * (size_t)img->width, head = row * rows, all = row * img->height;
        size_t firstWrong = all;
        for (size_t i = 0; i < all && firstWrong == all; i++)
            if (img->pixels[i] != (i < head ? ref->pixels[i] : 0))
                firstWrong = i;
        if (firstWrong == all)
            result = 0;
        else
            fprintf(stderr, "gui_probe: byte %zu (row %zu) is wrong\n", firstWrong,
                    firstWrong / row);
    }
    imgDestroy(img);
    imgDestroy(ref);
    return result;
}

int cmdClose(Window win) {
    Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    Atom del = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = win;
    ev.xclient.message_type = protocols;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)del;
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, win, False, NoEventMask, &ev);
    XSync(dpy, False);
    return 0;
}

// Prints the text its owner gives for the CLIPBOARD selection, asked as UTF-8; 1 when there
// is no owner or no answer within 5 s.
int cmdClipboard() {
    Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom prop = XInternAtom(dpy, "GUI_PROBE_CLIP", False);
    if (XGetSelectionOwner(dpy, clipboard) == None) {
        fprintf(stderr, "gui_probe: nobody owns the clipboard\n");
        return 1;
    }
    Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(dpy, clipboard, utf8, prop, win, CurrentTime);
    XFlush(dpy);
    for (int i = 0; i < 500; i++) {
        XEvent ev;
        if (!XCheckTypedWindowEvent(dpy, win, SelectionNotify, &ev)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (ev.xselection.property == None)
            break;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char *data = nullptr;
        XGetWindowProperty(dpy, win, prop, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                           &count, &after, &data);
        if (data) {
            fwrite(data, 1, count, stdout);
            XFree(data);
        }
        return 0;
    }
    fprintf(stderr, "gui_probe: no answer from the clipboard's owner\n");
    return 1;
}

// A ClientMessage of the XDND protocol from the source to the target.
void xdndSend(Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.display = dpy;
    ev.xclient.window = target;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(dpy, target, False, NoEventMask, &ev);
    XFlush(dpy);
}

// The XDND version a window announces (its XdndAware property), 0 when it takes no drops.
long xdndVersion(Window w) {
    Atom aware = XInternAtom(dpy, "XdndAware", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    long version = 0;
    if (XGetWindowProperty(dpy, w, aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
        version = (long)*(Atom *)data;
    if (data)
        XFree(data);
    return version;
}

// Drops text (a URI list) at screen point (x, y), as a file manager's drag source does: finds
// the XDND-aware window under the point (the outermost one, from the root down), owns the
// XdndSelection, sends XdndEnter and XdndPosition, and on an accepting XdndStatus sends
// XdndDrop, answers the target's request for the data (text/uri-list, or whatever text type
// it asks for) and waits for XdndFinished. Each answer is waited for up to `seconds`.
int cmdDrop(int x, int y, const std::string &text, double seconds) {
    Window root = DefaultRootWindow(dpy);
    Window target = None, at = root, child = None;
    int wx, wy;
    while (XTranslateCoordinates(dpy, root, at, x, y, &wx, &wy, &child) && child != None) {
        at = child;
        if (xdndVersion(at) > 0) {
            target = at;
            break;
        }
    }
    if (target == None) {
        fprintf(stderr, "gui_probe: no window under (%d, %d) takes drops (XdndAware)\n", x, y);
        return 1;
    }
    long version = std::min(5L, xdndVersion(target));
    Atom xdndSelection = XInternAtom(dpy, "XdndSelection", False);
    Atom enter = XInternAtom(dpy, "XdndEnter", False);
    Atom position = XInternAtom(dpy, "XdndPosition", False);
    Atom status = XInternAtom(dpy, "XdndStatus", False);
    Atom drop = XInternAtom(dpy, "XdndDrop", False);
    Atom leave = XInternAtom(dpy, "XdndLeave", False);
    Atom finished = XInternAtom(dpy, "XdndFinished", False);
    Atom copy = XInternAtom(dpy, "XdndActionCopy", False);
    Atom uriList = XInternAtom(dpy, "text/uri-list", False);
    Atom plain = XInternAtom(dpy, "text/plain", False);
    Atom targets = XInternAtom(dpy, "TARGETS", False);
    Window source = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy, xdndSelection, source, CurrentTime);
    xdndSend(target, enter, (long)source, version << 24, (long)uriList, (long)plain, 0);
    xdndSend(target, position, (long)source, 0, ((long)x << 16) | (y & 0xffff), CurrentTime,
             (long)copy);
    // The answers: XdndStatus, then (after the drop) requests for the data and XdndFinished.
    bool dropped = false;
    double end = now() + seconds;
    while (now() < end) {
        if (!XPending(dpy)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == ClientMessage && ev.xclient.message_type == status && !dropped) {
            if (!(ev.xclient.data.l[1] & 1)) {
                xdndSend(target, leave, (long)source, 0, 0, 0, 0);
                printf("refused\n");
                return 1;
            }
            xdndSend(target, drop, (long)source, 0, CurrentTime, 0, 0);
            dropped = true;
            end = now() + seconds;
        } else if (ev.type == SelectionRequest) {
            XSelectionRequestEvent &rq = ev.xselectionrequest;
            XEvent reply;
            memset(&reply, 0, sizeof reply);
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = dpy;
            reply.xselection.requestor = rq.requestor;
            reply.xselection.selection = rq.selection;
            reply.xselection.target = rq.target;
            reply.xselection.time = rq.time;
            reply.xselection.property = rq.property != None ? rq.property : rq.target;
            if (rq.target == targets) {
                Atom offered[3] = {targets, uriList, plain};
                XChangeProperty(dpy, rq.requestor, reply.xselection.property, XA_ATOM, 32,
                                PropModeReplace, (unsigned char *)offered, 3);
            } else {
                // Any text type asked for gets the list.
                XChangeProperty(dpy, rq.requestor, reply.xselection.property, rq.target, 8,
                                PropModeReplace, (const unsigned char *)text.data(),
                                (int)text.size());
            }
            XSendEvent(dpy, rq.requestor, False, NoEventMask, &reply);
            XFlush(dpy);
        } else if (ev.type == ClientMessage && ev.xclient.message_type == finished) {
            bool taken = version < 5 || (ev.xclient.data.l[1] & 1);
            printf("%s\n", taken ? "dropped" : "not taken");
            return taken ? 0 : 1;
        }
    }
    printf("%s\n", dropped ? "no XdndFinished" : "no XdndStatus");
    return 1;
}

// The menu window FLTK has open: an override-redirect top-level window without a name,
// mapped. Prints the first found; 1 when there is none.
int cmdPopup() {
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n))
        return 1;
    int found = 1;
    for (unsigned int i = n; i-- > 0 && found;) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable ||
            !a.override_redirect)
            continue;
        char *name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name && *name) {
            XFree(name);
            continue;
        }
        printf("0x%lx %d %d %d %d\n", children[i], a.x, a.y, a.width, a.height);
        found = 0;
    }
    if (children)
        XFree(children);
    return found;
}

// The rows of a menu window of n items, each as high as the window's inside over n (FLTK's
// items are of one height; a divider is drawn between two of them). In the middle half of each
// row (clear of the dividers and the underlined letters), a pixel is ink when it stands apart
// from the menu's background (the grey most pixels of the row have) by more than a faint edge.
// The row's gap is the widest run of columns without ink between its first and its last ink:
// for an item with a shortcut, the blank between its label and the shortcut. Its ink is the
// darkest pixel right of that gap, the shortcut's (a toggle's tick box, left of the label,
// stays dark in a greyed item).
int cmdMenuRows(Window win, int n) {
    Rgb got;
    if (n <= 0 || !grab(win, &got))
        return 1;
    // FLTK's menu box: a frame of a few pixels all round.
    const int frame = 3;
    int inside = got.h - 2 * frame;
    for (int i = 0; i < n; i++) {
        int top = frame + i * inside / n, bottom = frame + (i + 1) * inside / n;
        int y0 = top + (bottom - top) / 4, y1 = bottom - (bottom - top) / 4;
        int x0 = frame + 1, x1 = got.w - frame - 1;
        std::vector<int> count(256, 0);
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                unsigned char *p = got.at(x, y);
                count[(p[0] + p[1] + p[2]) / 3]++;
            }
        int background = (int)(std::max_element(count.begin(), count.end()) - count.begin());
        // Each column's darkest ink (-1: none).
        std::vector<int> ink((size_t)(x1 - x0), -1);
        for (int x = x0; x < x1; x++)
            for (int y = y0; y < y1; y++) {
                unsigned char *p = got.at(x, y);
                int v = (p[0] + p[1] + p[2]) / 3;
                int &c = ink[(size_t)(x - x0)];
                if (std::abs(v - background) > 24 && (c < 0 || v < c))
                    c = v;
            }
        int first = -1, widest = 0, gapEnd = -1, run = 0;
        for (int x = 0; x < (int)ink.size(); x++) {
            if (ink[(size_t)x] < 0) {
                run++;
                continue;
            }
            if (first < 0) {
                first = x;
            } else if (run > widest) {
                widest = run;
                gapEnd = x;
            }
            run = 0;
        }
        int darkest = 255;
        for (int x = std::max(0, gapEnd); x < (int)ink.size(); x++)
            if (ink[(size_t)x] >= 0)
                darkest = std::min(darkest, ink[(size_t)x]);
        printf("%d %d %d\n", i, darkest, widest);
    }
    return 0;
}

// The navigation keys' moves, written out from their definition: E the eye, C the centre,
// U the unit up, D = C - E, R = unit(D x U); moves go 2 units, turns 2 degrees.
int cmdCamera(int argc, char **argv) {
    if (argc < 9)
        return 2;
    double v[9];
    for (int i = 0; i < 9; i++)
        v[i] = strtod(argv[i], nullptr);
    Vector E = vecMake(v[0], v[1], v[2], 1.0);
    Vector C = vecMake(v[3], v[4], v[5], 1.0);
    Vector up = vecMake(v[6], v[7], v[8], 1.0);
    for (int i = 9; i < argc; i++) {
        std::string key = argv[i];
        Vector U = vecNormalize(up);
        Vector D = vecSub(C, E);
        Vector R = vecNormalize(vecCross(D, U));
        Vector F = vecNormalize(D);
        Vector step;
        if (key == "w" || key == "s" || key == "a" || key == "d") {
            step = key == "w"   ? vecScale(2.0, F)
                   : key == "s" ? vecScale(2.0, vecNegate(F))
                   : key == "d" ? vecScale(2.0, R)
                                : vecScale(2.0, vecNegate(R));
            E = vecAdd(E, step);
            C = vecAdd(C, step);
        } else if (key == "left" || key == "right") {
            C = vecAdd(mtxTransform(mtxRotation(key == "left" ? 2.0 : -2.0, U), D), E);
        } else if (key == "up" || key == "down") {
            C = vecAdd(mtxTransform(mtxRotation(key == "up" ? 2.0 : -2.0, R), D), E);
        } else {
            return 2;
        }
    }
    printf("%.17g %.17g %.17g %.17g %.17g %.17g\n", E.x, E.y, E.z, C.x, C.y, C.z);
    return 0;
}

// Runs a check of the window until it holds, for up to `seconds` (the screen shows a new
// state a moment after the event that asked for it, later on a loaded machine); only the
// last try's failure is told. 0 seconds: one look.
template <class Check> int patiently(double seconds, Check check) {
    double end = now() + seconds;
    quietTries = true;
    while (now() < end) {
        if (check() == 0) {
            quietTries = false;
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    quietTries = false;
    return check();
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return 2;
    std::string cmd = argv[1];
    if (cmd == "camera")
        return cmdCamera(argc - 2, argv + 2);
    if (cmd == "pixel" && argc == 5) {
        Image *img = imgReadTGA(argv[2]);
        int x = atoi(argv[3]), y = atoi(argv[4]);
        if (!img || x < 0 || y < 0 || x >= img->width || y >= img->height) {
            imgDestroy(img);
            return 2;
        }
        const unsigned char *p = img->pixels + 3 * ((size_t)y * img->width + x);
        printf("%d %d %d\n", p[0], p[1], p[2]);
        imgDestroy(img);
        return 0;
    }
    if (cmd == "splice")
        return argc == 5 ? cmdSplice(argv[2], argv[3], argv[4]) : 2;
    if (cmd == "head")
        return argc == 5 ? cmdHead(argv[2], argv[3], atoi(argv[4])) : 2;
    if (cmd == "crop")
        return argc == 8 ? cmdCrop(argv[2], atoi(argv[3]), atoi(argv[4]), atoi(argv[5]),
                                   atoi(argv[6]), argv[7])
                         : 2;
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "gui_probe: no display\n");
        return 2;
    }
    XSetErrorHandler(ignoreXErrors);
    if (cmd == "clipboard")
        return cmdClipboard();
    if (cmd == "popup")
        return cmdPopup();
    if (cmd == "drop" && argc >= 5) {
        // A text/uri-list: one URI a line, each ended by CR LF.
        std::string list;
        for (int i = 4; i < argc; i++)
            list += std::string(argv[i]) + "\r\n";
        const char *waitText = getenv("GUI_PROBE_WAIT");
        double seconds = waitText && atof(waitText) > 0 ? atof(waitText) : 10.0;
        return cmdDrop(atoi(argv[2]), atoi(argv[3]), list, seconds);
    }
    if (argc < 3)
        return 2;
    Window win = parseWindow(argv[2]);
    if (cmd == "canvas")
        return cmdCanvas(win);
    if (cmd == "menurows" && argc == 4)
        return cmdMenuRows(win, atoi(argv[3]));
    if (cmd == "grab" && (argc == 4 || argc == 8)) {
        Rgb got;
        Rect r;
        if (argc == 8)
            r = Rect{atoi(argv[4]), atoi(argv[5]), atoi(argv[6]), atoi(argv[7])};
        return grab(win, &got, r) && writePpm(argv[3], got) ? 0 : 1;
    }
    if (cmd == "react" && (argc == 7 || argc == 11)) {
        // gui_probe react EVENT WIN MODE REF SECS [X Y W H]: the window is the third word.
        Window watched = parseWindow(argv[3]);
        Rect r;
        if (argc == 11)
            r = Rect{atoi(argv[7]), atoi(argv[8]), atoi(argv[9]), atoi(argv[10])};
        return cmdReact(argv[2], watched, argv[4], argv[5], atof(argv[6]), r);
    }
    // The checks of what the window shows keep looking for GUI_PROBE_WAIT seconds (0: one
    // look) until they hold.
    const char *waitText = getenv("GUI_PROBE_WAIT");
    double patience = waitText ? atof(waitText) : 0;
    auto rectAt = [&](int i) {
        return argc == i + 4
                   ? Rect{atoi(argv[i]), atoi(argv[i + 1]), atoi(argv[i + 2]), atoi(argv[i + 3])}
                   : Rect();
    };
    if (cmd == "same" && argc == 5)
        return patiently(patience, [&] { return cmdSame(win, argv[3], atoi(argv[4])); });
    if (cmd == "wait" && argc == 6)
        return patiently(std::max(patience, atof(argv[5])),
                         [&] { return cmdSame(win, argv[3], atoi(argv[4])); });
    if (cmd == "settle" && argc == 4)
        return patiently(patience, [&] { return cmdSettle(win, argv[3]); });
    if (cmd == "blank")
        return patiently(patience, [&] { return cmdBlank(win); });
    if (cmd == "differ" && (argc == 4 || argc == 8))
        return patiently(patience, [&] { return cmdDiffer(win, argv[3], true, rectAt(4)); });
    if (cmd == "unchanged" && (argc == 4 || argc == 8))
        return patiently(patience, [&] { return cmdDiffer(win, argv[3], false, rectAt(4)); });
    if (cmd == "partial" && argc == 4)
        return cmdPartial(win, argv[3]);
    if (cmd == "drafted" && argc == 6)
        return patiently(patience,
                         [&] { return cmdDrafted(win, argv[3], atof(argv[4]), atoi(argv[5])); });
    if (cmd == "rows" && argc == 5)
        return cmdRows(win, argv[3], atof(argv[4]));
    if (cmd == "preview" && argc == 7)
        return patiently(patience, [&] {
            return cmdPreview(win, argv[3], atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
        });
    if (cmd == "scaled" && argc == 8)
        return patiently(patience, [&] {
            return cmdScaled(win, argv[3], atoi(argv[4]), atof(argv[5]), atoi(argv[6]),
                             atoi(argv[7]));
        });
    if (cmd == "close")
        return cmdClose(win);
    return 2;
}
