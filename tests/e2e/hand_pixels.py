#!/usr/bin/env python3
"""Works out single pixels of the end-to-end scenes independently of the C++ code.

A second, deliberately plain reading of the camera, intersection and local shading rules,
in the same floating-point order (Python floats are IEEE doubles and call the same libm),
for pixels whose colour has no reflected, refracted, gathered or textured part: background
colours and pictures, pixels lit by ambient light only, and directly lit pixels of opaque,
non-mirror, untextured surfaces.
The bytes it prints are the ones asserted in tests/cli_test.cpp; the reference pictures
are checked against them there.

usage: hand_pixels.py SCENE.rt4 X Y [X Y ...]
"""
import math
import sys

K = 0.00392156862745098
DBL_MAX = sys.float_info.max


def sub(a, b): return (a[0] - b[0], a[1] - b[1], a[2] - b[2])
def add(a, b): return (a[0] + b[0], a[1] + b[1], a[2] + b[2])
def scale(s, v): return (s * v[0], s * v[1], s * v[2])
def dot(a, b): return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]
def cross(a, b): return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
def length(v): return math.sqrt(v[2] * v[2] + v[1] * v[1] + v[0] * v[0])


def normalize(v):
    n = math.sqrt(v[2] * v[2] + v[1] * v[1] + v[0] * v[0])
    if not n > 1e-9:
        return v
    inv = 1.0 / n
    return (v[0] * inv, v[1] * inv, v[2] * inv)


def combine(terms):
    r = [0.0, 0.0, 0.0]
    for w, v in terms:
        for i in range(3):
            r[i] += w * v[i]
    return tuple(r)


def reflect(a, b):
    k = dot(a, b) / dot(b, b)
    p = scale(k, b)
    return add(sub(p, a), p)


def clamp(v): return 1.0 if v > 1.0 else 0.0 if v < 0.0 else v
def cadd(a, b): return tuple(clamp(a[i] + b[i]) for i in range(3))
def cscale(s, q): return tuple(clamp(s * q[i]) for i in range(3))
def cmod(a, b): return tuple(a[i] * b[i] for i in range(3))
def c255(r, g, b): return (r * K, g * K, b * K)
def byte(v): return int(math.trunc(v * 255.0)) & 0xFF


def read_tga(path):
    data = open(path, 'rb').read()
    assert data[2] == 2 and data[16] == 24 and not (data[17] & 0x20), 'plain bottom-up TGA only'
    w, h = data[12] | data[13] << 8, data[14] | data[15] << 8
    px = data[18 + data[0]:]
    return w, h, [(px[3 * i + 2], px[3 * i + 1], px[3 * i]) for i in range(w * h)]


class Scene:
    def __init__(self, path):
        self.mats, self.objs, self.lights = [], [], []
        self.bgimg = None
        folder = path.rsplit('/', 1)[0] if '/' in path else '.'
        for line in open(path):
            f = line.split()
            if not f:
                continue
            c, v = f[0], f[1:]
            if c == 'CAMERA':
                n = [float(x) for x in v[:12]]
                self.camera(n[0:3], n[3:6], n[6:9], n[9], n[10], n[11], int(v[12]), int(v[13]))
            elif c == 'SCENE':
                self.bg = c255(*map(float, v[0:3]))
                self.amb = c255(*map(float, v[3:6]))
                if v[6] != 'null':
                    self.bgimg = read_tga(folder + '/' + v[6])
            elif c == 'MATERIAL':
                n = [float(x) for x in v[:10]]
                self.mats.append(dict(S=c255(*n[0:3]), Sp=c255(*n[3:6]), n=n[6], kr=n[7], op=n[9],
                                      textured=v[10] != 'null'))
            elif c == 'LIGHT':
                n = [float(x) for x in v]
                self.lights.append((tuple(n[0:3]), c255(*n[3:6])))
            elif c == 'SPHERE':
                self.objs.append(('S', int(v[0]), (tuple(map(float, v[2:5])), float(v[1]))))
            elif c == 'BOX':
                n = [float(x) for x in v[1:7]]
                self.objs.append(('B', int(v[0]), (tuple(n[0:3]), tuple(n[3:6]))))
            elif c == 'TRIANGLE':
                n = [float(x) for x in v[1:10]]
                self.objs.append(('T', int(v[0]), (tuple(n[0:3]), tuple(n[3:6]), tuple(n[6:9]))))
        if self.bgimg:
            # Fitted to the camera's size through the 0..1 conversion (the scenes use the
            # camera's size already, so only that conversion changes bytes).
            w, h, px = self.bgimg
            assert (w, h) == (self.W, self.H)
            self.bgimg = (w, h, [tuple(byte(b * K) for b in p) for p in px])

    def camera(self, eye, center, up, fovy, zn, zf, W, H):
        self.eye, self.W, self.H = tuple(eye), W, H
        ze = normalize(sub(eye, center))
        xe = normalize(cross(up, ze))
        ye = cross(ze, xe)
        h = zn * math.tan(fovy * 3.141592653589793 * 0.002777777777777778)
        w = float(W) * h / float(H)
        self.nearO = combine([(1.0, eye), (-zn, ze), (-h, ye), (-w, xe)])
        self.nearX, self.nearY = scale(2.0 * w, xe), scale(2.0 * h, ye)
        k = zf / zn
        self.farO = combine([(1.0, eye), (-zn * k, ze), (-k * h, ye), (-k * w, xe)])
        self.farX, self.farY = scale(2.0 * k * w, xe), scale(2.0 * k * h, ye)
        self.farN = normalize(cross(self.farX, self.farY))

    def pixel_ray(self, x, y):
        p = add(add(self.nearO, scale(x / float(self.W), self.nearX)), scale(y / float(self.H), self.nearY))
        return normalize(sub(p, self.eye))

    def intersect(self, obj, o, d):
        kind, _, g = obj
        if kind == 'S':
            c, r = g
            oc = sub(o, c)
            a = dot(d, d)
            b = 2.0 * dot(d, oc)
            disc = b * b - 4.0 * a * (dot(oc, oc) - r * r)
            if abs(disc) <= 0.001:
                return -b / (2.0 * a)
            if disc < -0.001:
                return -1.0
            t1, t2 = (math.sqrt(disc) - b) / (2.0 * a), (-b - math.sqrt(disc)) / (2.0 * a)
            return t1 if t1 < t2 else t2
        if kind == 'T':
            v0, v1, v2 = g
            e1, e2 = sub(v1, v0), sub(v2, v1)
            n = cross(e1, e2)
            den = dot(d, n)
            if den > -0.001:
                return -1.0
            t = dot(sub(v0, o), n) / den
            P = add(o, scale(t, d))
            e3 = sub(v0, v2)
            nn = normalize(n)
            ok = all(0.5 * dot(nn, cross(e, sub(P, v))) > 0.0 for e, v in ((e1, v0), (e2, v1), (e3, v2)))
            return t if ok else -1.0
        lo, hi = g
        for ax in range(3):
            if d[ax] > 0.001 or -d[ax] > 0.001:
                plane = lo[ax] if d[ax] > 0.0 else hi[ax]
                t = (plane - o[ax]) / d[ax]
                others = [i for i in range(3) if i != ax]
                if t > 0.001 and all(lo[i] <= o[i] + t * d[i] <= hi[i] for i in others):
                    return t
        return -1.0

    def nearest(self, o, d):
        best, hit = DBL_MAX, None
        for obj in self.objs:
            t = self.intersect(obj, o, d)
            if t > 0.0 and t < best:
                best, hit = t, obj
        return best, hit

    def normal(self, obj, P):
        kind, _, g = obj
        if kind == 'S':
            return scale(1.0 / g[1], sub(P, g[0]))
        if kind == 'T':
            return cross(sub(g[1], g[0]), sub(g[2], g[0]))
        lo, hi = g
        for ax in range(3):
            if abs(P[ax] - lo[ax]) < 0.001:
                return tuple(-1.0 if i == ax else 0.0 for i in range(3))
            if abs(P[ax] - hi[ax]) < 0.001:
                return tuple(1.0 if i == ax else 0.0 for i in range(3))
        return (0.0, 0.0, 0.0)

    def background(self, o, d):
        if not self.bgimg:
            return self.bg
        den = dot(d, self.farN)
        if den > 0.0 or -den < 1e-10:
            return self.bg
        t = (dot(self.farO, self.farN) - dot(o, self.farN)) / den
        if t < 0.0:
            return self.bg
        D = sub(add(o, scale(t, d)), self.farO)
        a, b = dot(self.farX, D) / dot(self.farX, self.farX), dot(self.farY, D) / dot(self.farY, self.farY)
        if a < 0 or b < 0 or a > 1 or b > 1:
            return self.bg
        x, y = min(int(math.trunc(self.W * a)), self.W - 1), min(int(math.trunc(self.H * b)), self.H - 1)
        return tuple(v * K for v in self.bgimg[2][y * self.W + x])

    def local(self, o, d):
        """The colour of a primary ray with no secondary rays allowed: (colour, what)."""
        t, obj = self.nearest(o, d)
        if t == DBL_MAX:
            return self.background(o, d), 'background'
        P = add(o, scale(t, d))
        N = normalize(self.normal(obj, P))
        m = self.mats[obj[1]]
        assert m['kr'] == 0.0 and m['op'] >= 1.0, 'pixel has secondary rays'
        assert not m['textured'], 'textured surface'
        col = cmod(m['S'], self.amb)
        V, Nn = normalize(sub(o, P)), normalize(N)
        what = 'ambient only'
        for Lp, Lc in self.lights:
            L = normalize(sub(Lp, P))
            R = reflect(L, Nn)
            if dot(L, Nn) <= 0.0:
                continue
            dist = length(sub(Lp, P))
            if any(0.1 < self.intersect(ob, P, L) < dist for ob in self.objs):
                continue
            dif = cscale(dot(Nn, L), cmod(Lc, m['S']))
            f = math.pow(dot(R, V), m['n'])
            col = cadd(col, cadd(dif, cscale(f, cmod(Lc, m['Sp']))))
            what = 'lit'
        return col, what


def main():
    sc = Scene(sys.argv[1])
    args = [int(a) for a in sys.argv[2:]]
    for x, y in zip(args[0::2], args[1::2]):
        col, what = sc.local(sc.eye, sc.pixel_ray(float(x), float(y)))
        p = cadd((0.0, 0.0, 0.0), col)
        print('(%d, %d) %s: %d %d %d' % (x, y, what, byte(p[0]), byte(p[1]), byte(p[2])))


if __name__ == '__main__':
    main()
