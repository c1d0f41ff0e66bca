// Tests of the films (image/video.h) and of brevan-render's --video and --encode: each film
// is decoded again with FFmpeg's own libraries and must hold the right number of frames, of
// the right size, at the right rate, each frame's luma within 35 dB PSNR of its picture's
// (the frames' PNGs for brevan-render's films) and its mean colour that of the picture.
//
// Why luma: 4:2:0 keeps one colour sample per 2 x 2 pixels, which by itself caps the RGB PSNR
// of an aliased plain trace at about 29 dB (the red and white checkers of the showcase),
// whatever the encoder does; the luma carries the detail and is the encoder's to keep. The
// expected luma and colour are worked out here from the pictures with the BT.709
// limited-range formulas, apart from the libraries, so a wrong matrix, range or orientation
// fails.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "image/png.h"
#include "image/video.h"
#include "tests/cli_util.h"

namespace {

const std::string SOURCE = BREVAN_SOURCE_DIR;

// The least PSNR a decoded frame keeps against its picture, in dB.
const double MIN_PSNR = 35.0;

struct TempDir : CliTempDir {
    TempDir() : CliTempDir("brevan-video") {}
};

// One frame decoded: its luma plane (top row first, width bytes a row) and the mean of each
// colour-difference plane.
struct DecodedFrame {
    std::vector<unsigned char> luma;
    double cb = 0.0, cr = 0.0;
};

// A film decoded: its stream's size and rate, and every frame.
struct Decoded {
    int width = 0, height = 0;
    AVRational rate{0, 1};
    std::string codec, pixelFormat, range, matrix;
    std::vector<DecodedFrame> frames;
};

// Decodes a whole film; false with the reason on failure.
bool decode(const std::string &file, Decoded *out, std::string *why) {
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) {
        *why = "cannot open";
        return false;
    }
    bool ok = false;
    AVCodecContext *codec = nullptr;
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    int index = -1;
    do {
        if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1) {
            *why = "not one stream";
            break;
        }
        index = 0;
        AVStream *stream = format->streams[0];
        const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        codec = avcodec_alloc_context3(decoder);
        if (!decoder || avcodec_parameters_to_context(codec, stream->codecpar) < 0 ||
            avcodec_open2(codec, decoder, nullptr) < 0) {
            *why = "no decoder";
            break;
        }
        out->width = codec->width;
        out->height = codec->height;
        out->rate = stream->avg_frame_rate;
        out->codec = decoder->name;
        out->pixelFormat = av_get_pix_fmt_name(codec->pix_fmt);
        out->range = av_color_range_name(codec->color_range);
        out->matrix = av_color_space_name(codec->colorspace);
        auto take = [&]() {
            while (avcodec_receive_frame(codec, frame) == 0) {
                DecodedFrame f;
                int w = codec->width, h = codec->height;
                for (int y = 0; y < h; y++)
                    f.luma.insert(f.luma.end(), frame->data[0] + (size_t)y * frame->linesize[0],
                                  frame->data[0] + (size_t)y * frame->linesize[0] + w);
                double cb = 0.0, cr = 0.0;
                for (int y = 0; y < h / 2; y++)
                    for (int x = 0; x < w / 2; x++) {
                        cb += frame->data[1][(size_t)y * frame->linesize[1] + x];
                        cr += frame->data[2][(size_t)y * frame->linesize[2] + x];
                    }
                f.cb = cb / ((w / 2) * (h / 2));
                f.cr = cr / ((w / 2) * (h / 2));
                out->frames.push_back(std::move(f));
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index)
                avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            take();
        }
        avcodec_send_packet(codec, nullptr);
        take();
        ok = true;
    } while (false);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return ok;
}

// BT.709 limited-range luma and colour differences of an RGB pixel, as 8-bit levels.
double lumaOf(const unsigned char *p) {
    return 16.0 + 219.0 * (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
}
double cbOf(const unsigned char *p) {
    return 128.0 + 224.0 * (-0.2126 * p[0] - 0.7152 * p[1] + 0.9278 * p[2]) / (1.8556 * 255.0);
}
double crOf(const unsigned char *p) {
    return 128.0 + 224.0 * (0.7874 * p[0] - 0.7152 * p[1] - 0.0722 * p[2]) / (1.5748 * 255.0);
}

// PSNR of the decoded frame's luma (width bytes a row) over the picture's pixels.
double lumaPsnr(const DecodedFrame &decoded, int width, const Image *img) {
    double sum = 0.0;
    for (int y = 0; y < img->height; y++)
        for (int x = 0; x < img->width; x++) {
            const unsigned char *p =
                img->pixels + (size_t)3 * ((size_t)(img->height - 1 - y) * img->width + x);
            double d = decoded.luma[(size_t)y * width + x] - lumaOf(p);
            sum += d * d;
        }
    double mse = sum / ((double)img->width * img->height);
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The decoded frame (width x height, the picture padded to even) is close to the picture:
// luma PSNR, and the mean colour of the padded picture within 1.5 levels.
void expectClose(const DecodedFrame &decoded, int width, int height, const Image *img,
                 const std::string &what) {
    EXPECT_GE(lumaPsnr(decoded, width, img), MIN_PSNR) << what;
    double cb = 0.0, cr = 0.0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // Top row first; the padding repeats the right column and the bottom row.
            int row = y < img->height ? img->height - 1 - y : 0;
            int column = x < img->width ? x : img->width - 1;
            const unsigned char *p = img->pixels + (size_t)3 * ((size_t)row * img->width + column);
            cb += cbOf(p);
            cr += crOf(p);
        }
    EXPECT_NEAR(decoded.cb, cb / ((double)width * height), 1.5) << what;
    EXPECT_NEAR(decoded.cr, cr / ((double)width * height), 1.5) << what;
}

// A picture that moves with t: soft gradients, a disc and hard edges, like a traced frame.
Image *testPicture(int width, int height, int t) {
    Image *img = imgCreate(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            unsigned char *p = img->pixels + (size_t)3 * ((size_t)y * width + x);
            double dx = x - width / 2.0 - 3 * t, dy = y - height / 2.0;
            bool disc = dx * dx + dy * dy < (height / 4.0) * (height / 4.0);
            p[0] = disc ? 220 : (unsigned char)(255 * x / width);
            p[1] = disc ? 60 : (unsigned char)(255 * y / height);
            p[2] = (x / 16 + y / 16) % 2 ? 180 : 40;
        }
    return img;
}

TEST(Video, AFilmDecodesToItsFramesSizeAndRate) {
    TempDir dir;
    struct Case {
        int width, height;
        double fps;
        AVRational rate;
        int evenWidth, evenHeight;
    };
    const Case cases[] = {
        {96, 64, 24, {24, 1}, 96, 64},
        {33, 25, 29.97, {2997, 100}, 34, 26}, // odd: padded by a column and a row
        {40, 31, 12.5, {25, 2}, 40, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::string file = dir / "film.mp4", why;
        Video *video = vidCreate(file.c_str(), c.width, c.height, c.fps, &why);
        ASSERT_NE(video, nullptr) << why;
        int w = 0, h = 0;
        vidGetSize(video, &w, &h);
        EXPECT_EQ(w, c.evenWidth);
        EXPECT_EQ(h, c.evenHeight);
        std::vector<Image *> pictures;
        for (int t = 0; t < 7; t++) {
            pictures.push_back(testPicture(c.width, c.height, t));
            ASSERT_EQ(vidAddFrame(video, pictures.back(), &why), 1) << why;
        }
        // Nothing under the name until the film is complete.
        EXPECT_NE(access(file.c_str(), F_OK), 0);
        ASSERT_EQ(vidFinish(video, &why), 1) << why;
        vidDestroy(video);
        Decoded d;
        ASSERT_TRUE(decode(file, &d, &why)) << why;
        EXPECT_EQ(d.codec, "h264");
        EXPECT_EQ(d.pixelFormat, "yuv420p");
        EXPECT_EQ(d.width, c.evenWidth);
        EXPECT_EQ(d.height, c.evenHeight);
        EXPECT_EQ(av_cmp_q(d.rate, c.rate), 0) << d.rate.num << "/" << d.rate.den;
        ASSERT_EQ(d.frames.size(), pictures.size());
        EXPECT_EQ(d.range, "tv");
        EXPECT_EQ(d.matrix, "bt709");
        for (size_t t = 0; t < pictures.size(); t++)
            expectClose(d.frames[t], d.width, d.height, pictures[t], "frame " + std::to_string(t));
        for (Image *img : pictures)
            imgDestroy(img);
        EXPECT_EQ(dir.list(), std::vector<std::string>{"film.mp4"});
        unlink(file.c_str());
    }
}

TEST(Video, FailuresLeaveNoFile) {
    TempDir dir;
    std::string why;
    EXPECT_EQ(vidCreate((dir / "missing/film.mp4").c_str(), 32, 24, 24, &why), nullptr);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(vidCreate((dir / "film.mp4").c_str(), 32, 24, 0, &why), nullptr);
    EXPECT_EQ(vidCreate((dir / "film.mp4").c_str(), 0, 24, 24, &why), nullptr);
    // A frame of another size; the film given up leaves nothing behind.
    Video *video = vidCreate((dir / "film.mp4").c_str(), 32, 24, 24, &why);
    ASSERT_NE(video, nullptr) << why;
    Image *wrong = testPicture(30, 24, 0);
    EXPECT_EQ(vidAddFrame(video, wrong, &why), 0);
    EXPECT_FALSE(why.empty());
    imgDestroy(wrong);
    vidDestroy(video);
    EXPECT_TRUE(dir.list().empty());
}

TEST(Video, BrevanRenderFilmsAFlightAndEncodesFramesOnDisk) {
    TempDir dir;
    std::string flight = dir / "flight.txt";
    std::ofstream(flight) << "BREVAN-FLIGHT 1\n"
                             "0 0 3.2 14 0 1.2 0 0 1 0 45 1 100 160 120\n"
                             "2 4 3.5 12 0 1.2 0 0 1 0 45 1 100 160 120\n";
    mkdir((dir / "frames").c_str(), 0755);
    std::string scene = SOURCE + "/scenes/showcase.rt4";
    CliRunResult r = cliRunRender({scene, "--flight", flight, "--fps", "6", "-o",
                                   dir / "frames/%04d.png", "--video", dir / "film.mp4"},
                                  "brevan-video");
    ASSERT_EQ(r.status, 0) << r.err;
    const int frames = 13;
    // The same frames encoded again from disk, as the farm does.
    CliRunResult e =
        cliRunRender({"--encode", dir / "frames/%04d.png", "--fps", "6", "-o", dir / "again.mp4"},
                     "brevan-video");
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_NE(e.err.find("13 quadros (0-12) de 160 x 120, 6 quadros por segundo"),
              std::string::npos)
        << e.err;
    for (const char *film : {"film.mp4", "again.mp4"}) {
        SCOPED_TRACE(film);
        Decoded d;
        std::string why;
        ASSERT_TRUE(decode(dir / film, &d, &why)) << why;
        EXPECT_EQ(d.width, 160);
        EXPECT_EQ(d.height, 120);
        EXPECT_EQ(av_cmp_q(d.rate, AVRational{6, 1}), 0);
        ASSERT_EQ((int)d.frames.size(), frames);
        for (int k = 0; k < frames; k += 4) {
            char name[32];
            std::snprintf(name, sizeof name, "frames/%04d.png", k);
            Image *png = imgReadPNG((dir / name).c_str(), &why);
            ASSERT_NE(png, nullptr) << why;
            expectClose(d.frames[(size_t)k], d.width, d.height, png, "frame " + std::to_string(k));
            imgDestroy(png);
        }
    }
    // A frame missing from an asked range: refused, no film.
    unlink((dir / "frames/0005.png").c_str());
    CliRunResult gap = cliRunRender({"--encode", dir / "frames/%04d.png", "--fps", "6", "--frames",
                                     "0-12", "-o", dir / "gap.mp4"},
                                    "brevan-video");
    EXPECT_EQ(gap.status, 1);
    EXPECT_NE(gap.err.find(dir / "frames/0005.png"), std::string::npos) << gap.err;
    EXPECT_NE(access((dir / "gap.mp4").c_str(), F_OK), 0);
    // Without a range, the frames that follow one another from 0.
    CliRunResult open =
        cliRunRender({"--encode", dir / "frames/%04d.png", "--fps", "6", "-o", dir / "open.mp4"},
                     "brevan-video");
    ASSERT_EQ(open.status, 0) << open.err;
    Decoded d;
    std::string why;
    ASSERT_TRUE(decode(dir / "open.mp4", &d, &why)) << why;
    EXPECT_EQ(d.frames.size(), 5u);
}

} // namespace
