#include "imprints/decode.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "core/utf8.hpp"
#include "imprints/decode_source.hpp"
#include "imprints/sample_budget.hpp"
#include "platform/files.hpp"

namespace orv::imprints {

using core::err;
using core::Result;

namespace {

// ---- The bytes FFmpeg reads: a descriptor we opened, or memory; never a URL. ----

struct Source {
  virtual ~Source() = default;
  virtual int64_t size() const = 0;
  // Bytes read at `pos` (0 at the end), or a negative AVERROR.
  virtual int read_at(int64_t pos, uint8_t* buf, int len) = 0;
};

struct FileSource final : Source {
  int fd = -1;
  int64_t bytes = 0;
  int64_t size() const override { return bytes; }
  int read_at(int64_t pos, uint8_t* buf, int len) override {
    for (;;) {
      ssize_t n = ::pread(fd, buf, static_cast<size_t>(len), static_cast<off_t>(pos));
      if (n >= 0) return static_cast<int>(n);
      if (errno != EINTR) return AVERROR(errno);
    }
  }
};

struct MemorySource final : Source {
  std::string_view data;
  int64_t size() const override { return static_cast<int64_t>(data.size()); }
  int read_at(int64_t pos, uint8_t* buf, int len) override {
    if (pos < 0 || static_cast<uint64_t>(pos) >= data.size()) return 0;
    size_t n = std::min(static_cast<size_t>(len), data.size() - static_cast<size_t>(pos));
    std::memcpy(buf, data.data() + pos, n);
    return static_cast<int>(n);
  }
};

struct Cursor {
  Source* source = nullptr;
  int64_t pos = 0;
};

int read_callback(void* opaque, uint8_t* buf, int len) {
  auto* c = static_cast<Cursor*>(opaque);
  if (len <= 0) return 0;
  int n = c->source->read_at(c->pos, buf, len);
  if (n < 0) return n;
  if (n == 0) return AVERROR_EOF;
  c->pos += n;
  return n;
}

int64_t seek_callback(void* opaque, int64_t offset, int whence) {
  auto* c = static_cast<Cursor*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return c->source->size();
  int64_t base;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = c->pos; break;
    case SEEK_END: base = c->source->size(); break;
    default: return AVERROR(EINVAL);
  }
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return AVERROR(EINVAL);
  c->pos = base + offset;
  return c->pos;
}

// ---- FFmpeg objects, released on every path. ----

struct IoContext {
  AVIOContext* ctx = nullptr;
  ~IoContext() {
    if (ctx) av_freep(&ctx->buffer);
    avio_context_free(&ctx);
  }
};
struct FormatContext {
  AVFormatContext* ctx = nullptr;
  bool opened = false;
  ~FormatContext() {
    if (opened)
      avformat_close_input(&ctx);
    else
      avformat_free_context(ctx);
  }
};
struct CodecContext {
  AVCodecContext* ctx = nullptr;
  ~CodecContext() { avcodec_free_context(&ctx); }
};
struct Packet {
  AVPacket* p = av_packet_alloc();
  ~Packet() { av_packet_free(&p); }
};
struct Frame {
  AVFrame* f = av_frame_alloc();
  ~Frame() { av_frame_free(&f); }
};

// ---- What we let FFmpeg do. ----

// The containers the studio reads (demuxer names; "mov,mp4,m4a,..." and "matroska,webm"
// match on any of their names).
constexpr const char* kFormats = "wav,flac,mov,mp4,m4a,ogg,matroska,webm,mp3,aac";

// PCM and ADPCM (one block of ids), AAC, ALAC, FLAC, MPEG audio layers 1 to 3, Vorbis.
bool allowed_codec(AVCodecID id) {
  if (id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_AMR_NB) return true;
  switch (id) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_VORBIS: return true;
    default: return false;
  }
}

// FFmpeg's own decoders for the allowed codecs (no wrapped outside libraries).
bool allowed_decoder(const AVCodec* c) {
  return av_codec_is_decoder(c) && allowed_codec(c->id) && std::strncmp(c->name, "lib", 3) != 0 &&
         (c->capabilities & AV_CODEC_CAP_EXPERIMENTAL) == 0;
}

const std::string& decoder_whitelist() {
  static const std::string list = [] {
    std::string s;
    void* it = nullptr;
    while (const AVCodec* c = av_codec_iterate(&it)) {
      if (!allowed_decoder(c)) continue;
      if (!s.empty()) s += ',';
      s += c->name;
    }
    return s;
  }();
  return list;
}

const AVCodec* find_decoder(AVCodecID id) {
  void* it = nullptr;
  while (const AVCodec* c = av_codec_iterate(&it))
    if (c->id == id && allowed_decoder(c)) return c;
  return nullptr;
}

constexpr size_t kMaxFfmpegBlock = size_t{64} << 20;

// Once per process: FFmpeg's log silenced and its largest single allocation bounded.
void setup_ffmpeg() {
  static std::once_flag once;
  // The studio writes nothing of its own to the terminal.
  std::call_once(once, [] {
    // A hostile header can make a demuxer allocate what a size field claims (a RIFF LIST
    // of 2 GB, say); no single block FFmpeg needs for audio comes near this.
    av_max_alloc(kMaxFfmpegBlock);
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback([](void*, int, const char*, va_list) {});
  });
}

// ---- Error texts. ----

constexpr const char* kNoFormat = "unsupported feature: core (probe): no suitable format reader found";
constexpr const char* kNoCodec = "unsupported feature: core (codec):unsupported codec";

std::string av_error_text(int code) {
  // Our fixed texts for the codes the messages tell apart; FFmpeg's own text otherwise.
  static constexpr struct {
    int code;
    const char* text;
  } kTexts[] = {
      {AVERROR_EOF, "end of stream"},
      {AVERROR_DECODER_NOT_FOUND, kNoCodec},
      {AVERROR_DEMUXER_NOT_FOUND, kNoFormat},
  };
  for (const auto& t : kTexts)
    if (t.code == code) return t.text;
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}


char* ff_strdup(const char* s) { return av_strdup(s); }

// ---- Probing: the content decides, never the name. ----

// FFmpeg's own probe window: 2 KiB, doubled up to 1 MiB while the best score is weak.
constexpr int64_t kProbeFirst = 2048;
constexpr int64_t kProbeLast = int64_t{1} << 20;

// `size` bytes at `pos` (fewer at the end of the file), followed by the zero padding probes may read.
Result<std::vector<uint8_t>> read_probe_bytes(Source& source, int64_t pos, int64_t size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size) + AVPROBE_PADDING_SIZE, 0);
  int64_t got = 0;
  while (got < size) {
    int n = source.read_at(pos + got, bytes.data() + got, static_cast<int>(size - got));
    if (n < 0) return err(av_error_text(n));
    if (n == 0) break;
    got += n;
  }
  bytes.resize(static_cast<size_t>(got) + AVPROBE_PADDING_SIZE);
  return bytes;
}

// The length of an ID3v2 tag at `pos` (header, body and footer), or 0 when none starts there.
Result<int64_t> id3v2_length(Source& source, int64_t pos) {
  uint8_t h[10] = {};
  int64_t got = 0;
  while (got < 10) {
    int n = source.read_at(pos + got, h + got, static_cast<int>(10 - got));
    if (n < 0) return err(av_error_text(n));
    if (n == 0) return int64_t{0};
    got += n;
  }
  if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xff || h[4] == 0xff) return int64_t{0};
  if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return int64_t{0};
  int64_t body = (int64_t{h[6]} << 21) | (int64_t{h[7]} << 14) | (int64_t{h[8]} << 7) | int64_t{h[9]};
  return 10 + body + ((h[5] & 0x10) ? 10 : 0);
}

// The demuxer that the bytes themselves point to, or null when none does. The file's
// name is withheld: FFmpeg would otherwise take a bare extension match (a text named
// notes.flac) as a format. Leading ID3v2 tags are stepped over, so that a tag alone is
// no evidence and a tag larger than the probe window (cover art) does not hide the audio.
Result<const AVInputFormat*> probe_content(Source& source) {
  const int64_t size = source.size();
  int64_t start = 0;
  for (int tags = 0; tags < 16 && start < size; ++tags) {
    auto length = id3v2_length(source, start);
    if (!length) return err(length.error());
    if (*length == 0) break;
    start += std::min(*length, size - start);
  }
  if (start >= size) return nullptr;
  for (int64_t window = kProbeFirst;; window = std::min(window * 2, kProbeLast)) {
    const int64_t want = std::min(window, size - start);
    auto bytes = read_probe_bytes(source, start, want);
    if (!bytes) return err(bytes.error());
    const int64_t got = static_cast<int64_t>(bytes->size()) - AVPROBE_PADDING_SIZE;
    AVProbeData pd{};
    pd.filename = "";
    pd.buf = bytes->data();
    pd.buf_size = static_cast<int>(got);
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&pd, 1, &score);
    // As FFmpeg's own probe: a weak score waits for a larger window, the last window takes any.
    const bool last = window >= kProbeLast || got < window;
    if (format && score > 0 && (score > AVPROBE_SCORE_RETRY || last)) return format;
    if (last) return nullptr;
  }
}

// ---- Samples. ----

// One buffer's samples appended to the channel lists, converted by hand per format.
template <class T, class Convert>
void append_samples(const AVFrame* f, bool planar, int n, std::vector<std::vector<float>>& channels, Convert conv) {
  const size_t frames = static_cast<size_t>(f->nb_samples);
  const size_t take = std::min(static_cast<size_t>(n), channels.size());
  for (size_t k = 0; k < take; ++k) {
    auto& out = channels[k];
    size_t base = out.size();
    out.resize(base + frames);
    float* dst = out.data() + base;
    if (planar) {
      const T* src = reinterpret_cast<const T*>(f->extended_data[k]);
      for (size_t i = 0; i < frames; ++i) dst[i] = conv(src[i]);
    } else {
      const T* src = reinterpret_cast<const T*>(f->data[0]) + k;
      for (size_t i = 0; i < frames; ++i) dst[i] = conv(src[i * static_cast<size_t>(n)]);
    }
  }
}

// Converts a decoded buffer; false for a sample format we do not know.
bool append_frame(const AVFrame* f, int n, std::vector<std::vector<float>>& channels) {
  const auto fmt = static_cast<AVSampleFormat>(f->format);
  const bool planar = av_sample_fmt_is_planar(fmt) != 0;
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8:
      append_samples<uint8_t>(f, planar, n, channels,
                              [](uint8_t v) { return static_cast<float>(v) / 128.0f - 1.0f; });
      return true;
    case AV_SAMPLE_FMT_S16:
      append_samples<int16_t>(f, planar, n, channels, [](int16_t v) { return static_cast<float>(v) / 32768.0f; });
      return true;
    case AV_SAMPLE_FMT_S32:
      append_samples<int32_t>(f, planar, n, channels,
                              [](int32_t v) { return static_cast<float>(v) * 0x1p-31f; });
      return true;
    case AV_SAMPLE_FMT_S64:
      append_samples<int64_t>(f, planar, n, channels,
                              [](int64_t v) { return static_cast<float>(v) * 0x1p-63f; });
      return true;
    case AV_SAMPLE_FMT_FLT:
      append_samples<float>(f, planar, n, channels, [](float v) { return v; });
      return true;
    case AV_SAMPLE_FMT_DBL:
      append_samples<double>(f, planar, n, channels, [](double v) { return static_cast<float>(v); });
      return true;
    default: return false;
  }
}

enum class Attempt { done, failed, retry };

// Decoded bytes per file byte that a reservation trusts (MP3 and AAC at low rates reach
// about 100); beyond it the channel lists simply grow.
constexpr uint64_t kMaxExpansion = 128;

struct DecodeRun {
  Source* source = nullptr;
  std::string hint_name;     // "x.ext", or empty
  uint64_t wait_bytes = 0;   // share to wait for before decoding (a retry's known size)
  uint64_t reached = 0;      // bytes the samples needed when a retry was asked
  DecodedAudio audio;
  std::string error;
};

Attempt decode_once(DecodeRun& run) {
  SampleBudget& budget = SampleBudget::process();
  const uint64_t limit = budget.limit();
  // Given back on every failure here; on success the audio carries it.
  auto share = std::make_shared<BudgetShare>(budget);
  if (run.wait_bytes > 0) share->wait_for(std::min(run.wait_bytes, limit));

  Cursor cursor{run.source, 0};
  constexpr int kIoBuffer = 64 * 1024;
  IoContext io;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
  if (!buffer) {
    run.error = "unrecognised container: out of memory";
    return Attempt::failed;
  }
  io.ctx = avio_alloc_context(buffer, kIoBuffer, 0, &cursor, read_callback, nullptr, seek_callback);
  if (!io.ctx) {
    av_free(buffer);
    run.error = "unrecognised container: out of memory";
    return Attempt::failed;
  }

  // Probe ourselves, so the format is checked against our list before any demuxer runs.
  if (run.source->size() == 0) {
    // An empty file meets the end of the stream before any probe can look.
    run.error = "unrecognised container: " + av_error_text(AVERROR_EOF);
    return Attempt::failed;
  }
  auto probed = probe_content(*run.source);
  if (!probed) {
    run.error = "unrecognised container: " + probed.error();
    return Attempt::failed;
  }
  const AVInputFormat* format = *probed;
  if (!format || av_match_list(format->name, kFormats, ',') <= 0) {
    run.error = std::string("unrecognised container: ") + kNoFormat;
    return Attempt::failed;
  }

  FormatContext fc;
  fc.ctx = avformat_alloc_context();
  if (!fc.ctx) {
    run.error = "unrecognised container: out of memory";
    return Attempt::failed;
  }
  fc.ctx->pb = io.ctx;
  fc.ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Set before the header is read, so stream probing can open nothing else.
  fc.ctx->format_whitelist = ff_strdup(kFormats);
  fc.ctx->codec_whitelist = ff_strdup(decoder_whitelist().c_str());
  fc.ctx->protocol_whitelist = ff_strdup("");
  int rc = avformat_open_input(&fc.ctx, run.hint_name.empty() ? "" : run.hint_name.c_str(), format, nullptr);
  if (rc < 0) {
    // avformat_open_input frees the context on failure.
    fc.ctx = nullptr;
    run.error = "unrecognised container: " + av_error_text(rc);
    return Attempt::failed;
  }
  fc.opened = true;
  // Fills in rates the headers leave open (ADTS, HE-AAC); a failure here leaves what we have.
  (void)avformat_find_stream_info(fc.ctx, nullptr);

  // The first audio track in the container's order, not FFmpeg's "best" one.
  AVStream* stream = nullptr;
  for (unsigned i = 0; i < fc.ctx->nb_streams; ++i) {
    AVStream* st = fc.ctx->streams[i];
    const AVCodecParameters* par = st->codecpar;
    if (!stream && par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE &&
        par->sample_rate > 0) {
      stream = st;
      continue;
    }
    st->discard = AVDISCARD_ALL;
  }
  if (!stream) {
    run.error = "no audio track";
    return Attempt::failed;
  }
  const AVCodecParameters* par = stream->codecpar;
  const int declared_rate = par->sample_rate;
  if (const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id)) run.audio.codec = d->name;

  const AVCodec* codec = allowed_codec(par->codec_id) ? find_decoder(par->codec_id) : nullptr;
  if (!codec) {
    run.error = std::string("unsupported codec: ") + kNoCodec;
    return Attempt::failed;
  }
  CodecContext cc;
  cc.ctx = avcodec_alloc_context3(codec);
  if (!cc.ctx || avcodec_parameters_to_context(cc.ctx, par) < 0) {
    run.error = "unsupported codec: out of memory";
    return Attempt::failed;
  }
  cc.ctx->thread_count = 1;
  cc.ctx->pkt_timebase = stream->time_base;
  cc.ctx->codec_whitelist = ff_strdup(decoder_whitelist().c_str());
  rc = avcodec_open2(cc.ctx, codec, nullptr);
  if (rc < 0) {
    run.error = "unsupported codec: " + av_error_text(rc);
    return Attempt::failed;
  }

  // Room for the declared duration, within the share this decode may take.
  uint64_t expected_frames = 0;
  if (stream->duration > 0 && stream->time_base.num > 0 && stream->time_base.den > 0) {
    int64_t frames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, declared_rate});
    if (frames > 0) expected_frames = static_cast<uint64_t>(frames);
  }

  auto& channels = run.audio.channels;
  int first_rate = 0;
  bool stop = false;
  Packet packet;
  Frame frame;
  if (!packet.p || !frame.f) {
    run.error = "decode error: out of memory";
    return Attempt::failed;
  }

  // Takes every buffer the decoder has ready; false ends the decode (error or rate change).
  auto receive = [&]() -> Attempt {
    for (;;) {
      int r = avcodec_receive_frame(cc.ctx, frame.f);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return Attempt::done;
      if (r == AVERROR_INVALIDDATA) continue;  // a malformed packet costs only its own samples
      if (r < 0) {
        run.error = "decode error: " + av_error_text(r);
        return Attempt::failed;
      }
      const int n = frame.f->ch_layout.nb_channels;
      if (n <= 0 || frame.f->nb_samples <= 0) {
        av_frame_unref(frame.f);
        continue;
      }
      if (first_rate == 0) first_rate = frame.f->sample_rate;
      if (frame.f->sample_rate != first_rate) {
        // Samples at another rate would be read under the first one: the track ends here.
        stop = true;
        av_frame_unref(frame.f);
        return Attempt::done;
      }
      if (channels.empty()) {
        channels.resize(static_cast<size_t>(n));
        // A header may claim any duration: the room reserved stays within the budget and
        // within what the file's size can plausibly expand to.
        const uint64_t plausible = static_cast<uint64_t>(std::max<int64_t>(run.source->size(), 0)) * kMaxExpansion;
        uint64_t per_channel_cap = std::min(limit, plausible) / sizeof(float) / static_cast<uint64_t>(n);
        // A little over the declared length, so a duration estimated from the bit rate
        // does not double the lists for its last few frames.
        uint64_t margin = expected_frames / 64 + static_cast<uint64_t>(declared_rate);
        uint64_t reserve = expected_frames == 0 ? 0 : std::min(expected_frames + margin, per_channel_cap);
        if (reserve > 0 && share->grow_to(reserve * n * sizeof(float)))
          for (auto& c : channels) c.reserve(static_cast<size_t>(reserve));
      }
      size_t longest = 0;
      for (const auto& c : channels) longest = std::max(longest, c.size());
      const uint64_t need =
          (static_cast<uint64_t>(longest) + static_cast<uint64_t>(frame.f->nb_samples)) * channels.size() *
          sizeof(float);
      if (need > limit) {
        run.error = "the audio track is too long to analyse here (" + byte_size_text(need) +
                    " of samples; the limit is " + byte_size_text(limit) + ")";
        return Attempt::failed;
      }
      if (!share->grow_to(std::max(need, std::min(limit, share->held() + share->held() / 4)))) {
        if (!share->grow_to(need)) {
          // Other decodes hold the rest: give ours back and start again once it fits.
          run.reached = need;
          return Attempt::retry;
        }
      }
      if (!append_frame(frame.f, n, channels)) {
        run.error = "decode error: unsupported sample format";
        return Attempt::failed;
      }
      av_frame_unref(frame.f);
    }
  };

  for (;;) {
    rc = av_read_frame(fc.ctx, packet.p);
    if (rc == AVERROR_EOF) break;  // also a file cut short: the samples so far stand
    if (rc < 0) {
      run.error = "read error: " + av_error_text(rc);
      return Attempt::failed;
    }
    if (packet.p->stream_index != stream->index) {
      av_packet_unref(packet.p);
      continue;
    }
    rc = avcodec_send_packet(cc.ctx, packet.p);
    av_packet_unref(packet.p);
    if (rc < 0 && rc != AVERROR_INVALIDDATA) {
      run.error = "decode error: " + av_error_text(rc);
      return Attempt::failed;
    }
    Attempt a = receive();
    if (a != Attempt::done) return a;
    if (stop) break;
  }
  if (!stop) {
    // The drain: the decoder's last buffers.
    rc = avcodec_send_packet(cc.ctx, nullptr);
    if (rc >= 0) {
      Attempt a = receive();
      if (a != Attempt::done) return a;
    }
  }

  if (channels.empty() || channels.front().empty()) {
    run.error = "the audio track holds no samples";
    return Attempt::failed;
  }
  // Channels that ended short are padded, so no analysis reads past a channel's end.
  size_t longest = 0;
  for (const auto& c : channels) longest = std::max(longest, c.size());
  for (auto& c : channels) {
    c.resize(longest, 0.0f);
    // Room reserved past the end is given back, so the share counts what is kept.
    c.shrink_to_fit();
  }
  share->shrink_to(static_cast<uint64_t>(longest) * channels.size() * sizeof(float));
  run.audio.budget_share = std::move(share);
  run.audio.sample_rate = static_cast<double>(declared_rate);
  return Attempt::done;
}

Result<DecodedAudio> decode_source(Source& source, std::string_view extension) {
  setup_ffmpeg();
  DecodeRun run;
  run.source = &source;
  // Only a plain extension reaches the probe, as the name of no file.
  bool plain = !extension.empty() && extension.size() <= 16 &&
               std::all_of(extension.begin(), extension.end(), [](char ch) {
                 return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
               });
  if (plain) run.hint_name = "x." + std::string(extension);
  // Each retry waits for more than the last reached, so retries are few and end.
  for (;;) {
    run.audio = DecodedAudio{};
    run.error.clear();
    Attempt a = decode_once(run);
    if (a == Attempt::done) return std::move(run.audio);
    if (a == Attempt::failed) return err(run.error);
    run.wait_bytes = run.reached + run.reached / 4;
  }
}

}  // namespace

std::string_view extension_hint(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return {};
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string_view ext = name.substr(dot + 1);
  if (!core::is_valid_utf8(ext)) return {};
  return ext;
}

Result<DecodedAudio> decode_audio_bytes(std::string_view bytes, std::string_view extension) {
  MemorySource source;
  source.data = bytes;
  return decode_source(source, extension);
}

Result<DecodedAudio> decode_audio_file(const std::string& path) {
  auto file = platform::OpenFile::open(path);
  if (!file) return err(file.error());
  FileSource source;
  source.fd = file->fd();
  source.bytes = static_cast<int64_t>(file->size());
  return decode_source(source, extension_hint(path));
}

}  // namespace orv::imprints
