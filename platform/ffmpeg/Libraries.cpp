/*
 * Lets the program use FFmpeg without mapping its libraries at start. One list names each function
 * with its library, signature and argument names, and three macros expand it: into index
 * constants, into the table held by kLibraries, and into the forwarding step at global scope.
 * Since all three come from the same list, an index and its table entry stay at the same position,
 * and a further function needs just one new row. LoadLibraries lets callers trigger the load early
 * and learn of a failure, while QuietLog, handed to the table, turns FFmpeg's own logging off.
 */
#include "ffmpeg/Libraries.h"

#include "common/DelayLoad.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

// The FFmpeg functions this code calls: library, result, name, parameters, arguments.
#define QUAVERLY_FFMPEG_FUNCTIONS(F) \
  F(AVUTIL, AVAudioFifo *, av_audio_fifo_alloc, (enum AVSampleFormat sample_fmt, int channels, int nb_samples), (sample_fmt, channels, nb_samples)) \
  F(AVUTIL, void, av_audio_fifo_free, (AVAudioFifo *af), (af)) \
  F(AVUTIL, int, av_audio_fifo_read, (AVAudioFifo *af, void **data, int nb_samples), (af, data, nb_samples)) \
  F(AVUTIL, int, av_audio_fifo_size, (AVAudioFifo *af), (af)) \
  F(AVUTIL, int, av_audio_fifo_write, (AVAudioFifo *af, void **data, int nb_samples), (af, data, nb_samples)) \
  F(AVUTIL, int, av_channel_layout_compare, (const AVChannelLayout *chl, const AVChannelLayout *chl1), (chl, chl1)) \
  F(AVUTIL, int, av_channel_layout_copy, (AVChannelLayout *dst, const AVChannelLayout *src), (dst, src)) \
  F(AVUTIL, void, av_channel_layout_default, (AVChannelLayout *ch_layout, int nb_channels), (ch_layout, nb_channels)) \
  F(AVUTIL, int, av_channel_layout_from_mask, (AVChannelLayout *channel_layout, uint64_t mask), (channel_layout, mask)) \
  F(AVUTIL, void, av_channel_layout_uninit, (AVChannelLayout *channel_layout), (channel_layout)) \
  F(AVUTIL, AVRational, av_d2q, (double d, int max), (d, max)) \
  F(AVUTIL, AVDictionaryEntry *, av_dict_get, (const AVDictionary *m, const char *key, const AVDictionaryEntry *prev, int flags), (m, key, prev, flags)) \
  F(AVUTIL, void, av_dict_free, (AVDictionary **m), (m)) \
  F(AVUTIL, int, av_dict_set_int, (AVDictionary **pm, const char *key, int64_t value, int flags), (pm, key, value, flags)) \
  F(AVUTIL, AVFrame *, av_frame_alloc, (void), ()) \
  F(AVUTIL, void, av_frame_free, (AVFrame **frame), (frame)) \
  F(AVUTIL, int, av_frame_get_buffer, (AVFrame *frame, int align), (frame, align)) \
  F(AVUTIL, int, av_frame_ref, (AVFrame *dst, const AVFrame *src), (dst, src)) \
  F(AVUTIL, void, av_frame_unref, (AVFrame *frame), (frame)) \
  F(AVUTIL, void, av_free, (void *ptr), (ptr)) \
  F(AVUTIL, void, av_freep, (void *ptr), (ptr)) \
  F(AVUTIL, int, av_get_bytes_per_sample, (enum AVSampleFormat sample_fmt), (sample_fmt)) \
  F(AVUTIL, enum AVSampleFormat, av_get_packed_sample_fmt, (enum AVSampleFormat sample_fmt), (sample_fmt)) \
  F(AVUTIL, int, av_image_copy_to_buffer, (uint8_t *dst, int dst_size, const uint8_t * const src_data[4], const int src_linesize[4], enum AVPixelFormat pix_fmt, int width, int height, int align), (dst, dst_size, src_data, src_linesize, pix_fmt, width, height, align)) \
  F(AVUTIL, int, av_image_get_buffer_size, (enum AVPixelFormat pix_fmt, int width, int height, int align), (pix_fmt, width, height, align)) \
  F(AVUTIL, void, av_log_set_level, (int level), (level)) \
  F(AVUTIL, void *, av_malloc, (size_t size), (size)) \
  F(AVUTIL, int64_t, av_rescale, (int64_t a, int64_t b, int64_t c), (a, b, c)) \
  F(AVUTIL, int64_t, av_rescale_q, (int64_t a, AVRational bq, AVRational cq), (a, bq, cq)) \
  F(AVUTIL, int, av_samples_set_silence, (uint8_t **audio_data, int offset, int nb_samples, int nb_channels, enum AVSampleFormat sample_fmt), (audio_data, offset, nb_samples, nb_channels, sample_fmt)) \
  F(SWRESAMPLE, int, swr_alloc_set_opts2, (struct SwrContext **ps, AVChannelLayout *out_ch_layout, enum AVSampleFormat out_sample_fmt, int out_sample_rate, AVChannelLayout *in_ch_layout, enum AVSampleFormat in_sample_fmt, int in_sample_rate, int log_offset, void *log_ctx), (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate, log_offset, log_ctx)) \
  F(SWRESAMPLE, int, swr_convert, (struct SwrContext *s, uint8_t **out, int out_count, const uint8_t **in, int in_count), (s, out, out_count, in, in_count)) \
  F(SWRESAMPLE, void, swr_free, (struct SwrContext **s), (s)) \
  F(SWRESAMPLE, int, swr_get_out_samples, (struct SwrContext *s, int in_samples), (s, in_samples)) \
  F(SWRESAMPLE, int, swr_init, (struct SwrContext *s), (s)) \
  F(SWRESAMPLE, int, swr_set_matrix, (struct SwrContext *s, const double *matrix, int stride), (s, matrix, stride)) \
  F(AVCODEC, int, av_new_packet, (AVPacket *pkt, int size), (pkt, size)) \
  F(AVCODEC, AVPacket *, av_packet_alloc, (void), ()) \
  F(AVCODEC, void, av_packet_free, (AVPacket **pkt), (pkt)) \
  F(AVCODEC, void, av_packet_rescale_ts, (AVPacket *pkt, AVRational tb_src, AVRational tb_dst), (pkt, tb_src, tb_dst)) \
  F(AVCODEC, void, av_packet_unref, (AVPacket *pkt), (pkt)) \
  F(AVCODEC, AVCodecContext *, avcodec_alloc_context3, (const AVCodec *codec), (codec)) \
  F(AVCODEC, const AVCodec *, avcodec_find_decoder, (enum AVCodecID id), (id)) \
  F(AVCODEC, const AVCodec *, avcodec_find_encoder, (enum AVCodecID id), (id)) \
  F(AVCODEC, const AVCodec *, avcodec_find_encoder_by_name, (const char *name), (name)) \
  F(AVCODEC, void, avcodec_flush_buffers, (AVCodecContext *avctx), (avctx)) \
  F(AVCODEC, void, avcodec_free_context, (AVCodecContext **avctx), (avctx)) \
  F(AVCODEC, int, avcodec_open2, (AVCodecContext *avctx, const AVCodec *codec, AVDictionary **options), (avctx, codec, options)) \
  F(AVCODEC, AVCodecParameters *, avcodec_parameters_alloc, (void), ()) \
  F(AVCODEC, int, avcodec_parameters_copy, (AVCodecParameters *dst, const AVCodecParameters *src), (dst, src)) \
  F(AVCODEC, void, avcodec_parameters_free, (AVCodecParameters **par), (par)) \
  F(AVCODEC, int, avcodec_parameters_from_context, (AVCodecParameters *par, const AVCodecContext *codec), (par, codec)) \
  F(AVCODEC, int, avcodec_parameters_to_context, (AVCodecContext *codec, const AVCodecParameters *par), (codec, par)) \
  F(AVCODEC, int, avcodec_receive_frame, (AVCodecContext *avctx, AVFrame *frame), (avctx, frame)) \
  F(AVCODEC, int, avcodec_receive_packet, (AVCodecContext *avctx, AVPacket *avpkt), (avctx, avpkt)) \
  F(AVCODEC, int, avcodec_send_frame, (AVCodecContext *avctx, const AVFrame *frame), (avctx, frame)) \
  F(AVCODEC, int, avcodec_send_packet, (AVCodecContext *avctx, const AVPacket *avpkt), (avctx, avpkt)) \
  F(AVFORMAT, int, av_find_best_stream, (AVFormatContext *ic, enum AVMediaType type, int wanted_stream_nb, int related_stream, const AVCodec **decoder_ret, int flags), (ic, type, wanted_stream_nb, related_stream, decoder_ret, flags)) \
  F(AVFORMAT, int, av_interleaved_write_frame, (AVFormatContext *s, AVPacket *pkt), (s, pkt)) \
  F(AVFORMAT, int, av_read_frame, (AVFormatContext *s, AVPacket *pkt), (s, pkt)) \
  F(AVFORMAT, int, av_seek_frame, (AVFormatContext *s, int stream_index, int64_t timestamp, int flags), (s, stream_index, timestamp, flags)) \
  F(AVFORMAT, int, av_write_frame, (AVFormatContext *s, AVPacket *pkt), (s, pkt)) \
  F(AVFORMAT, int, av_write_trailer, (AVFormatContext *s), (s)) \
  F(AVFORMAT, int, avformat_alloc_output_context2, (AVFormatContext **ctx, const AVOutputFormat *oformat, const char *format_name, const char *filename), (ctx, oformat, format_name, filename)) \
  F(AVFORMAT, void, avformat_close_input, (AVFormatContext **s), (s)) \
  F(AVFORMAT, int, avformat_find_stream_info, (AVFormatContext *ic, AVDictionary **options), (ic, options)) \
  F(AVFORMAT, void, avformat_free_context, (AVFormatContext *s), (s)) \
  F(AVFORMAT, AVStream *, avformat_new_stream, (AVFormatContext *s, const AVCodec *c), (s, c)) \
  F(AVFORMAT, int, avformat_open_input, (AVFormatContext **ps, const char *url, const AVInputFormat *fmt, AVDictionary **options), (ps, url, fmt, options)) \
  F(AVFORMAT, int, avformat_write_header, (AVFormatContext *s, AVDictionary **options), (s, options)) \
  F(AVFORMAT, AVIOContext *, avio_alloc_context, (unsigned char *buffer, int buffer_size, int write_flag, void *opaque, int (*read_packet)(void *opaque, uint8_t *buf, int buf_size), int (*write_packet)(void *opaque, uint8_t *buf, int buf_size), int64_t (*seek)(void *opaque, int64_t offset, int whence)), (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek)) \
  F(AVFORMAT, int, avio_closep, (AVIOContext **s), (s)) \
  F(AVFORMAT, void, avio_context_free, (AVIOContext **s), (s)) \
  F(AVFORMAT, void, avio_flush, (AVIOContext *s), (s)) \
  F(AVFORMAT, int, avio_open, (AVIOContext **s, const char *url, int flags), (s, url, flags))

namespace quaverly::ffmpeg {
namespace {

// The order has to match the soname list given to kLibraries: AVUTIL is 0 and goes with libavutil,
// SWRESAMPLE 1, AVCODEC 2 and AVFORMAT 3, which makes kLibraryCount 4. A new library goes before
// kLibraryCount, with its soname at the same position. The enum is unscoped so that the rows of
// the function list can use the bare names.
enum Library { AVUTIL, SWRESAMPLE, AVCODEC, AVFORMAT, kLibraryCount };

// Turns a row into an index constant; av_malloc becomes k_av_malloc. The comma at the end
// separates the enumerators, as the rows themselves have none between them. Parameter and argument
// lists stand in parentheses in each row, so their inner commas do not split them and a row stays
// at five macro arguments.
#define QUAVERLY_FUNCTION_ID(library, result, name, params, args) k_##name,
// Numbers the functions in list order: k_av_audio_fifo_alloc is 0, k_av_audio_fifo_free is 1, and
// so on. kFunctionCount comes after the last row and therefore equals the number of rows, which
// sizes the table. Reordering the list is harmless, because the constants and the table entries
// move together.
enum Function { QUAVERLY_FFMPEG_FUNCTIONS(QUAVERLY_FUNCTION_ID) kFunctionCount };
// Turns the same row into a table entry: the library's index and the function's name as text, for
// example {AVUTIL, "av_malloc"}. The name has to be spelled exactly as the library exports it,
// since the text is taken from the row as written. The comma left after the last entry is allowed
// in a braced list.
#define QUAVERLY_FUNCTION_ENTRY(library, result, name, params, args) DelayLoadedFunction{library, #name},

using FfmpegLibraries = DelayLoadedLibraries<kLibraryCount, kFunctionCount>;

// FFmpeg's default log callback writes to standard error from any thread;
// failures are reported through results instead.
void QuietLog(const FfmpegLibraries& libraries) {
  // Takes the function's address from the table passed in instead of calling av_log_set_level by
  // name, which would go through the forwarding set up at the end. decltype only borrows the type
  // from FFmpeg's header and calls nothing. The cast must give exactly that type, as calling
  // through another function type is undefined. AV_LOG_QUIET suppresses all of FFmpeg's messages.
  reinterpret_cast<decltype(&::av_log_set_level)>(libraries.Loaded(k_av_log_set_level))(AV_LOG_QUIET);
}

// Makes text of its argument exactly as it receives it, without expanding macros first. Used
// directly on LIBAVUTIL_VERSION_MAJOR it would give that name, not the number, which is why it is
// reached through QUAVERLY_SONAME.
#define QUAVERLY_TEXT(x) #x
// Its major parameter is expanded before it is handed on, so the number arrives in QUAVERLY_TEXT.
// With a major version of 59, "avutil" gives "lib" "avutil" ".so." "59", and the compiler joins
// the adjacent literals into libavutil.so.59.
#define QUAVERLY_SONAME(name, major) "lib" name ".so." QUAVERLY_TEXT(major)
// The sonames of the headers this was built with, so a library of another
// ABI is never picked up.
constinit FfmpegLibraries kLibraries(
    {QUAVERLY_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), QUAVERLY_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
     QUAVERLY_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR), QUAVERLY_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)},
    {QUAVERLY_FFMPEG_FUNCTIONS(QUAVERLY_FUNCTION_ENTRY)}, QuietLog);

}  // namespace

// Callers such as ProbeFile use this before their first FFmpeg call, so that a failed load ends in
// an ordinary error result of their own. The outcome has to be checked: false means that the
// FFmpeg functions must not be relied on.
bool LoadLibraries(std::string* why) { return kLibraries.Load(why); }

}  // namespace quaverly::ffmpeg

// Ties a function to its table index through the same k_ name that the enum made. The names are
// fully qualified because the expansion happens outside the namespace; members of the unnamed
// namespace can still be reached this way within this source file. A row's args must repeat the
// names in its params, in the same order, for the call to be passed on correctly.
#define QUAVERLY_FFMPEG_FORWARD(library, result, name, params, args) \
  QUAVERLY_DELAY_LOAD_FORWARD(quaverly::ffmpeg::kLibraries, quaverly::ffmpeg::k_##name, result, name, params, args)
// Expanded after the namespace has closed, because FFmpeg's headers declare these functions at
// global scope. Each row's result and parameter types should therefore agree with the header's
// declaration; a row that has drifted from it would describe another function than the one callers
// use.
QUAVERLY_FFMPEG_FUNCTIONS(QUAVERLY_FFMPEG_FORWARD)
