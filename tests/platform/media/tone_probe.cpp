/*
 * Records a PulseAudio source into a buffer of 16-bit samples and measures the level and pitch of
 * its newest part. start() builds a GStreamer pipeline whose appsink callback appends to the
 * buffer, latest() copies the tail out, and analyse() works on that copy. The callback and the
 * readers share the buffer under m_mutex. waitFor() takes fresh readings until the caller's test
 * accepts one.
 */
#include "tone_probe.h"

#include "media/gst_support.h"

#include <QElapsedTimer>
#include <QTest>
#include <cmath>
#include <gst/gst.h>

ToneProbe::ToneProbe(const QString &source) : m_source(source) {}

ToneProbe::~ToneProbe()
{
    if (m_pipeline) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
}

bool ToneProbe::start()
{
    GstSupport::ensureInitialized();
    // The caps fix what the callback and analyse() assume: signed 16-bit samples, one channel, and
    // a rate equal to kRate.
    const QString description =
        u"pulsesrc device=" + m_source
        + u" ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=48000"
          u" ! appsink name=sink emit-signals=true sync=false";
    GError *error = nullptr;
    m_pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!m_pipeline || error) {
        g_clear_error(&error);
        return false;
    }
    GstElement *sink = gst_bin_get_by_name(GST_BIN(m_pipeline), "sink");
    g_signal_connect(sink, "new-sample", G_CALLBACK(+[](GstElement *appsink, gpointer data) -> GstFlowReturn {
                         auto *self = static_cast<ToneProbe *>(data);
                         GstSample *sample = nullptr;
                         g_signal_emit_by_name(appsink, "pull-sample", &sample);
                         if (!sample)
                             return GST_FLOW_OK;
                         GstBuffer *buffer = gst_sample_get_buffer(sample);
                         GstMapInfo map;
                         if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                             const auto *s = reinterpret_cast<const short *>(map.data);
                             std::lock_guard lock(self->m_mutex);
                             // map.size counts bytes and a sample takes two, so half of it is the
                             // number of samples.
                             self->m_samples.insert(self->m_samples.end(), s, s + map.size / 2);
                             const size_t keep = kRate * 4;
                             // Trimming starts above 384000 samples (8 s) and keeps the newest
                             // 192000 (4 s), so not every buffer pays for moving the rest.
                             if (self->m_samples.size() > keep * 2)
                                 self->m_samples.erase(self->m_samples.begin(),
                                                       self->m_samples.end() - keep);
                             gst_buffer_unmap(buffer, &map);
                         }
                         gst_sample_unref(sample);
                         return GST_FLOW_OK;
                     }),
                     this);
    gst_object_unref(sink);
    return gst_element_set_state(m_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

ToneProbe::Reading ToneProbe::latest(int windowMs) const
{
    std::vector<short> window;
    {
        std::lock_guard lock(m_mutex);
        // A 500 ms window asks for 24000 samples; when fewer have arrived, it takes those there
        // are.
        const size_t n = std::min(m_samples.size(), size_t(kRate) * windowMs / 1000);
        window.assign(m_samples.end() - n, m_samples.end());
    }
    return analyse(window);
}

ToneProbe::Reading ToneProbe::analyse(const std::vector<short> &samples)
{
    Reading r;
    r.samples = int(samples.size());
    if (samples.empty())
        return r;
    double sum = 0;
    int crossings = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double v = samples[i] / 32768.0;
        sum += v * v;
        // A sine rises through zero once per cycle, so 440 crossings in 48000 samples read as 440
        // Hz.
        if (i > 0 && samples[i - 1] < 0 && samples[i] >= 0)
            ++crossings;
    }
    const double rms = std::sqrt(sum / samples.size());
    // An rms of 0.1 gives -20 dB. Digital silence gets -200, since the logarithm of zero is minus
    // infinity.
    r.rmsDb = rms > 0 ? 20 * std::log10(rms) : -200;
    r.frequencyHz = crossings * double(kRate) / samples.size();
    return r;
}

bool ToneProbe::waitFor(const std::function<bool(const Reading &)> &test, int windowMs,
                        int timeoutMs) const
{
    return QTest::qWaitFor([&] { return test(latest(windowMs)); }, timeoutMs);
}
