/*
 * Builds a live GStreamer sine pipeline in the constructor, runs it from start() and takes it down
 * in the destructor, so the tone sounds no longer than the object lives.
 */
#include "tone_player.h"

#include "media/gst_support.h"

#include <gst/gst.h>

TonePlayer::TonePlayer(const QString &sink, double frequencyHz, double volume)
{
    GstSupport::ensureInitialized();
    const QString description = u"audiotestsrc is-live=true wave=sine freq=" + QString::number(frequencyHz)
                                + u" volume=" + QString::number(volume) + u" ! pulsesink device=" + sink;
    GError *error = nullptr;
    m_pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    g_clear_error(&error);
}

TonePlayer::~TonePlayer()
{
    if (m_pipeline) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
}

bool TonePlayer::start()
{
    // A description that GStreamer could not turn into a pipeline leaves m_pipeline null, and
    // start() reports false.
    return m_pipeline && gst_element_set_state(m_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}
