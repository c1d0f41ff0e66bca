// Flights: the file read back to the bit, every bad file refused with its line, the keys hit
// to the bit, the motion between keys smooth however unevenly the keys are spaced, and the
// turntable's circle.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scene/camera_line.h"
#include "scene/flight.h"

namespace {

Vector P(double x, double y, double z) { return vecMake(x, y, z, 1.0); }

FlightKey K(double time, Vector eye, Vector center, double fovy = 60.0) {
    return FlightKey{time, eye, center, P(0, 1, 0), fovy, 1.0, 100.0, 320, 240};
}

bool sameBits(const FlightKey &a, const FlightKey &b) { return flightSameKey(a, b) == 1; }

int parse(const std::string &text, Flight *flight, std::string *message) {
    return flightParse(text.data(), text.size(), "voo.txt", flight, message);
}

// A flight with keys far apart in time and in space, some close together, one where the eye
// stands still while the view turns: what a recording from the keys looks like.
Flight unevenFlight() {
    Flight f;
    f.keys.push_back(K(0.0, P(0, 0, 10), P(0, 0, 0), 60));
    f.keys.push_back(K(0.15, P(0.3, 0, 9), P(0.1, 0, -1), 55));
    f.keys.push_back(K(3.0, P(4, 1, 6), P(1, 0.5, -2), 40));
    f.keys.push_back(K(3.4, P(4, 1, 6), P(3, 0.2, -3), 40));
    f.keys.push_back(K(3.5, P(4.5, 1.2, 5.5), P(4, 0, -3), 45));
    f.keys.push_back(K(9.0, P(-3, 2, 2), P(0, 0, 0), 70));
    return f;
}

Vector sightOf(const FlightKey &k) { return vecNormalize(vecSub(k.center, k.eye)); }

// The largest change of the frame-to-frame step (a second difference, the jerk a viewer
// sees as a jump) over the largest step, of a vector of the camera sampled at fps.
template <typename Of> double jumpRatio(const Flight &f, double fps, Of of) {
    int frames = flightFrameCount(f, fps);
    std::vector<Vector> v;
    for (int k = 0; k < frames; k++)
        v.push_back(of(flightAt(f, f.keys[0].time + k / fps)));
    double largestStep = 0.0, largestChange = 0.0;
    for (int k = 0; k + 1 < frames; k++) {
        largestStep = std::max(largestStep, vecLength(vecSub(v[k + 1], v[k])));
        if (k + 2 < frames) {
            Vector d0 = vecSub(v[k + 1], v[k]), d1 = vecSub(v[k + 2], v[k + 1]);
            largestChange = std::max(largestChange, vecLength(vecSub(d1, d0)));
        }
    }
    return largestChange / largestStep;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The file

TEST(Flight, WrittenAndReadBackToTheBit) {
    Flight f;
    // Doubles that need all 17 digits, a negative zero, tiny and huge values.
    f.keys.push_back(FlightKey{0.0, P(0.1, -0.0, 1.0 / 3.0), P(1e-300, 2e300, -7.25),
                               P(0, 1, 1e-17), 59.999999999999993, 0.1, 1000.0 / 7.0, 640, 480});
    f.keys.push_back(FlightKey{1.0 / 30.0, P(std::nextafter(1.0, 2.0), 3, 4), P(0, 0, 0),
                               P(0, 1, 0), 60, 1, 100, 640, 480});
    f.keys.push_back(FlightKey{12345.678901234567, P(-5, 6, -7), P(8, -9, 10), P(0.3, 0.9, 0.1), 30,
                               0.5, 50, 640, 480});
    char tmpl[] = "/tmp/brevan-flight-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string path = std::string(tmpl) + "/voo.flight";
    std::string message;
    ASSERT_TRUE(flightWrite(path.c_str(), f, &message)) << message;
    Flight back;
    ASSERT_TRUE(flightRead(path.c_str(), &back, &message)) << message;
    ASSERT_EQ(back.keys.size(), f.keys.size());
    for (size_t i = 0; i < f.keys.size(); i++)
        EXPECT_TRUE(sameBits(back.keys[i], f.keys[i])) << "key " << i;
    // Nothing but the file is left behind (the temporary was renamed over it).
    EXPECT_EQ(std::system(("test $(ls -A '" + std::string(tmpl) + "' | wc -l) = 1").c_str()), 0);
    // Writing into a folder that does not exist fails with the name, and creates nothing.
    EXPECT_FALSE(flightWrite((std::string(tmpl) + "/nao/existe.flight").c_str(), f, &message));
    EXPECT_NE(message.find("nao/existe.flight"), std::string::npos) << message;
    std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
}

TEST(Flight, AcceptsCommentsBlankLinesAndPastedCameraLines) {
    // A CAMERA line as "Copiar câmera" writes it, pasted after a time.
    Camera *cam = camCreate(P(1.0 / 3, 2, 3), P(0, 0.1, 0), P(0, 1, 0), 45, 0.5, 200, 400, 300);
    ASSERT_NE(cam, nullptr);
    char line[CAM_LINE_MAX];
    ASSERT_GT(camFormatLine(cam, line, sizeof line), 0);
    std::string text = "# a flight\n\n  BREVAN-FLIGHT 1   # version\n"
                       "0 0 0 10 0 0 0 0 1 0 60 1 100 400 300\n"
                       "   \t\n# between\n"
                       "2.5 " +
                       std::string(line) + "   # pasted\r\n" +
                       "4\tCAMERA 1 2 3 4 5 6 0 1 0 30 1 9 400 300";
    Flight f;
    std::string message;
    ASSERT_TRUE(parse(text, &f, &message)) << message;
    ASSERT_EQ(f.keys.size(), 3u);
    EXPECT_TRUE(sameBits(f.keys[0],
                         FlightKey{0, P(0, 0, 10), P(0, 0, 0), P(0, 1, 0), 60, 1, 100, 400, 300}));
    EXPECT_TRUE(sameBits(f.keys[1], flightKeyFromCamera(cam, 2.5)));
    EXPECT_TRUE(
        sameBits(f.keys[2], FlightKey{4, P(1, 2, 3), P(4, 5, 6), P(0, 1, 0), 30, 1, 9, 400, 300}));
    // The camera a key makes is the camera of the pasted line.
    Camera *again = flightKeyCamera(f.keys[1]);
    EXPECT_TRUE(camSameInputs(again, cam));
    camDestroy(again);
    camDestroy(cam);
}

TEST(Flight, BadFilesAreRefusedWithTheirLine) {
    const std::string V = "BREVAN-FLIGHT 1\n";
    const std::string A = "0 0 0 10 0 0 0 0 1 0 60 1 100 320 240\n";
    struct Case {
        std::string text;
        const char *message; // the whole message after "voo.txt:"
    } cases[] = {
        {"", "1: arquivo vazio: falta a linha de versao \"BREVAN-FLIGHT 1\""},
        {"# only a comment\n\n", "2: arquivo vazio: falta a linha de versao \"BREVAN-FLIGHT 1\""},
        {A, "1: falta a linha de versao: um arquivo de voo comeca com \"BREVAN-FLIGHT 1\""},
        {"RT 4\n" + A, "1: falta a linha de versao: um arquivo de voo comeca com "
                       "\"BREVAN-FLIGHT 1\""},
        {"BREVAN-FLIGHT 2\n" + A, "1: versao de voo desconhecida: 2 (este programa le a versao 1)"},
        {"BREVAN-FLIGHT\n" + A, "1: a linha de versao deve ser exatamente \"BREVAN-FLIGHT 1\""},
        {"BREVAN-FLIGHT 1 x\n" + A, "1: a linha de versao deve ser exatamente \"BREVAN-FLIGHT 1\""},
        {V, "1: nenhuma chave: um voo precisa de ao menos uma"},
        {V + "# nothing\n\n", "3: nenhuma chave: um voo precisa de ao menos uma"},
        {V + "0 0 0 10 0 0 0 0 1 0 60 1 100 320\n",
         "2: uma chave tem 15 campos (o tempo e os 14 da linha CAMERA), esta tem 14"},
        {V + "CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 320 240\n",
         "2: falta o tempo: uma chave comeca pelo tempo em segundos, antes de CAMERA"},
        {V + "0 0 0 10 0 0 0 0 1 0 60 1 100 320 240 7\n",
         "2: uma chave tem 15 campos (o tempo e os 14 da linha CAMERA), esta tem mais de 15"},
        {V + A + "1 0 0 10 0 0 0 0 1 0 60 1 100 320 240 1 2 3 4 5 6\n",
         "3: uma chave tem 15 campos (o tempo e os 14 da linha CAMERA), esta tem mais de 15"},
        {V + "0 0 0 dez 0 0 0 0 1 0 60 1 100 320 240\n",
         "2: o campo 4 (olho z) nao e um numero: \"dez\""},
        {V + "0 0 0 10 0 0 0 0 1 0 60 1 100 320.0 240\n",
         "2: o campo 14 (largura) nao e um numero inteiro: \"320.0\""},
        {V + "0 0 0 10 0 0 0 0 1 0 60 1 100 320 2e2\n",
         "2: o campo 15 (altura) nao e um numero inteiro: \"2e2\""},
        {V + "1s 0 0 10 0 0 0 0 1 0 60 1 100 320 240\n",
         "2: o campo 1 (tempo) nao e um numero: \"1s\""},
        {V + "0 0 0 10 0 0 0 0 1 0 nan 1 100 320 240\n", "2: o campo 11 (fovy) nao e finito: nan"},
        {V + "0 0 0 10 0 0 0 0 1 0 60 1 inf 320 240\n", "2: o campo 13 (far) nao e finito: inf"},
        {V + "0 0 0 10 0 0 0 0 1 0 60 1 100 320 240\n0 0 0 9 0 0 0 0 1 0 60 1 100 320 240\n",
         "3: o tempo 0 nao e maior que o da chave anterior (0): os tempos devem crescer"},
        {V + "2 0 0 10 0 0 0 0 1 0 60 1 100 320 240\n1 0 0 9 0 0 0 0 1 0 60 1 100 320 240\n",
         "3: o tempo 1 nao e maior que o da chave anterior (2): os tempos devem crescer"},
        {V + A + "\n1 0 0 9 0 0 0 0 1 0 60 1 100 640 480\n",
         "4: o tamanho 640 x 480 difere do da primeira chave (320 x 240, linha 2): todas as "
         "chaves tem o mesmo tamanho"},
        {V + "0 0 0 10 0 0 0 0 1 0 60 1 100 0 240\n",
         "2: tamanho de imagem invalido (0 x 240): de 1 a 65535 pixels em cada direcao e no "
         "maximo 67108864 pixels"},
        {V + "0 0 0 10 0 0 0 0 1 0 60 1 100 320 -240\n",
         "2: tamanho de imagem invalido (320 x -240): de 1 a 65535 pixels em cada direcao e no "
         "maximo 67108864 pixels"},
        {V + "0 0 0 10 0 0 0 0 1 0 60 1 100 65535 65535\n",
         "2: tamanho de imagem invalido (65535 x 65535): de 1 a 65535 pixels em cada direcao e "
         "no maximo 67108864 pixels"},
        {V + "0 0 0 10 0 0 0 0 1 0 60 1 100 99999999999 240\n",
         "2: tamanho de imagem invalido (2147483647 x 240): de 1 a 65535 pixels em cada direcao "
         "e no maximo 67108864 pixels"},
        {V + std::string("0 0 0 10 0 0\0 0 0 1 0 60 1 100 320 240\n", 39),
         "2: o campo 6 (centro y) nao e um numero: \"0\""},
    };
    for (const Case &c : cases) {
        Flight f;
        f.keys.push_back(K(0, P(0, 0, 1), P(0, 0, 0))); // must be emptied
        std::string message;
        EXPECT_EQ(parse(c.text, &f, &message), 0) << c.text;
        EXPECT_TRUE(f.keys.empty()) << c.text;
        EXPECT_EQ(message, std::string("voo.txt:") + c.message) << c.text;
    }
}

TEST(Flight, ReadRefusesWhatIsNoFlightFile) {
    Flight f;
    std::string message;
    EXPECT_FALSE(flightRead("/nonexistent/voo.flight", &f, &message));
    EXPECT_EQ(message, "/nonexistent/voo.flight: arquivo nao encontrado");
    EXPECT_FALSE(flightRead("/dev/null", &f, &message));
    EXPECT_EQ(message, "/dev/null: nao e um arquivo comum");
    EXPECT_FALSE(flightRead("/tmp", &f, &message));
    EXPECT_EQ(message, "/tmp: e uma pasta, nao um arquivo de voo");
}

TEST(Flight, KeyLineFitsAndRefusesAShortBuffer) {
    FlightKey k{-1.2345678901234567e-300,
                P(-1e308, -2e-308, -3.3333333333333335),
                P(-1e308, -1e308, -1e308),
                P(-1e308, -1e308, -1e308),
                -1e308,
                -1e308,
                -1e308,
                65535,
                1024};
    char line[FLIGHT_LINE_MAX];
    int n = flightFormatKey(k, line, sizeof line);
    ASSERT_GT(n, 0);
    EXPECT_EQ((size_t)n, std::strlen(line));
    char small[20];
    EXPECT_EQ(flightFormatKey(k, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
}

// ---------------------------------------------------------------------------------------
// Time

TEST(Flight, FrameCounts) {
    struct Case {
        double first, last, fps;
        int frames;
    } cases[] = {
        {0, 1, 24, 25},     {0, 10, 30, 301}, {0, 0.999, 24, 24},  {2, 3, 24, 25},
        {0, 0.1, 30, 4},    {0, 0.3, 10, 4},  {0, 0.7, 10, 8},     {0, 1, 0, 1},
        {0, 1, -5, 1},      {0, 1, NAN, 1},   {0, 1, INFINITY, 1}, {0, 1e12, 1e6, INT_MAX},
        {0, 1.0 / 3, 3, 2}, {0, 0.01, 24, 1},
    };
    for (const Case &c : cases) {
        Flight f;
        f.keys.push_back(K(c.first, P(0, 0, 10), P(0, 0, 0)));
        f.keys.push_back(K(c.last, P(0, 0, 9), P(0, 0, 0)));
        int n = flightFrameCount(f, c.fps);
        EXPECT_EQ(n, c.frames) << c.first << " " << c.last << " " << c.fps;
        if (n > 1 && n < INT_MAX) { // the last frame lies within the flight
            EXPECT_LE(c.first + (n - 1) / c.fps, c.last + 1e-6 / c.fps);
        }
    }
    Flight still;
    still.keys.push_back(K(5, P(0, 0, 10), P(0, 0, 0)));
    EXPECT_EQ(flightFrameCount(still, 24), 1);
    EXPECT_EQ(flightDuration(still), 0.0);
    EXPECT_EQ(flightFrameCount(Flight{}, 24), 1);
}

// ---------------------------------------------------------------------------------------
// Interpolation

TEST(Flight, KeysAreHitToTheBit) {
    Flight f = unevenFlight();
    // Awkward values: the keys' own doubles, not round ones.
    for (FlightKey &k : f.keys) {
        k.eye.x += 1.0 / 3.0;
        k.up = P(0.1, 1.0 / 7.0, 0.3); // not perpendicular to the line of sight
    }
    for (const FlightKey &k : f.keys)
        EXPECT_TRUE(sameBits(flightAt(f, k.time), k)) << k.time;
    // Before the first and after the last: the end keys.
    EXPECT_TRUE(sameBits(flightAt(f, -1.0), f.keys.front()));
    EXPECT_TRUE(sameBits(flightAt(f, NAN), f.keys.front()));
    EXPECT_TRUE(sameBits(flightAt(f, 1e9), f.keys.back()));
    // A frame time that is a key's time by the frame arithmetic: 0.15 s is frame... no frame
    // rate hits it, but 3.0 s is frame 90 at 30 fps.
    EXPECT_TRUE(sameBits(flightAt(f, 0.0 + 90 / 30.0), f.keys[2]));
}

TEST(Flight, OneKeyIsAStill) {
    Flight f;
    f.keys.push_back(FlightKey{2.0, P(1.0 / 3, 2, 3), P(0, 0, 0), P(0, 1, 1), 60, 1, 100, 32, 24});
    for (double t : {-1.0, 0.0, 2.0, 2.5, 100.0})
        EXPECT_TRUE(sameBits(flightAt(f, t), f.keys[0])) << t;
    EXPECT_EQ(flightFrameCount(f, 30), 1);
}

TEST(Flight, EmptyFlightGivesZeros) {
    FlightKey k = flightAt(Flight{}, 1.0);
    EXPECT_EQ(k.width, 0);
    EXPECT_EQ(k.eye.x, 0.0);
}

TEST(Flight, MotionIsSmoothAcrossUnevenKeys) {
    Flight f = unevenFlight();
    auto eye = [](const FlightKey &k) { return k.eye; };
    auto center = [](const FlightKey &k) { return k.center; };
    auto sight = [](const FlightKey &k) { return sightOf(k); };
    auto fovy = [](const FlightKey &k) { return P(k.fovy, 0, 0); };
    // At 240 frames a second no step differs from the one before by more than a small share
    // of the largest step; and with twice the frames, that share halves (the steps change
    // gradually: a velocity that jumped at a key would keep the same share at any rate).
    for (auto of : {+eye, +center, +sight, +fovy}) {
        double coarse = jumpRatio(f, 240, of), fine = jumpRatio(f, 480, of);
        EXPECT_LT(coarse, 0.15);
        EXPECT_LT(fine, 0.6 * coarse);
    }
    // No jump in position: no step exceeds the flight's top speed over one frame, and that
    // is within a few times the fastest average speed between two keys.
    double fastest = 0.0;
    for (size_t i = 0; i + 1 < f.keys.size(); i++)
        fastest = std::max(fastest, vecLength(vecSub(f.keys[i + 1].eye, f.keys[i].eye)) /
                                        (f.keys[i + 1].time - f.keys[i].time));
    int frames = flightFrameCount(f, 240);
    for (int k = 0; k + 1 < frames; k++) {
        double step =
            vecLength(vecSub(flightAt(f, (k + 1) / 240.0).eye, flightAt(f, k / 240.0).eye));
        EXPECT_LT(step, 3.0 * fastest / 240.0) << k;
    }
}

TEST(Flight, EyeStandsStillWhileOnlyTheViewTurns) {
    // Keys 2 and 3 of the uneven flight have the same eye: between them it does not move,
    // and it arrives there and leaves without a jolt (its speed is zero at both keys).
    Flight f = unevenFlight();
    for (double t = 3.0; t <= 3.4; t += 0.01) {
        Vector eye = flightAt(f, t).eye;
        EXPECT_TRUE(std::memcmp(&eye, &f.keys[2].eye, sizeof(Vector)) == 0) << t;
    }
    // Zero speed at a key: the distance covered from it grows with the square of the time
    // (four times as far in twice the time), not in proportion.
    auto moved = [&f](double key, double dt) {
        return vecLength(vecSub(flightAt(f, key + dt).eye, flightAt(f, key).eye));
    };
    for (double h : {1e-3, 1e-4}) {
        EXPECT_NEAR(moved(3.0, -2 * h) / moved(3.0, -h), 4.0, 0.1) << h;
        EXPECT_NEAR(moved(3.4, 2 * h) / moved(3.4, h), 4.0, 0.1) << h;
    }
}

TEST(Flight, ScalarsStayWithinTheirKeysAndUpStaysPerpendicular) {
    Flight f = unevenFlight();
    f.keys[1].up = P(0.2, 1, 0.5);
    for (int k = 0; k <= 900; k++) {
        double t = k / 100.0;
        FlightKey c = flightAt(f, t);
        auto seg = std::upper_bound(f.keys.begin(), f.keys.end(), t,
                                    [](double v, const FlightKey &key) { return v < key.time; });
        if (seg == f.keys.end())
            continue;
        const FlightKey &a = *(seg - 1), &b = *seg;
        EXPECT_GE(c.fovy, std::min(a.fovy, b.fovy) - 1e-12) << t;
        EXPECT_LE(c.fovy, std::max(a.fovy, b.fovy) + 1e-12) << t;
        EXPECT_EQ(c.width, 320);
        EXPECT_EQ(c.height, 240);
        if (t != a.time) {
            EXPECT_NEAR(vecDot(c.up, sightOf(c)), 0.0, 1e-12) << t;
            EXPECT_GT(c.up.y, 0.5) << t;
            EXPECT_EQ(c.eye.w, 1.0);
            EXPECT_EQ(c.up.w, 1.0);
        }
    }
}

TEST(Flight, KeysAHairApartGiveFiniteCamerasWithinThem) {
    // Secants too steep for a double, and keys whose difference overflows.
    Flight f;
    f.keys.push_back(K(0, P(0, 0, 10), P(0, 0, 0), 60));
    f.keys.push_back(K(1e-310, P(0, 0, 9), P(0, 0, -1), 90));
    f.keys.push_back(K(2e-310, P(1, 0, 9), P(1, 0, -1), 1));
    f.keys.push_back(K(1, P(1, 0, 8), P(1, 0, -2), -1e308));
    f.keys.push_back(K(2, P(1, 0, 7), P(1, 0, -3), 1e308));
    for (double t : {0.5e-310, 1.5e-310, 0.5, 1.5}) {
        FlightKey c = flightAt(f, t);
        EXPECT_TRUE(std::isfinite(c.eye.z) && std::isfinite(c.center.z)) << t;
        EXPECT_TRUE(std::isfinite(c.fovy)) << t;
        auto seg = std::upper_bound(f.keys.begin(), f.keys.end(), t,
                                    [](double v, const FlightKey &key) { return v < key.time; });
        EXPECT_GE(c.fovy, std::min((seg - 1)->fovy, seg->fovy)) << t;
        EXPECT_LE(c.fovy, std::max((seg - 1)->fovy, seg->fovy)) << t;
    }
}

TEST(Flight, TwoKeysMoveAlongTheLineBetweenThem) {
    Flight f;
    f.keys.push_back(K(0, P(0, 0, 10), P(0, 0, 0), 30));
    f.keys.push_back(K(2, P(4, 0, 10), P(4, 0, 0), 60));
    for (int k = 1; k < 20; k++) {
        FlightKey c = flightAt(f, k / 10.0);
        EXPECT_NEAR(c.eye.y, 0.0, 1e-12);
        EXPECT_NEAR(c.eye.z, 10.0, 1e-12);
        EXPECT_GT(c.eye.x, flightAt(f, (k - 1) / 10.0).eye.x);
        EXPECT_NEAR(c.eye.x, k / 5.0, 1e-9); // evenly: a straight line at one speed
        EXPECT_NEAR(c.fovy, 30 + 15 * k / 10.0, 1e-9);
    }
}

// ---------------------------------------------------------------------------------------
// The turntable

TEST(Flight, TurntableCirclesTheCentre) {
    Camera *cam = camCreate(P(3, 4, 10), P(1, 1, 1), P(0, 1, 0), 50, 0.5, 80, 200, 100);
    ASSERT_NE(cam, nullptr);
    Flight f = flightTurntable(cam, 12.0, 25);
    ASSERT_EQ(f.keys.size(), 25u);
    EXPECT_TRUE(sameBits(f.keys[0], flightKeyFromCamera(cam, 0.0)));
    FlightKey last = f.keys.back();
    EXPECT_EQ(last.time, 12.0);
    last.time = 0.0;
    EXPECT_TRUE(sameBits(last, f.keys[0])); // first and last: the same camera
    double radius = std::hypot(3 - 1, 10 - 1), height = 4 - 1;
    // Keys and the frames between them: the same height, the same distance from the axis,
    // looking at the centre, turning one way at one speed.
    int frames = flightFrameCount(f, 24);
    EXPECT_EQ(frames, 289);
    double previous = -1.0;
    for (int k = 0; k < frames; k++) {
        FlightKey c = flightAt(f, k / 24.0);
        bool isKey = k % 12 == 0;
        double tolerance = isKey ? 1e-12 : 2e-3 * radius; // between keys: the spline's error
        EXPECT_NEAR(c.eye.y - 1, height, 1e-12) << k;
        EXPECT_NEAR(std::hypot(c.eye.x - 1, c.eye.z - 1), radius, tolerance) << k;
        EXPECT_TRUE(std::memcmp(&c.center, &f.keys[0].center, sizeof(Vector)) == 0);
        EXPECT_EQ(c.fovy, 50.0);
        EXPECT_EQ(c.width, 200);
        double angle = std::atan2(c.eye.x - 1, c.eye.z - 1);
        double turned = std::fmod(angle - std::atan2(2.0, 9.0) + 4 * M_PI, 2 * M_PI);
        if (k > 0 && k < frames - 1) {
            EXPECT_NEAR(turned, 2 * M_PI * k / 288, 2e-3) << k; // one speed, counter-clockwise
            EXPECT_GT(turned, previous);
        }
        previous = turned;
    }
    // Every key looks at the centre from the same distance, the up vector as it was.
    for (const FlightKey &k : f.keys) {
        EXPECT_NEAR(vecLength(vecSub(k.eye, k.center)), std::sqrt(4.0 + 9.0 + 81.0), 1e-12);
        EXPECT_TRUE(std::memcmp(&k.up, &f.keys[0].up, sizeof(Vector)) == 0);
    }
    camDestroy(cam);
}

TEST(Flight, TurntableLoopsWithoutAJolt) {
    // The loop's seam (the last frame into the first) steps like any other frame.
    Camera *cam = camCreate(P(0, 2, 10), P(0, 0, 0), P(0, 1, 0), 50, 0.5, 80, 200, 100);
    Flight f = flightTurntable(cam, 6.0, 13);
    double step = vecLength(vecSub(flightAt(f, 1 / 24.0).eye, flightAt(f, 0).eye));
    double seam = vecLength(vecSub(flightAt(f, 6.0).eye, flightAt(f, 6.0 - 1 / 24.0).eye));
    EXPECT_NEAR(seam, step, 1e-3 * step);
    camDestroy(cam);
}

TEST(Flight, TurntableRefusesWhatMakesNoCircle) {
    Camera *cam = camCreate(P(0, 2, 10), P(0, 0, 0), P(0, 1, 0), 50, 0.5, 80, 200, 100);
    EXPECT_TRUE(flightTurntable(nullptr, 10, 24).keys.empty());
    EXPECT_TRUE(flightTurntable(cam, 10, 2).keys.empty());
    EXPECT_TRUE(flightTurntable(cam, 0, 24).keys.empty());
    EXPECT_TRUE(flightTurntable(cam, -1, 24).keys.empty());
    EXPECT_TRUE(flightTurntable(cam, NAN, 24).keys.empty());
    EXPECT_TRUE(flightTurntable(cam, INFINITY, 24).keys.empty());
    EXPECT_EQ(flightTurntable(cam, 10, 3).keys.size(), 3u);
    camDestroy(cam);
}

TEST(Flight, SameKeyComparesEveryBit) {
    FlightKey a = K(1, P(0, 0, 10), P(0, 0, 0));
    FlightKey b = a;
    EXPECT_TRUE(flightSameKey(a, b));
    b.eye.x = -0.0; // equal as a number, not as bits
    EXPECT_FALSE(flightSameKey(a, b));
    b = a;
    b.up.w = 0.0;
    EXPECT_FALSE(flightSameKey(a, b));
    b = a;
    b.height = 241;
    EXPECT_FALSE(flightSameKey(a, b));
    b = a;
    a.fovy = b.fovy = NAN; // the same NaN
    EXPECT_TRUE(flightSameKey(a, b));
}
