/*
 * Builds the table of libpulse functions on first use and hands out one shared pointer to it. The
 * first call of pulseLibrary() passes pairs of symbol name and slot to RuntimeLibrary::open, which
 * looks the names up and fills the slots. Later calls return the stored result without touching
 * the library again, and callers tell success from failure by the pointer alone.
 */
#include "pulse_library.h"

#include "runtime_library.h"

const PulseLibrary *pulseLibrary()
{
    // The initializer of a function-local static runs once even when several threads arrive
    // together; the others wait for it. A failure is remembered too: if libpulse is installed
    // while the process runs, this still gives nullptr until a restart.
    static const PulseLibrary *const library = []() -> const PulseLibrary * {
        // Static, because the pointer returned below must stay valid after the lambda has ended.
        static PulseLibrary l;
        // Each name must stand beside the slot of the same function. runtimeSymbol turns the slot
        // into a void **, so the compiler cannot notice a mismatched pair. A member added to
        // PulseLibrary needs an entry here as well; without one it stays nullptr although opening
        // succeeds.
        const bool ok = RuntimeLibrary::open(
            "libpulse.so.0",
            {runtimeSymbol("pa_threaded_mainloop_new", l.threaded_mainloop_new),
             runtimeSymbol("pa_threaded_mainloop_get_api", l.threaded_mainloop_get_api),
             runtimeSymbol("pa_threaded_mainloop_start", l.threaded_mainloop_start),
             runtimeSymbol("pa_threaded_mainloop_stop", l.threaded_mainloop_stop),
             runtimeSymbol("pa_threaded_mainloop_free", l.threaded_mainloop_free),
             runtimeSymbol("pa_threaded_mainloop_lock", l.threaded_mainloop_lock),
             runtimeSymbol("pa_threaded_mainloop_unlock", l.threaded_mainloop_unlock),
             runtimeSymbol("pa_context_new", l.context_new),
             runtimeSymbol("pa_context_set_state_callback", l.context_set_state_callback),
             runtimeSymbol("pa_context_connect", l.context_connect),
             runtimeSymbol("pa_context_disconnect", l.context_disconnect),
             runtimeSymbol("pa_context_unref", l.context_unref),
             runtimeSymbol("pa_context_get_state", l.context_get_state),
             runtimeSymbol("pa_context_errno", l.context_errno),
             runtimeSymbol("pa_context_get_server_info", l.context_get_server_info),
             runtimeSymbol("pa_context_get_sink_info_by_name", l.context_get_sink_info_by_name),
             runtimeSymbol("pa_context_get_source_info_by_name",
                           l.context_get_source_info_by_name),
             runtimeSymbol("pa_context_get_sink_input_info_list",
                           l.context_get_sink_input_info_list),
             runtimeSymbol("pa_context_get_source_output_info_list",
                           l.context_get_source_output_info_list),
             runtimeSymbol("pa_context_move_sink_input_by_name",
                           l.context_move_sink_input_by_name),
             runtimeSymbol("pa_context_move_source_output_by_name",
                           l.context_move_source_output_by_name),
             runtimeSymbol("pa_operation_unref", l.operation_unref),
             runtimeSymbol("pa_proplist_gets", l.proplist_gets),
             runtimeSymbol("pa_proplist_new", l.proplist_new),
             runtimeSymbol("pa_proplist_sets", l.proplist_sets),
             runtimeSymbol("pa_proplist_free", l.proplist_free),
             runtimeSymbol("pa_stream_new_with_proplist", l.stream_new_with_proplist),
             runtimeSymbol("pa_stream_set_state_callback", l.stream_set_state_callback),
             runtimeSymbol("pa_stream_set_read_callback", l.stream_set_read_callback),
             runtimeSymbol("pa_stream_connect_record", l.stream_connect_record),
             runtimeSymbol("pa_stream_connect_playback", l.stream_connect_playback),
             runtimeSymbol("pa_stream_set_write_callback", l.stream_set_write_callback),
             runtimeSymbol("pa_stream_set_underflow_callback", l.stream_set_underflow_callback),
             runtimeSymbol("pa_stream_cork", l.stream_cork),
             runtimeSymbol("pa_stream_writable_size", l.stream_writable_size),
             runtimeSymbol("pa_stream_write", l.stream_write),
             runtimeSymbol("pa_stream_get_state", l.stream_get_state),
             runtimeSymbol("pa_stream_peek", l.stream_peek),
             runtimeSymbol("pa_stream_drop", l.stream_drop),
             runtimeSymbol("pa_stream_readable_size", l.stream_readable_size),
             runtimeSymbol("pa_stream_disconnect", l.stream_disconnect),
             runtimeSymbol("pa_stream_unref", l.stream_unref),
             runtimeSymbol("pa_strerror", l.strerror)});
        // One missing symbol counts the same as a missing library, so a caller holding a non-null
        // pointer need not test the slots listed above one by one.
        return ok ? &l : nullptr;
    }();
    return library;
}
