// image/video.cpp: H.264 films in MP4 through FFmpeg's libraries: each Image padded to even
// size, turned top row first into limited-range BT.709 4:2:0 by libswscale, encoded by
// libx264 and muxed by libavformat into a temporary file put in place at the end by the rules
// of every output (image/file.h: renamed over the file the name leads to, or copied into a
// device or a pipe).
#include "image/video.h"

#include "image/file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

struct Video {
    ImgOutput *output = nullptr;       // where the film goes; libavformat writes its temporary file
    int width = 0, height = 0;         // the frames' size
    int evenWidth = 0, evenHeight = 0; // the film's
    long frames = 0;
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    SwsContext *scale = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    std::vector<unsigned char> rgb; // one padded frame, top row first
    bool finished = false;
};

namespace {

// FFmpeg's text for an error code; the system's (a full disk, say) in the program's words.
std::string vidError(int code) {
    if (code < 0 && code > -4096)
        return imgFileReason(AVUNERROR(code));
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(code, text, sizeof text);
    return text;
}

// Hands every packet the encoder has ready to the muxer; 1, or 0 with *why set.
int vidDrain(Video *v, std::string *why) {
    for (;;) {
        int rc = avcodec_receive_packet(v->codec, v->packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return 1;
        if (rc < 0) {
            *why = "o codificador falhou: " + vidError(rc);
            return 0;
        }
        av_packet_rescale_ts(v->packet, v->codec->time_base, v->stream->time_base);
        v->packet->stream_index = v->stream->index;
        rc = av_interleaved_write_frame(v->format, v->packet);
        if (rc < 0) {
            *why = "nao foi possivel gravar o video: " + vidError(rc);
            return 0;
        }
    }
}

} // namespace

Video *vidCreate(const char *fileName, int width, int height, double fps, std::string *why) {
    if (width < 1 || height < 1 || width > 65535 || height > 65535) {
        *why = "tamanho de quadro invalido";
        return nullptr;
    }
    if (!(fps > 0.0 && fps <= VID_MAX_FPS)) {
        *why = "quadros por segundo invalidos";
        return nullptr;
    }
    // The libraries' own console messages stay off: failures come back as texts.
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec *encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder) {
        *why = "esta libavcodec nao tem o codificador libx264 (H.264)";
        return nullptr;
    }
    Video *v = new (std::nothrow) Video;
    if (!v) {
        *why = "sem memoria";
        return nullptr;
    }
    v->width = width;
    v->height = height;
    v->evenWidth = width + (width & 1);
    v->evenHeight = height + (height & 1);

    // A file of our own that libavformat writes by its name (and reads again to put the index
    // in front): beside the file the name leads to, or in the temporary folder for a device or
    // a pipe. "file:" keeps FFmpeg from reading a colon in it as a protocol.
    v->output = imgOutputOpen(fileName, IMG_OUTPUT_SEEKABLE);
    if (!v->output) {
        *why = imgFileReason(errno);
        delete v;
        return nullptr;
    }
    std::string url = std::string("file:") + imgOutputTemporary(v->output);

    int rc = avformat_alloc_output_context2(&v->format, nullptr, "mp4", url.c_str());
    if (rc < 0 || !v->format) {
        *why = "libavformat nao faz MP4: " + vidError(rc);
        vidDestroy(v);
        return nullptr;
    }
    v->stream = avformat_new_stream(v->format, nullptr);
    v->codec = avcodec_alloc_context3(encoder);
    v->frame = av_frame_alloc();
    v->packet = av_packet_alloc();
    if (!v->stream || !v->codec || !v->frame || !v->packet) {
        *why = "sem memoria";
        vidDestroy(v);
        return nullptr;
    }

    // The rate as a fraction (24, 25, 30000/1001 typed as 29.97...); each frame lasts one
    // tick of the time base.
    AVRational rate = av_d2q(fps, 1001000);
    AVCodecContext *c = v->codec;
    c->width = v->evenWidth;
    c->height = v->evenHeight;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = av_inv_q(rate);
    c->framerate = rate;
    c->sample_aspect_ratio = AVRational{1, 1};
    // The conversion below makes limited-range BT.709; the tags tell players so.
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    // One thread: the film's bytes do not depend on the machine's processors, and the frames
    // are traced on the others anyway.
    c->thread_count = 1;
    if (v->format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c->priv_data, "preset", VID_PRESET, 0);
    av_opt_set_int(c->priv_data, "crf", VID_CRF, 0);
    rc = avcodec_open2(c, encoder, nullptr);
    if (rc < 0) {
        *why = "o codificador H.264 nao abriu: " + vidError(rc);
        vidDestroy(v);
        return nullptr;
    }
    rc = avcodec_parameters_from_context(v->stream->codecpar, c);
    if (rc < 0) {
        *why = "sem memoria";
        vidDestroy(v);
        return nullptr;
    }
    v->stream->time_base = c->time_base;
    v->stream->avg_frame_rate = rate;
    v->stream->r_frame_rate = rate;

    v->frame->format = c->pix_fmt;
    v->frame->width = c->width;
    v->frame->height = c->height;
    rc = av_frame_get_buffer(v->frame, 0);
    v->scale =
        sws_getContext(v->evenWidth, v->evenHeight, AV_PIX_FMT_RGB24, v->evenWidth, v->evenHeight,
                       AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP,
                       nullptr, nullptr, nullptr);
    if (rc < 0 || !v->scale) {
        *why = "sem memoria para a conversao de cores";
        vidDestroy(v);
        return nullptr;
    }
    // Full-range RGB in, limited-range BT.709 out.
    const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(v->scale, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    try {
        v->rgb.resize((size_t)3 * v->evenWidth * v->evenHeight);
    } catch (const std::bad_alloc &) {
        *why = "sem memoria";
        vidDestroy(v);
        return nullptr;
    }

    rc = avio_open(&v->format->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        *why = "nao foi possivel gravar o video: " + vidError(rc);
        vidDestroy(v);
        return nullptr;
    }
    // The index at the front, so that a player can start before the whole file is read.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    rc = avformat_write_header(v->format, &options);
    av_dict_free(&options);
    if (rc < 0) {
        *why = "nao foi possivel gravar o video: " + vidError(rc);
        vidDestroy(v);
        return nullptr;
    }
    return v;
}

void vidGetSize(const Video *video, int *width, int *height) {
    if (width)
        *width = video->evenWidth;
    if (height)
        *height = video->evenHeight;
}

int vidAddFrame(Video *v, const Image *img, std::string *why) {
    if (!img || img->width != v->width || img->height != v->height) {
        *why = "o quadro tem outro tamanho que o primeiro";
        return 0;
    }
    // Top row first; an odd size repeats the right column and the bottom row.
    size_t rowBytes = (size_t)3 * v->width, evenBytes = (size_t)3 * v->evenWidth;
    for (int y = 0; y < v->evenHeight; y++) {
        int source = y < v->height ? v->height - 1 - y : 0;
        unsigned char *row = v->rgb.data() + (size_t)y * evenBytes;
        std::memcpy(row, img->pixels + (size_t)source * rowBytes, rowBytes);
        if (v->evenWidth > v->width)
            std::memcpy(row + rowBytes, row + rowBytes - 3, 3);
    }
    int rc = av_frame_make_writable(v->frame);
    if (rc < 0) {
        *why = "sem memoria";
        return 0;
    }
    const uint8_t *planes[1] = {v->rgb.data()};
    const int strides[1] = {(int)evenBytes};
    sws_scale(v->scale, planes, strides, 0, v->evenHeight, v->frame->data, v->frame->linesize);
    v->frame->pts = v->frames++;
    rc = avcodec_send_frame(v->codec, v->frame);
    if (rc < 0) {
        *why = "o codificador falhou: " + vidError(rc);
        return 0;
    }
    return vidDrain(v, why);
}

int vidFinish(Video *v, std::string *why) {
    int rc = avcodec_send_frame(v->codec, nullptr);
    if (rc < 0) {
        *why = "o codificador falhou: " + vidError(rc);
        return 0;
    }
    if (!vidDrain(v, why))
        return 0;
    rc = av_write_trailer(v->format);
    if (rc < 0) {
        *why = "nao foi possivel gravar o video: " + vidError(rc);
        return 0;
    }
    rc = avio_closep(&v->format->pb);
    if (rc < 0) {
        *why = "nao foi possivel gravar o video: " + vidError(rc);
        return 0;
    }
    int placed = imgOutputClose(v->output, 1);
    v->output = nullptr;
    if (!placed) {
        *why = imgFileReason(errno);
        return 0;
    }
    v->finished = true;
    return 1;
}

void vidDestroy(Video *v) {
    if (!v)
        return;
    if (v->format && v->format->pb)
        avio_closep(&v->format->pb);
    imgOutputClose(v->output, 0);
    sws_freeContext(v->scale);
    av_frame_free(&v->frame);
    av_packet_free(&v->packet);
    avcodec_free_context(&v->codec);
    avformat_free_context(v->format);
    delete v;
}

const VidApi *vidModuleApi() {
    static const VidApi api = {vidCreate, vidGetSize, vidAddFrame, vidFinish, vidDestroy};
    return &api;
}
