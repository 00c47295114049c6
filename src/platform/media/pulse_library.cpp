#include "pulse_library.h"

#include "runtime_library.h"

const PulseLibrary *pulseLibrary()
{
    static const PulseLibrary *const library = []() -> const PulseLibrary * {
        static PulseLibrary l;
        const bool ok = RuntimeLibrary::open(
            "libpulse.so.0",
            {runtimeSymbol("pa_threaded_mainloop_new", l.threaded_mainloop_new),
             runtimeSymbol("pa_threaded_mainloop_get_api", l.threaded_mainloop_get_api),
             runtimeSymbol("pa_threaded_mainloop_start", l.threaded_mainloop_start),
             runtimeSymbol("pa_threaded_mainloop_stop", l.threaded_mainloop_stop),
             runtimeSymbol("pa_threaded_mainloop_free", l.threaded_mainloop_free),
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
             runtimeSymbol("pa_strerror", l.strerror)});
        return ok ? &l : nullptr;
    }();
    return library;
}
