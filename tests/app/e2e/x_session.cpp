/*
 * Runs a private Xvfb display and drives the windows on it through command-line tools: xdotool for
 * the mouse, the keyboard and window search, import for screenshots. start() has to succeed first,
 * because it records the display name that run() hands to each tool. The window operations all go
 * through run(), which blocks until its tool ends or times out. The picture comparison at the end
 * uses no session state and works on any two images.
 */
#include "x_session.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

XSession::~XSession()
{
    stop();
}

bool XSession::xvfbAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

// error must not be null. startOnce() clears it on each attempt, so after a failure it describes
// the last attempt.
bool XSession::start(QString *error, const QString &screen)
{
    // Only a display a client reached counts; otherwise start again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (startOnce(error, screen) && reachable())
            return true;
        // An empty error here means the server started but reachable() failed. The text is built
        // before stop(), which clears m_display.
        if (error->isEmpty())
            *error = u"Xvfb on " + m_display + u" took no client";
        stop();
        QThread::msleep(200);
    }
    return false;
}

bool XSession::reachable() const
{
    bool ok = false;
    (void)run(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")},
              std::chrono::seconds(10), &ok);
    // The tool's success shows that some server answers on m_display; the state check also
    // requires this object's own process to be running.
    return ok && m_xvfb && m_xvfb->state() == QProcess::Running;
}

bool XSession::startOnce(QString *error, const QString &screen)
{
    error->clear();
    m_xvfb = std::make_unique<QProcess>();
    m_xvfb->setProgram(QStringLiteral("Xvfb"));
    // -displayfd: Xvfb takes the first free display number itself and writes it to us.
    // -noreset: the server stays up when its last client leaves; otherwise a tool run that ends
    // just before the application connects (or an application started again right after the
    // first one ended) meets a server that is starting over and refuses it.
    m_xvfb->setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                          QStringLiteral("-noreset"), QStringLiteral("-screen"),
                          QStringLiteral("0"), screen, QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"), QStringLiteral("-dpi"), QStringLiteral("96")});
    // Standard output must carry nothing but the display number; error output is kept apart for
    // the failure message below.
    m_xvfb->setProcessChannelMode(QProcess::SeparateChannels);
    m_xvfb->start();
    if (!m_xvfb->waitForStarted(5000)) {
        *error = QStringLiteral("Xvfb did not start");
        m_xvfb.reset();
        return false;
    }
    QByteArray out;
    QDeadlineTimer deadline(15000);
    // Reads until the newline, because the number may arrive in pieces: "1" followed by "02\n" is
    // display 102, not 1. The short waits let the loop notice an exited server or the deadline.
    while (!out.contains('\n') && !deadline.hasExpired()
           && m_xvfb->state() == QProcess::Running) {
        m_xvfb->waitForReadyRead(200);
        out += m_xvfb->readAllStandardOutput();
    }
    const QByteArray number = out.trimmed();
    bool numeric = false;
    number.toInt(&numeric);
    if (!numeric) {
        *error = u"Xvfb gave no display number: "
                 + QString::fromLocal8Bit(m_xvfb->readAllStandardError()).right(500);
        stop();
        return false;
    }
    m_display = u':' + QString::fromLatin1(number);
    return true;
}

// Asks the server to end, then kills it after five seconds. A repeated call returns at once, as
// when startOnce() has already cleaned up before start() does.
void XSession::stop()
{
    if (!m_xvfb)
        return;
    if (m_xvfb->state() != QProcess::NotRunning) {
        m_xvfb->terminate();
        if (!m_xvfb->waitForFinished(5000)) {
            m_xvfb->kill();
            m_xvfb->waitForFinished(2000);
        }
    }
    m_xvfb.reset();
    m_display.clear();
}

// Returns whatever the tool wrote to standard output, even after a failure, so callers that must
// tell the two apart pass ok. The timeout excludes the up to five seconds allowed for starting.
QByteArray XSession::run(const QString &program, const QStringList &arguments,
                         std::chrono::milliseconds timeout, bool *ok) const
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    // An inherited authority file would belong to another display; this server is started without
    // one.
    env.remove(QStringLiteral("XAUTHORITY"));
    tool.setProcessEnvironment(env);
    tool.start(program, arguments);
    const bool finished = tool.waitForStarted(5000) && tool.waitForFinished(int(timeout.count()));
    if (!finished) {
        tool.kill();
        tool.waitForFinished(2000);
    }
    if (ok)
        *ok = finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    return tool.readAllStandardOutput();
}

QString XSession::findWindow(const QString &title) const
{
    // The anchors reject windows whose title merely contains the text. The title itself is read as
    // a regular expression.
    const QByteArray out
        = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--name"), u'^' + title + u'$'});
    // Splitting empty output still gives one empty element, so no match yields an empty string.
    // With several matches the first is taken.
    const QList<QByteArray> ids = out.trimmed().split('\n');
    return ids.isEmpty() ? QString() : QString::fromLatin1(ids.first().trimmed());
}

// The position is relative to the window's top left corner, like the widget centres the tests map.
void XSession::click(const QString &window, QPoint at) const
{
    // "mousemove --sync" waits for the pointer to move, for ever when it is already there (a
    // second click on the same spot): step off it first.
    (void)run(QStringLiteral("xdotool"),
              {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
               QString::number(at.x() + 3), QString::number(at.y() + 3)});
    (void)run(QStringLiteral("xdotool"),
              {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
               window, QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
               QStringLiteral("1")});
}

// No window is named, so the keys go to whatever has the focus.
void XSession::type(const QString &text) const
{
    (void)run(QStringLiteral("xdotool"),
              {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

QImage XSession::grab(const QString &window) const
{
    bool ok = false;
    const QByteArray png = run(QStringLiteral("import"),
                               {QStringLiteral("-window"), window, QStringLiteral("png:-")},
                               std::chrono::seconds(15), &ok);
    // A null image marks the failure; pictureSimilarity() scores it 0.
    if (!ok)
        return {};
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
}

// Returns the share of pixels whose red, green and blue each differ by at most tolerance. With 500
// differing pixels in a 200 by 100 picture the result is 19500 / 20000 = 0.975. A null image or
// unequal sizes give 0, which also keeps the division away from zero.
double pictureSimilarity(const QImage &a, const QImage &b, int tolerance)
{
    if (a.isNull() || a.size() != b.size())
        return 0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 same = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            same += qAbs(qRed(p[col]) - qRed(q[col])) <= tolerance
                    && qAbs(qGreen(p[col]) - qGreen(q[col])) <= tolerance
                    && qAbs(qBlue(p[col]) - qBlue(q[col])) <= tolerance;
    }
    return double(same) / (double(x.width()) * x.height());
}
