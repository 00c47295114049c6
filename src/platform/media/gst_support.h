#pragma once

#include <QString>
#include <functional>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GError GError;

// The process's one GStreamer runtime, and the hand-over from GStreamer's streaming threads to the
// Qt event loop: every callback that GStreamer makes on a thread of its own posts its result here.
class GstSupport
{
public:
    // Initialises GStreamer once; call on the event loop before the first element is made.
    static void ensureInitialized();
    // Runs fn on the event loop on a later turn; callable from any thread.
    static void postToLoop(std::function<void()> fn);
    // A new element of the factory; throws MediaError when the plugin is missing.
    static GstElement *make(const char *factory, const char *name = nullptr);
    // The message of err (or fallback when err is null); frees nothing.
    static QString errorText(const GError *err, const QString &fallback = {});
};

// Owns one reference to a GObject (elements, pads, buses...).
struct GObjectUnref
{
    void operator()(void *object) const;
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
