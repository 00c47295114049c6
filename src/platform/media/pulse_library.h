/*
 * Declares a table of function pointers through which libpulse is called, so that the executable
 * can use its types and constants without linking to it. pulseLibrary() fills the table and may
 * give nullptr, which makes it the call for finding out whether sound server access is possible.
 * pulse() is the shorthand for code that runs after that check has passed.
 */
#pragma once

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

// The libpulse functions the media layer calls. libpulse (with libsndfile's codecs, systemd's and
// D-Bus's libraries behind it) is opened on the first question to the sound server, not at start.
struct PulseLibrary
{
    // decltype takes the type from libpulse's own header without evaluating the address, so no
    // reference to the symbol reaches the linker and the signature cannot drift from the header.
    // The same holds for the members below.
    decltype(&::pa_threaded_mainloop_new) threaded_mainloop_new = nullptr;
    decltype(&::pa_threaded_mainloop_get_api) threaded_mainloop_get_api = nullptr;
    decltype(&::pa_threaded_mainloop_start) threaded_mainloop_start = nullptr;
    decltype(&::pa_threaded_mainloop_stop) threaded_mainloop_stop = nullptr;
    decltype(&::pa_threaded_mainloop_free) threaded_mainloop_free = nullptr;
    // For touching a context or stream from another thread while the loop runs. Callbacks run on
    // the loop's thread with this lock already held.
    decltype(&::pa_threaded_mainloop_lock) threaded_mainloop_lock = nullptr;
    decltype(&::pa_threaded_mainloop_unlock) threaded_mainloop_unlock = nullptr;
    decltype(&::pa_context_new) context_new = nullptr;
    decltype(&::pa_context_set_state_callback) context_set_state_callback = nullptr;
    decltype(&::pa_context_connect) context_connect = nullptr;
    decltype(&::pa_context_disconnect) context_disconnect = nullptr;
    decltype(&::pa_context_unref) context_unref = nullptr;
    decltype(&::pa_context_get_state) context_get_state = nullptr;
    decltype(&::pa_context_errno) context_errno = nullptr;
    decltype(&::pa_context_get_server_info) context_get_server_info = nullptr;
    decltype(&::pa_context_get_sink_info_by_name) context_get_sink_info_by_name = nullptr;
    decltype(&::pa_context_get_source_info_by_name) context_get_source_info_by_name = nullptr;
    decltype(&::pa_context_get_sink_input_info_list) context_get_sink_input_info_list = nullptr;
    decltype(&::pa_context_get_source_output_info_list) context_get_source_output_info_list
        = nullptr;
    decltype(&::pa_context_move_sink_input_by_name) context_move_sink_input_by_name = nullptr;
    decltype(&::pa_context_move_source_output_by_name) context_move_source_output_by_name
        = nullptr;
    // Gives up the caller's reference only; the request goes on and its callback still comes.
    decltype(&::pa_operation_unref) operation_unref = nullptr;
    decltype(&::pa_proplist_gets) proplist_gets = nullptr;
    // The caller owns the new list and releases it with proplist_free.
    decltype(&::pa_proplist_new) proplist_new = nullptr;
    decltype(&::pa_proplist_sets) proplist_sets = nullptr;
    decltype(&::pa_proplist_free) proplist_free = nullptr;
    decltype(&::pa_stream_new_with_proplist) stream_new_with_proplist = nullptr;
    decltype(&::pa_stream_set_state_callback) stream_set_state_callback = nullptr;
    decltype(&::pa_stream_set_read_callback) stream_set_read_callback = nullptr;
    decltype(&::pa_stream_connect_record) stream_connect_record = nullptr;
    decltype(&::pa_stream_connect_playback) stream_connect_playback = nullptr;
    decltype(&::pa_stream_set_write_callback) stream_set_write_callback = nullptr;
    decltype(&::pa_stream_set_underflow_callback) stream_set_underflow_callback = nullptr;
    decltype(&::pa_stream_cork) stream_cork = nullptr;
    decltype(&::pa_stream_writable_size) stream_writable_size = nullptr;
    decltype(&::pa_stream_write) stream_write = nullptr;
    decltype(&::pa_stream_get_state) stream_get_state = nullptr;
    // Peeking does not consume: the same fragment comes back until stream_drop is called.
    decltype(&::pa_stream_peek) stream_peek = nullptr;
    decltype(&::pa_stream_drop) stream_drop = nullptr;
    decltype(&::pa_stream_readable_size) stream_readable_size = nullptr;
    decltype(&::pa_stream_disconnect) stream_disconnect = nullptr;
    decltype(&::pa_stream_unref) stream_unref = nullptr;
    decltype(&::pa_strerror) strerror = nullptr;
};

// The library, opened on the first call (thread-safe); nullptr when libpulse is not installed.
const PulseLibrary *pulseLibrary();

// The library once a connection exists (PulseClient::run opened it before any job runs).
inline const PulseLibrary &pulse()
{
    // Dereferences without a check, so pulseLibrary() must have given a non-null pointer earlier.
    // That result never changes afterwards, which makes the repeated call cheap and the reference
    // lasting.
    return *pulseLibrary();
}
