/*
 * Decodes AAC sound from MPEG-4 files to the samples of one channel, and encodes one channel of
 * samples into such files, through FFmpeg tables filled at run time. A reader's bytes go from its
 * descriptor through an I/O context to the demuxer, then as packets to the decoder, whose frames
 * wait in a buffer until they are asked for. A writer runs the other way: samples fill a frame,
 * full frames go to the encoder, and its packets go to the muxer. Writing is complete only after
 * `finish`, which sends out what is still held back and writes the trailer. Failures in opening,
 * decoding and writing are thrown as SoundFileError, and small owning structs release the FFmpeg
 * objects, so the order of the members matters.
 */
#include "Platform/AacFile.h"
#include "Platform/linux/DynamicLibrary.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

// FFmpeg's libraries are opened by the first kept recording that is converted, played or
// exported, not by every start of the program: they bring dozens of libraries of their own.
namespace varnoli {
namespace {

// FFmpeg functions are called below through these tables, so a new call needs its name in the list
// of the library that exports it. A listed name that the library lacks makes the whole table fail
// to open.
#define VARNOLI_AVUTIL_FUNCTIONS(X) \
    X(av_channel_layout_default) \
    X(av_channel_layout_uninit) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_get_buffer) \
    X(av_frame_make_writable) \
    X(av_frame_unref) \
    X(av_free) \
    X(av_freep) \
    X(av_log_set_level) \
    X(av_malloc) \
    X(av_rescale_q) \
    X(av_strdup) \
    X(av_strerror)

#define VARNOLI_AVCODEC_FUNCTIONS(X) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_rescale_ts) \
    X(av_packet_unref) \
    X(avcodec_alloc_context3) \
    X(avcodec_find_decoder) \
    X(avcodec_find_encoder_by_name) \
    X(avcodec_free_context) \
    X(avcodec_open2) \
    X(avcodec_parameters_from_context) \
    X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame) \
    X(avcodec_receive_packet) \
    X(avcodec_send_frame) \
    X(avcodec_send_packet)

#define VARNOLI_AVFORMAT_FUNCTIONS(X) \
    X(av_find_best_stream) \
    X(av_find_input_format) \
    X(av_interleaved_write_frame) \
    X(av_read_frame) \
    X(av_write_trailer) \
    X(avformat_alloc_context) \
    X(avformat_alloc_output_context2) \
    X(avformat_close_input) \
    X(avformat_free_context) \
    X(avformat_new_stream) \
    X(avformat_open_input) \
    X(avformat_write_header) \
    X(avio_alloc_context) \
    X(avio_context_free) \
    X(avio_flush)

// Each listed function becomes a pointer member of the same name, so `f.util.av_malloc(...)` reads
// like the direct call without linking to the library.
struct AvUtil {
    VARNOLI_AVUTIL_FUNCTIONS(VARNOLI_DYNAMIC_MEMBER)
};
struct AvCodec {
    VARNOLI_AVCODEC_FUNCTIONS(VARNOLI_DYNAMIC_MEMBER)
};
struct AvFormat {
    VARNOLI_AVFORMAT_FUNCTIONS(VARNOLI_DYNAMIC_MEMBER)
};

struct Ffmpeg {
    AvUtil util;
    AvCodec codec;
    AvFormat format;
};

// The file name carries the major version because structs are accessed directly below, and their
// layout may change between majors: "libavutil" with major 58 gives "libavutil.so.58".
std::string soname(const char* stem, int major) { return std::string(stem) + ".so." + std::to_string(major); }

// The three libraries of the version these headers describe; throws when one cannot be opened.
const Ffmpeg& ffmpeg() {
    // Runs once, even when several threads come here first. A failure is kept as well: later calls
    // throw the same text without trying to load again.
    static const auto opened = [] {
        dynamic::Opened<Ffmpeg> all;
        auto util = dynamic::openTable<AvUtil>(soname("libavutil", LIBAVUTIL_VERSION_MAJOR).c_str(),
                                               VARNOLI_LOOK_UP_ALL(VARNOLI_AVUTIL_FUNCTIONS));
        auto codec = dynamic::openTable<AvCodec>(soname("libavcodec", LIBAVCODEC_VERSION_MAJOR).c_str(),
                                                 VARNOLI_LOOK_UP_ALL(VARNOLI_AVCODEC_FUNCTIONS));
        auto format = dynamic::openTable<AvFormat>(soname("libavformat", LIBAVFORMAT_VERSION_MAJOR).c_str(),
                                                   VARNOLI_LOOK_UP_ALL(VARNOLI_AVFORMAT_FUNCTIONS));
        // All three have been tried by now; the first failure in this order is the one reported.
        for (const std::string* failure : {&util.failure, &codec.failure, &format.failure})
            if (!failure->empty() && all.failure.empty()) all.failure = *failure;
        if (all.failure.empty()) {
            // Dereferencing is sound here because openTable leaves `failure` empty only when it
            // has made the table.
            all.table = Ffmpeg{*util.table, *codec.table, *format.table};
            // Damaged files are reported by this program; the libraries' own chatter is not wanted.
            all.table->util.av_log_set_level(AV_LOG_QUIET);
        }
        return all;
    }();
    if (!opened.table) throw SoundFileError(opened.failure);
    return *opened.table;
}

std::string reason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg().util.av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg reports errors as negative codes; zero and positive results both count as success and
// pass through.
void check(int code, const char* what) {
    if (code < 0) throw SoundFileError(std::string(what) + ": " + reason(code));
}

// ---- The file under FFmpeg's input and output, through our own descriptor ----

struct Descriptor {
    // -1 means that nothing is open. `finish` puts it back to -1 when it closes the file itself,
    // so that the destructor does not close the number a second time.
    int fd = -1;
    int64_t size = 0;  // of a file read
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// May return fewer bytes than asked. The end has to be given as AVERROR_EOF, since FFmpeg does not
// take 0 from a read callback as the end of the file.
int readSome(void* opaque, uint8_t* buffer, int size) {
    auto* file = static_cast<Descriptor*>(opaque);
    for (;;) {
        const ssize_t n = ::read(file->fd, buffer, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        return n == 0 ? AVERROR_EOF : int(n);
    }
}

// A write may take only part of the buffer, so the rest is offered again: if 40000 of 65536 bytes
// go out, the next call starts at byte 40000 with 25536 left. A write of 0 bytes becomes EIO, so
// the loop cannot spin without progress.
int writeAll(void* opaque, uint8_t* buffer, int size) {
    auto* file = static_cast<Descriptor*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(file->fd, buffer + done, size_t(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? AVERROR(errno) : AVERROR(EIO);
        done += int(n);
    }
    return size;
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<Descriptor*>(opaque);
    // With AVSEEK_SIZE FFmpeg asks for the file's size and expects the position to stay where it
    // is. AVSEEK_FORCE is only a hint, removed below because lseek would reject the extra bit.
    if (whence & AVSEEK_SIZE) {
        struct stat status{};
        return ::fstat(file->fd, &status) == 0 ? int64_t(status.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(file->fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

constexpr int ioBufferSize = 64 * 1024;

// An I/O context over the descriptor, freed with its buffer.
struct Io {
    AVIOContext* context = nullptr;
    // The context keeps the address of `file`, so the Descriptor must outlive it and must not
    // move. Its `fd` is used only when bytes are transferred, so it may still be -1 here.
    Io(Descriptor& file, bool writing) {
        auto* buffer = static_cast<unsigned char*>(ffmpeg().util.av_malloc(ioBufferSize));
        if (!buffer) throw SoundFileError("out of memory");
        context = ffmpeg().format.avio_alloc_context(buffer, ioBufferSize, writing ? 1 : 0, &file,
                                                     writing ? nullptr : readSome, writing ? writeAll : nullptr, seekTo);
        // The buffer passes to the context only on success. The destructor does not run for a
        // constructor that throws, so the buffer is freed by hand.
        if (!context) {
            ffmpeg().util.av_free(buffer);
            throw SoundFileError("out of memory");
        }
    }
    ~Io() {
        if (!context) return;
        // FFmpeg may have replaced the buffer by a different one, so it is freed through the
        // context's own pointer; avio_context_free does not free it.
        ffmpeg().util.av_freep(&context->buffer);
        ffmpeg().format.avio_context_free(&context);
    }
    Io(const Io&) = delete;
    Io& operator=(const Io&) = delete;
};

// The one file of a recording is all the demuxer may open.
int refuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// The allocation may give null, which the constructors of reader and writer check before use; the
// free functions accept null.
struct Packet {
    AVPacket* packet = ffmpeg().codec.av_packet_alloc();
    ~Packet() { ffmpeg().codec.av_packet_free(&packet); }
};
struct Frame {
    AVFrame* frame = ffmpeg().util.av_frame_alloc();
    ~Frame() { ffmpeg().util.av_frame_free(&frame); }
};
struct Codec {
    AVCodecContext* context = nullptr;
    ~Codec() { ffmpeg().codec.avcodec_free_context(&context); }
};
// A container opened for reading (closed) or made for writing (freed); its I/O is not its own.
struct Container {
    AVFormatContext* context = nullptr;
    bool input = false;
    ~Container() {
        if (!context) return;
        // Closing an input also frees what the demuxer built up. Both calls leave `pb` alone, as
        // the Io that made it frees it.
        if (input) ffmpeg().format.avformat_close_input(&context);
        else ffmpeg().format.avformat_free_context(context);
    }
};

// ---- Reading ----

class FfmpegAacReader final : public AacFileReader {
public:
    // The members are built before this body, so a missing FFmpeg library is reported before a
    // missing file. O_NONBLOCK keeps the open from waiting on a named pipe, and O_NOFOLLOW refuses
    // a symbolic link as the last part of the path.
    explicit FfmpegAacReader(const std::filesystem::path& path) {
        file_.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (file_.fd < 0) throw SoundFileError(path.filename().string() + ": " + std::strerror(errno));
        struct stat status{};
        // The check is made on the open descriptor, not on the path, so it concerns the very file
        // that will be read even if the path is replaced meanwhile.
        if (::fstat(file_.fd, &status) != 0 || !S_ISREG(status.st_mode))
            throw SoundFileError(path.filename().string() + " is not a regular file");
        if (uint64_t(status.st_size) > maximumBytes) throw SoundFileError(path.filename().string() + " is too large");
        file_.size = int64_t(status.st_size);
        if (!packet_.packet || !frame_.frame) throw SoundFileError("out of memory");
        openContainer();
        openDecoder();
    }
    int sampleRate() const override { return rate_; }
    // 0 when the container states no usable length; `read` then goes on until the decoder has no
    // more.
    uint64_t frames() const override { return frames_; }

    // Gives fewer than `count` samples only at the end, and an empty vector once nothing is left.
    std::vector<float> read(size_t count) override {
        std::vector<float> out;
        // Samples decoded past the stated length, such as the encoder's padding of the last frame,
        // are not handed out: with 1000 frames, 900 of them given, a request for 256 gets 100. The
        // inner min keeps the subtraction from wrapping below zero.
        const uint64_t room = frames_ > 0 ? frames_ - std::min(frames_, handedOut_) : UINT64_MAX;
        count = size_t(std::min<uint64_t>(count, room));
        while (out.size() < count) {
            if (pendingAt_ == pending_.size() && !decodeMore()) break;
            const size_t n = std::min(count - out.size(), pending_.size() - pendingAt_);
            out.insert(out.end(), pending_.begin() + long(pendingAt_), pending_.begin() + long(pendingAt_ + n));
            pendingAt_ += n;
        }
        handedOut_ += out.size();
        return out;
    }

private:
    void openContainer() {
        const Ffmpeg& f = ffmpeg();
        container_ = f.format.avformat_alloc_context();
        if (!container_) throw SoundFileError("out of memory");
        // The I/O context must be in place before the open call, which gets no file name and reads
        // through `pb`.
        container_->pb = io_.context;
        container_->flags |= AVFMT_FLAG_CUSTOM_IO;
        container_->io_open = refuseOtherFiles;
        // The lists must be allocated with FFmpeg's allocator, because the context frees them
        // along with itself.
        container_->codec_whitelist = f.util.av_strdup("aac");
        container_->format_whitelist = f.util.av_strdup("mov,mp4,m4a,3gp,3g2,mj2");
        // On failure the context is freed and set to null.
        check(f.format.avformat_open_input(&container_, nullptr, f.format.av_find_input_format("mp4"), nullptr),
              "not an MPEG-4 file");
        stream_ = f.format.av_find_best_stream(container_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream_ < 0) throw SoundFileError("the file holds no sound");
        const AVCodecParameters* parameters = container_->streams[stream_]->codecpar;
        if (parameters->codec_id != AV_CODEC_ID_AAC) throw SoundFileError("the sound is not AAC");
        rate_ = parameters->sample_rate;
        if (rate_ < minimumRate || rate_ > maximumRate) throw SoundFileError("unsupported sample rate");
        const AVStream* stream = container_->streams[stream_];
        // The duration counts in the stream's own time base: 5000 units of 1/1000 s at 44100 Hz
        // make 220500 frames. An unknown duration is negative and leaves `frames_` at 0.
        if (stream->duration > 0 && stream->time_base.num > 0 && stream->time_base.den > 0)
            frames_ = uint64_t(f.util.av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate_}));
    }

    void openDecoder() {
        const Ffmpeg& f = ffmpeg();
        const AVCodec* codec = f.codec.avcodec_find_decoder(AV_CODEC_ID_AAC);
        if (!codec || !(decoder_.context = f.codec.avcodec_alloc_context3(codec))) throw SoundFileError("no AAC decoder");
        // Carries over the codec configuration from the container's header, without which the
        // decoder could not interpret the raw AAC packets. It must come before avcodec_open2.
        check(f.codec.avcodec_parameters_to_context(decoder_.context, container_->streams[stream_]->codecpar),
              "unreadable sound parameters");
        // The copied parameters do not include the unit of the packets' timestamps, so it is set
        // separately.
        decoder_.context->pkt_timebase = container_->streams[stream_]->time_base;
        check(f.codec.avcodec_open2(decoder_.context, codec, nullptr), "the AAC decoder refused the file");
    }

    // The next decoded frame's first channel into `pending_`; false at the end.
    bool decodeMore() {
        const Ffmpeg& f = ffmpeg();
        pending_.clear();
        pendingAt_ = 0;
        // Asks for a frame first and feeds a packet only when the decoder wants more input. As the
        // decoder is emptied before each send, it has room for the packet.
        for (;;) {
            const int got = f.codec.avcodec_receive_frame(decoder_.context, frame_.frame);
            if (got == 0) {
                takeFirstChannel();
                if (!pending_.empty()) return true;
                continue;
            }
            if (got == AVERROR_EOF) return false;
            if (got != AVERROR(EAGAIN)) check(got, "the sound cannot be decoded");
            // After the flush there is no input left to give, so a decoder that still asks for
            // some counts as finished.
            if (flushed_) return false;
            const int read = f.format.av_read_frame(container_, packet_.packet);
            if (read == AVERROR_EOF) {
                flushed_ = true;
                // A null packet tells the decoder that the input has ended, so that it releases
                // frames it still holds back; the loop then collects them.
                check(f.codec.avcodec_send_packet(decoder_.context, nullptr), "the sound cannot be decoded");
                continue;
            }
            check(read, "the file cannot be read");
            int sent = 0;
            if (packet_.packet->stream_index == stream_) sent = f.codec.avcodec_send_packet(decoder_.context, packet_.packet);
            // The packet is released before its result is checked, so a throw leaves no data
            // behind in it. Packets of other streams are dropped here too.
            f.codec.av_packet_unref(packet_.packet);
            check(sent, "the sound cannot be decoded");
        }
    }

    // Planar samples have one plane per channel, so plane 0 is the first channel as it stands.
    // Interleaved samples are picked with a stride: for two channels, indices 0, 2, 4 and so on.
    // The samples are copied, since the frame's buffer is given up at the end.
    void takeFirstChannel() {
        AVFrame* frame = frame_.frame;
        const int channels = frame->ch_layout.nb_channels;
        const size_t n = frame->nb_samples > 0 ? size_t(frame->nb_samples) : 0;
        if (frame->format == AV_SAMPLE_FMT_FLTP) {
            const auto* samples = reinterpret_cast<const float*>(frame->extended_data[0]);
            pending_.assign(samples, samples + n);
        } else if (frame->format == AV_SAMPLE_FMT_FLT && channels > 0) {
            const auto* samples = reinterpret_cast<const float*>(frame->extended_data[0]);
            pending_.resize(n);
            for (size_t i = 0; i < n; ++i) pending_[i] = samples[i * size_t(channels)];
        } else {
            ffmpeg().util.av_frame_unref(frame);
            throw SoundFileError("unexpected decoded sample format");
        }
        ffmpeg().util.av_frame_unref(frame);
    }

    // Members are destroyed in reverse order: the container closes while its I/O context still
    // exists, and the context goes before the descriptor it points to. Keep this order.
    Descriptor file_;
    Io io_{file_, false};
    Container input_{nullptr, true};
    // A reference, not a copy: when FFmpeg sets the pointer to null on a failed open, `input_`
    // sees it and does not close the context again.
    AVFormatContext*& container_ = input_.context;
    Codec decoder_;
    Packet packet_;
    Frame frame_;
    int stream_ = -1;
    int rate_ = 0;
    uint64_t frames_ = 0, handedOut_ = 0;
    std::vector<float> pending_;
    size_t pendingAt_ = 0;
    bool flushed_ = false;
};

// ---- Writing ----

class FfmpegAacWriter final : public AacFileWriter {
public:
    // Encoder and muxer are set up before the file is created, so refused settings leave no empty
    // file behind. O_EXCL makes an existing file an error instead of overwriting it.
    FfmpegAacWriter(const std::filesystem::path& path, int sampleRate, int bitRate, mode_t mode) {
        const Ffmpeg& f = ffmpeg();
        if (!packet_.packet || !frame_.frame) throw SoundFileError("out of memory");
        const AVCodec* codec = f.codec.avcodec_find_encoder_by_name("aac");
        if (!codec || !(encoder_.context = f.codec.avcodec_alloc_context3(codec))) throw SoundFileError("no AAC encoder");
        check(f.format.avformat_alloc_output_context2(&container_, nullptr, "ipod", nullptr), "no M4A writer");
        AVCodecContext* c = encoder_.context;
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = sampleRate;
        f.util.av_channel_layout_default(&c->ch_layout, 1);
        c->bit_rate = bitRate;
        c->time_base = AVRational{1, sampleRate};
        // Such a container stores the codec configuration once in its header. The flag must be set
        // before avcodec_open2, which produces that configuration, and the parameters are copied
        // to the stream only after it.
        if (container_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(f.codec.avcodec_open2(c, codec, nullptr), "the AAC encoder refused the settings");
        stream_ = f.format.avformat_new_stream(container_, nullptr);
        if (!stream_) throw SoundFileError("out of memory");
        check(f.codec.avcodec_parameters_from_context(stream_->codecpar, c), "the AAC encoder refused the settings");
        // This is only a wish: avformat_write_header may choose another time base, which is why
        // `writePackets` rescales.
        stream_->time_base = c->time_base;

        file_.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (file_.fd < 0) throw SoundFileError(path.filename().string() + ": " + std::strerror(errno));
        io_ = std::make_unique<Io>(file_, true);
        container_->pb = io_->context;
        container_->flags |= AVFMT_FLAG_CUSTOM_IO;
        check(f.format.avformat_write_header(container_, nullptr), "the file cannot be written");

        // The encoder fixes its frame size when it is opened. Count, format and channel layout
        // must all be set before av_frame_get_buffer, which works out the size of the buffer from
        // them.
        frame_.frame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
        frame_.frame->format = c->sample_fmt;
        frame_.frame->sample_rate = sampleRate;
        f.util.av_channel_layout_default(&frame_.frame->ch_layout, 1);
        check(f.util.av_frame_get_buffer(frame_.frame, 0), "out of memory");
        frameSize_ = size_t(frame_.frame->nb_samples);
    }
    // Takes pieces of any length. With frames of 1024 and 1000 samples waiting, 100 new ones are
    // split: 24 complete the frame, which is sent, and 76 start the next.
    void write(const float* samples, size_t count) override {
        while (count > 0) {
            // The encoder may still hold a reference to the buffer sent last; writing into it
            // would change sound not yet encoded. A partly filled frame has already been through
            // this check.
            if (filled_ == 0) check(ffmpeg().util.av_frame_make_writable(frame_.frame), "out of memory");
            const size_t n = std::min(count, frameSize_ - filled_);
            std::memcpy(reinterpret_cast<float*>(frame_.frame->extended_data[0]) + filled_, samples, n * sizeof(float));
            filled_ += n;
            samples += n;
            count -= n;
            if (filled_ == frameSize_) sendFrame();
        }
    }

    // The order matters: the short last frame, then a null frame that makes the encoder release
    // what it delays, then the trailer with the index, and only then the flush to disk. No samples
    // may be written afterwards.
    void finish() override {
        const Ffmpeg& f = ffmpeg();
        if (filled_ > 0) sendFrame();
        check(f.codec.avcodec_send_frame(encoder_.context, nullptr), "the sound cannot be encoded");
        writePackets();
        check(f.format.av_write_trailer(container_), "the file cannot be written");
        f.format.avio_flush(io_->context);
        // avio_flush returns nothing; a failed write is remembered in the context's `error` and
        // would otherwise go unnoticed.
        if (io_->context->error < 0) check(io_->context->error, "the file cannot be written");
        if (::fsync(file_.fd) != 0) throw SoundFileError(std::string("the file cannot be written: ") + std::strerror(errno));
        // Taken out of `file_` before closing, so the destructor does not close it again even when
        // close reports an error.
        const int fd = std::exchange(file_.fd, -1);
        if (::close(fd) != 0) throw SoundFileError(std::string("the file cannot be written: ") + std::strerror(errno));
    }

private:
    void sendFrame() {
        AVFrame* frame = frame_.frame;
        frame->nb_samples = int(filled_);
        // Timestamps count samples in the time base of 1/sampleRate, so full frames of 1024 get 0,
        // 1024, 2048 and so on.
        frame->pts = pts_;
        pts_ += int64_t(filled_);
        filled_ = 0;
        check(ffmpeg().codec.avcodec_send_frame(encoder_.context, frame), "the sound cannot be encoded");
        // If av_frame_make_writable has to allocate a new buffer, it sizes it by `nb_samples`, so
        // the full count is restored after a short frame.
        frame->nb_samples = int(frameSize_);
        writePackets();
    }

    // One frame may yield no packet or several, so this collects until the encoder wants more
    // input (EAGAIN) or, after the null frame, has ended (EOF).
    void writePackets() {
        const Ffmpeg& f = ffmpeg();
        for (;;) {
            const int got = f.codec.avcodec_receive_packet(encoder_.context, packet_.packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
            check(got, "the sound cannot be encoded");
            f.codec.av_packet_rescale_ts(packet_.packet, encoder_.context->time_base, stream_->time_base);
            packet_.packet->stream_index = stream_->index;
            // Takes over the packet's data and leaves the packet blank, so it can be reused in the
            // next round without an unref.
            check(f.format.av_interleaved_write_frame(container_, packet_.packet), "the file cannot be written");
        }
    }

    // As in the reader, the order is needed for destruction: the container is freed first, then
    // the I/O context, then the descriptor.
    Descriptor file_;
    std::unique_ptr<Io> io_;
    Container output_;
    AVFormatContext*& container_ = output_.context;
    AVStream* stream_ = nullptr;
    Codec encoder_;
    Packet packet_;
    Frame frame_;
    size_t frameSize_ = 1024, filled_ = 0;
    int64_t pts_ = 0;
};

}  // namespace

// Throws on failure, and so does not return null.
std::unique_ptr<AacFileReader> AacFileReader::open(const std::filesystem::path& path) {
    return std::make_unique<FfmpegAacReader>(path);
}

// The process's umask still applies to `mode`. The caller has to call `finish`; destroying the
// writer does not write the trailer.
std::unique_ptr<AacFileWriter> AacFileWriter::create(const std::filesystem::path& path, int sampleRate, int bitRate,
                                                     mode_t mode) {
    return std::make_unique<FfmpegAacWriter>(path, sampleRate, bitRate, mode);
}

}  // namespace varnoli
