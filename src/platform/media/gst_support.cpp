#include "gst_support.h"

#include "media_session.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <gst/gst.h>
#include <mutex>

void GstSupport::ensureInitialized()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

void GstSupport::postToLoop(std::function<void()> fn)
{
    // The application object lives as long as the loop, so a call posted from a streaming thread
    // never targets an object that another thread might be destroying.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

GstElement *GstSupport::make(const char *factory, const char *name)
{
    ensureInitialized();
    GstElement *element = gst_element_factory_make(factory, name);
    if (!element)
        throw MediaError(std::string("GStreamer element is missing: ") + factory);
    return element;
}

QString GstSupport::errorText(const GError *err, const QString &fallback)
{
    if (!err || !err->message)
        return fallback;
    return QString::fromUtf8(err->message);
}

void GObjectUnref::operator()(void *object) const
{
    if (object)
        g_object_unref(object);
}
