// Reading a capture back with libavformat and libavcodec, for the tests.
#include "video_file.h"
#include "ffmpeg_owners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <fstream>
#include <memory>

namespace {

// avformat_close_input takes the pointer's address, so the deleter closes through its own copy of
// the pointer.
struct InputCloser {
    void operator()(AVFormatContext *format) const { avformat_close_input(&format); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;

// Returns null if no decoder exists for the stream's codec, the context cannot be made or filled
// from the stream's parameters, or it cannot open.
CodecPtr openDecoder(const AVStream *stream)
{
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr)
        return nullptr;
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
        return nullptr;
    // Decoding runs on one thread.
    context->thread_count = 1;
    // Gives the decoder the stream's time base, in which the packets' timestamps are counted.
    context->pkt_timebase = stream->time_base;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    return context;
}

// Whether the first "moov" box comes before the first "mdat" box at the top level.
bool indexBeforeMedia(const std::string &path)
{
    // Walks the top-level boxes: each header is a 32-bit big-endian size, then four type
    // characters, and the rest of the box is skipped, so an ftyp of size 32 skips 24 bytes.
    std::ifstream file(path, std::ios::binary);
    uint8_t header[8];
    while (file.read(reinterpret_cast<char *>(header), 8)) {
        const uint64_t size =
            uint64_t(header[0]) << 24 | header[1] << 16 | header[2] << 8 | header[3];
        const std::string type(reinterpret_cast<char *>(header) + 4, 4);
        if (type == "moov")
            return true;
        // A size below 8 cannot be walked past, so the answer is false; so too if the file ends
        // without a moov.
        if (type == "mdat" || size < 8)
            return false;
        file.seekg(std::streamoff(size - 8), std::ios::cur);
    }
    return false;
}

struct Reader {
    explicit Reader(VideoFile &file) : out(file) {}
    VideoFile &out;
    AVStream *videoStream = nullptr, *audioStream = nullptr;
    CodecPtr video, audio;
    std::unique_ptr<AVFrame, FrameFreer> frame{av_frame_alloc()};
    std::unique_ptr<SwsContext, ScalerFreer> scaler;

    // Converts the decoded frame to packed RGB and records its frame number.
    void takePicture()
    {
        // The scaler is made from the first picture's size and format and reused for every later
        // picture.
        if (!scaler)
            scaler.reset(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                        frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR,
                                        nullptr, nullptr, nullptr));
        rig::Image image;
        image.width = frame->width;
        image.height = frame->height;
        image.rgb.resize(size_t(image.width) * size_t(image.height) * 3);
        uint8_t *planes[] = {image.rgb.data()};
        const int strides[] = {image.width * 3};
        sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
        // Timestamps are rescaled from the stream's time base into frame periods; for a time base
        // of 1/15360 at 30 fps, a timestamp of 512 becomes frame 1.
        const AVRational perFrame = av_inv_q(videoStream->avg_frame_rate);
        out.framePts.push_back(
            av_rescale_q(frame->best_effort_timestamp, videoStream->time_base, perFrame));
        out.frames.push_back(std::move(image));
    }

    // Reads each channel from its own plane as floats and interleaves them, giving sound the same
    // left, right order the tests expect.
    void takeSound()
    {
        const int channels = frame->ch_layout.nb_channels;
        for (int i = 0; i < frame->nb_samples; ++i)
            for (int c = 0; c < channels; ++c)
                out.sound.push_back(reinterpret_cast<const float *>(frame->extended_data[c])[i]);
    }

    // Feeds one packet (null: the end) and takes every frame that comes out.
    bool decode(AVCodecContext *codec, const AVPacket *packet)
    {
        // A rejected packet is a failure.
        if (avcodec_send_packet(codec, packet) < 0)
            return false;
        for (;;) {
            const int result = avcodec_receive_frame(codec, frame.get());
            // EAGAIN means the decoder wants more input, and EOF that it has been drained, so both
            // end this packet's frames without error.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return true;
            if (result < 0)
                return false;
            // Frames go to the picture or the sound by the decoder they came from.
            if (codec == video.get())
                takePicture();
            else
                takeSound();
        }
    }
};

} // namespace

// On success why stays empty; each failure sets why and returns with whatever had been read until
// then; with decode false, only the stream facts and the raw video packets are filled.
VideoFile readVideoFile(const std::string &path, bool decode)
{
    VideoFile out;
    AVFormatContext *opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
        out.why = "cannot open " + path;
        return out;
    }
    std::unique_ptr<AVFormatContext, InputCloser> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        out.why = "cannot read the streams of " + path;
        return out;
    }
    out.indexFirst = indexBeforeMedia(path);
    Reader reader(out);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream *stream = format->streams[i];
        const AVCodecParameters *p = stream->codecpar;
        // Only the first video and the first audio stream are used; any later ones are ignored.
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && reader.videoStream == nullptr) {
            reader.videoStream = stream;
            out.videoCodec = avcodec_get_name(p->codec_id);
            const char *name = av_get_pix_fmt_name(AVPixelFormat(p->format));
            out.pixelFormat = name != nullptr ? name : "";
            out.width = p->width;
            out.height = p->height;
            out.frameRateNum = stream->avg_frame_rate.num;
            out.frameRateDen = stream->avg_frame_rate.den;
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO && reader.audioStream == nullptr) {
            reader.audioStream = stream;
            out.audioCodec = avcodec_get_name(p->codec_id);
            out.sampleRate = p->sample_rate;
            out.channels = p->ch_layout.nb_channels;
        }
    }
    // Both a video and an audio stream are required.
    if (reader.videoStream == nullptr || reader.audioStream == nullptr) {
        out.why = "no video or no audio stream in " + path;
        return out;
    }
    if (decode) {
        reader.video = openDecoder(reader.videoStream);
        reader.audio = openDecoder(reader.audioStream);
        if (!reader.video || !reader.audio) {
            out.why = "cannot open the decoders for " + path;
            return out;
        }
    }
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    // Video packets are kept as raw bytes whether decoding or not, so two files' streams can be
    // compared packet for packet.
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        bool fine = true;
        if (packet->stream_index == reader.videoStream->index) {
            out.videoPackets.emplace_back(packet->data, packet->data + packet->size);
            fine = !decode || reader.decode(reader.video.get(), packet.get());
        } else if (packet->stream_index == reader.audioStream->index && decode) {
            fine = reader.decode(reader.audio.get(), packet.get());
        }
        // The packet is unreferenced after each use, releasing its data before av_read_frame fills
        // it again.
        av_packet_unref(packet.get());
        if (!fine) {
            out.why = "cannot decode a packet of " + path;
            return out;
        }
    }
    // A null packet drains each decoder, delivering the frames it still holds after the last
    // packet.
    if (decode && (!reader.decode(reader.video.get(), nullptr) ||
                   !reader.decode(reader.audio.get(), nullptr)))
        out.why = "cannot decode the end of " + path;
    return out;
}
