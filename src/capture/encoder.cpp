// The encoder: pictures and soundtrack into an MP4 file (H.264 by libx264, AAC by FFmpeg's
// own encoder, the index at the front), converted, encoded and written on a thread of its
// own under a temporary name beside the output, which it takes only when complete.
#include "capture.h"
#include "ffmpeg_owners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// x264's settings: constant quality 26 at the "superfast" preset, on a fixed number of
// threads, so the same pictures give the same stream on every run and machine. The
// fields of small triangles are close to noise for the encoder: at "veryfast" and 20
// encoding took more CPU than drawing and gave 11 Mbit/s at 640x480; this takes a
// quarter of that CPU and gives about 3.5 Mbit/s. Tuned for low latency (no look-ahead
// and no B-frames, one picture split in slices over the threads): about a tenth less CPU
// per picture and a third more pictures per second while the renderer shares the cores,
// for a fifth more bits; slices are fixed by the thread count, so runs stay alike.
const char videoPreset[] = "superfast";
const char videoTune[] = "zerolatency";
const char videoQuality[] = "26"; // CRF
const int videoThreads = 2;
const int64_t soundBitRate = 192000;
// Pictures drawn but not yet converted: the renderer runs at most this far ahead.
const size_t picturesInFlight = 3;

struct FormatCloser {
    void operator()(AVFormatContext *format) const
    {
        if (format->pb != nullptr)
            avio_closep(&format->pb);
        avformat_free_context(format);
    }
};
struct FifoFreer {
    void operator()(AVAudioFifo *fifo) const { av_audio_fifo_free(fifo); }
};

struct Job {
    enum Kind { picture, sound, end } kind = end;
    uint8_t *pixels = nullptr;
    int64_t frame = 0;
    std::vector<float> left, right;
};

// Members are released in reverse order: the converters and codecs before the file.
struct Encoder {
    std::string name;      // the output as the user named it
    std::string temporary; // where it is written until complete
    int width = 0, height = 0;
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecCloser> video, audio;
    AVStream *videoStream = nullptr, *audioStream = nullptr; // owned by format
    std::unique_ptr<SwsContext, ScalerFreer> scaler;
    std::unique_ptr<AVFrame, FrameFreer> picture, sound;
    std::unique_ptr<AVAudioFifo, FifoFreer> fifo;
    std::unique_ptr<AVPacket, PacketFreer> packet;
    int64_t soundPts = 0;

    std::vector<std::unique_ptr<uint8_t[]>> pictureBuffers;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> jobs;                // to the worker
    std::vector<uint8_t *> freePictures; // back from it
    std::string failure;                 // the first thing that failed, under the lock
    std::thread worker;
};

std::unique_ptr<Encoder> encoder;

std::string avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The directory part of a path, with its slash ("" for a bare name).
std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Encodes one frame (null: drains the codec) and writes every packet that comes out.
bool encodeFrame(AVCodecContext *codec, AVStream *stream, AVFrame *frame, std::string &why)
{
    int result = avcodec_send_frame(codec, frame);
    if (result < 0) {
        why = std::string("encoding ") + codec->codec->name + ": " + avError(result);
        return false;
    }
    AVPacket *packet = encoder->packet.get();
    for (;;) {
        result = avcodec_receive_packet(codec, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0) {
            why = std::string("encoding ") + codec->codec->name + ": " + avError(result);
            return false;
        }
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        result = av_interleaved_write_frame(encoder->format.get(), packet);
        if (result < 0) {
            why = avError(result);
            return false;
        }
    }
}

bool encodePicture(const uint8_t *pixels, int64_t frame, std::string &why)
{
    AVFrame *picture = encoder->picture.get();
    const int result = av_frame_make_writable(picture);
    if (result < 0) {
        why = "cannot get a picture buffer: " + avError(result);
        return false;
    }
    // GL's rows run bottom up: start at the last and step backwards.
    const int stride = encoder->width * 4;
    const uint8_t *const planes[] = {pixels + size_t(stride) * size_t(encoder->height - 1)};
    const int strides[] = {-stride};
    sws_scale(encoder->scaler.get(), planes, strides, 0, encoder->height, picture->data,
              picture->linesize);
    picture->pts = frame;
    return encodeFrame(encoder->video.get(), encoder->videoStream, picture, why);
}

// Encodes the soundtrack in whole codec frames; with `last`, the rest as a short one.
bool encodeSoundFifo(bool last, std::string &why)
{
    AVAudioFifo *fifo = encoder->fifo.get();
    AVFrame *sound = encoder->sound.get();
    const int frameSize = encoder->audio->frame_size;
    while (av_audio_fifo_size(fifo) >= frameSize || (last && av_audio_fifo_size(fifo) > 0)) {
        int result = av_frame_make_writable(sound);
        if (result < 0) {
            why = "cannot get a sound buffer: " + avError(result);
            return false;
        }
        const int count = av_audio_fifo_read(fifo, reinterpret_cast<void **>(sound->data),
                                             std::min(frameSize, av_audio_fifo_size(fifo)));
        if (count < 0) {
            why = "cannot read the sound queue: " + avError(count);
            return false;
        }
        sound->nb_samples = count;
        sound->pts = encoder->soundPts;
        encoder->soundPts += count;
        if (!encodeFrame(encoder->audio.get(), encoder->audioStream, sound, why))
            return false;
    }
    return true;
}

bool encodeSound(const Job &job, std::string &why)
{
    const float *planes[] = {job.left.data(), job.right.data()};
    const int result =
        av_audio_fifo_write(encoder->fifo.get(), (void **)planes, int(job.left.size()));
    if (result < 0) {
        why = "cannot queue sound: " + avError(result);
        return false;
    }
    return encodeSoundFifo(false, why);
}

// The worker: takes jobs in order until the end; after a failure it only hands the
// pictures back, so that the renderer never waits for it.
void work()
{
    for (;;) {
        Job job;
        bool failed = false;
        {
            std::unique_lock<std::mutex> held(encoder->lock);
            encoder->changed.wait(held, [] { return !encoder->jobs.empty(); });
            job = std::move(encoder->jobs.front());
            encoder->jobs.pop_front();
            failed = !encoder->failure.empty();
        }
        if (job.kind == Job::end)
            return;
        std::string why;
        if (!failed) {
            const bool done = job.kind == Job::picture ? encodePicture(job.pixels, job.frame, why)
                                                       : encodeSound(job, why);
            failed = !done;
        }
        std::lock_guard<std::mutex> held(encoder->lock);
        if (failed && encoder->failure.empty())
            encoder->failure = why;
        if (job.kind == Job::picture)
            encoder->freePictures.push_back(job.pixels);
        encoder->changed.notify_all();
    }
}

void pushJob(Job job)
{
    std::lock_guard<std::mutex> held(encoder->lock);
    encoder->jobs.push_back(std::move(job));
    encoder->changed.notify_all();
}

// Stops the worker after the jobs before; the encoder stays for what comes next.
void stopWorker()
{
    if (!encoder->worker.joinable())
        return;
    pushJob(Job());
    encoder->worker.join();
}

bool openVideo(int width, int height, int fps, std::string &why)
{
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) {
        why = "FFmpeg has no libx264 encoder";
        return false;
    }
    encoder->video.reset(avcodec_alloc_context3(codec));
    AVCodecContext *video = encoder->video.get();
    if (video == nullptr) {
        why = "no memory for the video encoder";
        return false;
    }
    video->width = width;
    video->height = height;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->time_base = AVRational{1, fps};
    video->framerate = AVRational{fps, 1};
    video->thread_count = videoThreads;
    // swscale converts with BT.601's matrix into the limited range.
    video->colorspace = AVCOL_SPC_SMPTE170M;
    video->color_range = AVCOL_RANGE_MPEG;
    if (encoder->format->oformat->flags & AVFMT_GLOBALHEADER)
        video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = av_opt_set(video->priv_data, "preset", videoPreset, 0);
    if (result >= 0)
        result = av_opt_set(video->priv_data, "tune", videoTune, 0);
    if (result >= 0)
        result = av_opt_set(video->priv_data, "crf", videoQuality, 0);
    if (result < 0) {
        why = "cannot set up libx264: " + avError(result);
        return false;
    }
    result = avcodec_open2(video, codec, nullptr);
    if (result < 0) {
        why = "cannot open libx264: " + avError(result);
        return false;
    }
    encoder->videoStream = avformat_new_stream(encoder->format.get(), nullptr);
    if (encoder->videoStream == nullptr) {
        why = "no memory for the video stream";
        return false;
    }
    encoder->videoStream->time_base = video->time_base;
    encoder->videoStream->avg_frame_rate = video->framerate;
    result = avcodec_parameters_from_context(encoder->videoStream->codecpar, video);
    if (result < 0) {
        why = "cannot describe the video stream: " + avError(result);
        return false;
    }
    encoder->picture.reset(av_frame_alloc());
    AVFrame *picture = encoder->picture.get();
    if (picture == nullptr) {
        why = "no memory for a picture";
        return false;
    }
    picture->format = video->pix_fmt;
    picture->width = width;
    picture->height = height;
    result = av_frame_get_buffer(picture, 0);
    if (result < 0) {
        why = "no memory for a picture: " + avError(result);
        return false;
    }
    encoder->scaler.reset(sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height,
                                         AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                         nullptr));
    if (!encoder->scaler) {
        why = "cannot set up the conversion to YUV";
        return false;
    }
    return true;
}

bool openAudio(int sampleRate, std::string &why)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (codec == nullptr) {
        why = "FFmpeg has no AAC encoder";
        return false;
    }
    encoder->audio.reset(avcodec_alloc_context3(codec));
    AVCodecContext *audio = encoder->audio.get();
    if (audio == nullptr) {
        why = "no memory for the audio encoder";
        return false;
    }
    audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio->sample_rate = sampleRate;
    audio->bit_rate = soundBitRate;
    audio->time_base = AVRational{1, sampleRate};
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    int result = av_channel_layout_copy(&audio->ch_layout, &stereo);
    if (result < 0) {
        why = "cannot set the channel layout: " + avError(result);
        return false;
    }
    if (encoder->format->oformat->flags & AVFMT_GLOBALHEADER)
        audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    result = avcodec_open2(audio, codec, nullptr);
    if (result < 0) {
        why = "cannot open the AAC encoder: " + avError(result);
        return false;
    }
    encoder->audioStream = avformat_new_stream(encoder->format.get(), nullptr);
    if (encoder->audioStream == nullptr) {
        why = "no memory for the audio stream";
        return false;
    }
    encoder->audioStream->time_base = audio->time_base;
    result = avcodec_parameters_from_context(encoder->audioStream->codecpar, audio);
    if (result < 0) {
        why = "cannot describe the audio stream: " + avError(result);
        return false;
    }
    encoder->sound.reset(av_frame_alloc());
    AVFrame *sound = encoder->sound.get();
    if (sound == nullptr) {
        why = "no memory for sound";
        return false;
    }
    sound->format = audio->sample_fmt;
    sound->sample_rate = sampleRate;
    sound->nb_samples = audio->frame_size;
    result = av_channel_layout_copy(&sound->ch_layout, &stereo);
    if (result >= 0)
        result = av_frame_get_buffer(sound, 0);
    if (result < 0) {
        why = "no memory for sound: " + avError(result);
        return false;
    }
    encoder->fifo.reset(av_audio_fifo_alloc(audio->sample_fmt, 2, audio->frame_size * 4));
    if (!encoder->fifo) {
        why = "no memory for the sound queue";
        return false;
    }
    return true;
}

} // namespace

bool reserveOutput(const std::string &given, std::string &why)
{
    // The output stays in the folder the capture was started in, though the demo's data
    // folder may become the working folder before the file is written and renamed.
    std::error_code error;
    const std::string name = std::filesystem::absolute(given, error).string();
    if (error) {
        why = error.message();
        return false;
    }
    struct stat status {};
    if (stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        why = strerror(EISDIR);
        return false;
    }
    // A hidden name in the same folder, so that the rename at the end stays in one
    // file system and nothing shows under the output's name before it is complete.
    const size_t slash = name.rfind('/');
    std::string pattern = folderOf(name) + "." +
                          (slash == std::string::npos ? name : name.substr(slash + 1)) + "-XXXXXX";
    const int descriptor = mkstemp(&pattern[0]);
    if (descriptor < 0) {
        why = strerror(errno);
        return false;
    }
    // mkstemp makes the file readable by its owner only; the video gets the usual
    // permissions of a new file.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(descriptor, 0666 & ~mask) != 0 || close(descriptor) != 0) {
        why = strerror(errno);
        unlink(pattern.c_str());
        return false;
    }
    encoder = std::make_unique<Encoder>();
    encoder->name = name;
    encoder->temporary = pattern;
    return true;
}

bool startEncoder(int width, int height, int fps, int sampleRate, std::string &why)
{
    // FFmpeg's own notes (x264's settings, statistics) would bury the progress line.
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext *format = nullptr;
    int result =
        avformat_alloc_output_context2(&format, nullptr, "mp4", encoder->temporary.c_str());
    if (result < 0 || format == nullptr) {
        why = "cannot set up MP4: " + avError(result);
        return false;
    }
    encoder->format.reset(format);
    encoder->width = width;
    encoder->height = height;
    if (!openVideo(width, height, fps, why) || !openAudio(sampleRate, why))
        return false;
    encoder->packet.reset(av_packet_alloc());
    if (!encoder->packet) {
        why = "no memory for a packet";
        return false;
    }
    result = avio_open(&format->pb, encoder->temporary.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) {
        why = avError(result);
        return false;
    }
    // The index goes to the front once the file is complete, for playing while it loads.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    result = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (result < 0) {
        why = avError(result);
        return false;
    }
    for (size_t i = 0; i < picturesInFlight; i++) {
        encoder->pictureBuffers.emplace_back(new uint8_t[size_t(width) * size_t(height) * 4]);
        encoder->freePictures.push_back(encoder->pictureBuffers.back().get());
    }
    encoder->worker = std::thread(work);
    return true;
}

uint8_t *picturePlace()
{
    std::unique_lock<std::mutex> held(encoder->lock);
    encoder->changed.wait(held, [] { return !encoder->freePictures.empty(); });
    uint8_t *pixels = encoder->freePictures.back();
    encoder->freePictures.pop_back();
    return pixels;
}

void submitPicture(uint8_t *pixels, int64_t frame)
{
    Job job;
    job.kind = Job::picture;
    job.pixels = pixels;
    job.frame = frame;
    pushJob(std::move(job));
}

void submitSound(const float *left, const float *right, int count)
{
    if (!encoder || !encoder->worker.joinable())
        return;
    Job job;
    job.kind = Job::sound;
    job.left.assign(left, left + count);
    job.right.assign(right, right + count);
    pushJob(std::move(job));
}

bool encoderHealthy(std::string &why)
{
    std::lock_guard<std::mutex> held(encoder->lock);
    why = encoder->failure;
    return why.empty();
}

bool finishOutput(std::string &why)
{
    if (!encoder || !encoder->format) {
        why = "the demo ended before its first frame";
        abandonOutput();
        return false;
    }
    stopWorker();
    if (!encoderHealthy(why) || !encodeSoundFifo(true, why) ||
        !encodeFrame(encoder->video.get(), encoder->videoStream, nullptr, why) ||
        !encodeFrame(encoder->audio.get(), encoder->audioStream, nullptr, why)) {
        abandonOutput();
        return false;
    }
    int result = av_write_trailer(encoder->format.get());
    if (result < 0) {
        why = avError(result);
        abandonOutput();
        return false;
    }
    result = avio_closep(&encoder->format->pb);
    if (result < 0) {
        why = avError(result);
        abandonOutput();
        return false;
    }
    if (rename(encoder->temporary.c_str(), encoder->name.c_str()) != 0) {
        why = strerror(errno);
        abandonOutput();
        return false;
    }
    encoder.reset();
    return true;
}

void abandonOutput()
{
    if (!encoder)
        return;
    stopWorker();
    unlink(encoder->temporary.c_str());
    encoder.reset();
}
