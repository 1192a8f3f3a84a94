#pragma once
#include "Platform/linux/DynamicLibrary.h"

#include <pulse/pulseaudio.h>
#include <soxr.h>

#include <string>

// The sound server's client library is opened by the first use of sound (a recording, a cue, the
// playback volume, the microphone list), and the resampler by the first recording, not by every
// start of the program: they bring a dozen libraries of their own. Calls go through the tables of
// their functions.
namespace varnoli::pulse {

#define VARNOLI_PULSE_FUNCTIONS(X) \
    X(pa_context_connect) \
    X(pa_context_disconnect) \
    X(pa_context_errno) \
    X(pa_context_get_server_info) \
    X(pa_context_get_sink_info_by_index) \
    X(pa_context_get_sink_info_by_name) \
    X(pa_context_get_sink_input_info_list) \
    X(pa_context_get_source_info_by_index) \
    X(pa_context_get_source_info_by_name) \
    X(pa_context_get_source_info_list) \
    X(pa_context_get_state) \
    X(pa_context_new) \
    X(pa_context_set_sink_mute_by_index) \
    X(pa_context_set_sink_volume_by_index) \
    X(pa_context_set_state_callback) \
    X(pa_context_set_subscribe_callback) \
    X(pa_context_subscribe) \
    X(pa_context_unref) \
    X(pa_cvolume_max) \
    X(pa_cvolume_set) \
    X(pa_operation_get_state) \
    X(pa_operation_unref) \
    X(pa_proplist_gets) \
    X(pa_stream_connect_playback) \
    X(pa_stream_connect_record) \
    X(pa_stream_disconnect) \
    X(pa_stream_drain) \
    X(pa_stream_drop) \
    X(pa_stream_get_state) \
    X(pa_stream_new) \
    X(pa_stream_peek) \
    X(pa_stream_readable_size) \
    X(pa_stream_set_moved_callback) \
    X(pa_stream_set_read_callback) \
    X(pa_stream_set_started_callback) \
    X(pa_stream_set_state_callback) \
    X(pa_stream_set_write_callback) \
    X(pa_stream_unref) \
    X(pa_stream_writable_size) \
    X(pa_stream_write) \
    X(pa_strerror) \
    X(pa_threaded_mainloop_free) \
    X(pa_threaded_mainloop_get_api) \
    X(pa_threaded_mainloop_in_thread) \
    X(pa_threaded_mainloop_lock) \
    X(pa_threaded_mainloop_new) \
    X(pa_threaded_mainloop_signal) \
    X(pa_threaded_mainloop_start) \
    X(pa_threaded_mainloop_stop) \
    X(pa_threaded_mainloop_unlock) \
    X(pa_threaded_mainloop_wait)

struct Library {
    VARNOLI_PULSE_FUNCTIONS(VARNOLI_DYNAMIC_MEMBER)
};

// Opens the library once; none when it cannot be opened or lacks one of the functions (the sound
// server then counts as unreachable).
const Library* openLibrary();
// The opened library: only where openLibrary() has answered one (a running Context's loop).
const Library& library();
// Why openLibrary() answered none; empty when it answered one.
const std::string& libraryFailure();

// The resampler of recordings (libsoxr), opened by the first recording; none when it cannot be.
#define VARNOLI_SOXR_FUNCTIONS(X) X(soxr_create) X(soxr_delete) X(soxr_io_spec) X(soxr_process) X(soxr_quality_spec)
struct Resampler {
    VARNOLI_SOXR_FUNCTIONS(VARNOLI_DYNAMIC_MEMBER)
};
const Resampler* resampler();

}  // namespace varnoli::pulse
