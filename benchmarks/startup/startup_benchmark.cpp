// Start-up benchmark: from process start to the first frame drawn into its window, and the memory
// the process holds once idle, for the application and for a bare Qt Widgets window of the same
// size, side by side. Both run on a private Xvfb; the application with a home of its own and no
// stored user (it shows the splash, then the sign-in page). Then a signed-in start: a stored user
// whose SIP line registers at a Kamailio of its own, to the registration and the memory then.
// Prints figures; asserts nothing.
//
// Usage: startup_benchmark [runs (default 5)] [idle seconds (default 5)] [other build's binary]
// With another build's binary of the application (e.g. one of the main branch, copied aside), that
// one runs too, alternating with this build's, so a change is measured before and after under the
// same load. TPX_BENCH_SMAPS=<file>: the signed-in idle process's /proc smaps is copied there.
// Build it in a Release build for meaningful figures (a sanitizer build is several times slower).
#include "signed_in_start.h"
#include "x_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

// Xlib's macros (None, Status...) stay out of the headers above.
#include "frame_watch.h"

namespace {

struct Run
{
    double mappedMs = 0;
    double firstFrameMs = 0;
    double rssMb = 0;
    double pssMb = 0;
    double libraries = 0;
};

struct Subject
{
    const char *name;
    QString program;
};

// "<key>:   <n> kB" of a /proc file, in MB.
double procKilobytes(qint64 pid, const char *file, const char *key)
{
    QFile f(u"/proc/" + QString::number(pid) + u'/' + QLatin1String(file));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.startsWith(key))
            continue;
        const QList<QByteArray> parts = line.simplified().split(' ');
        return parts.size() >= 2 ? parts[1].toDouble() / 1024.0 : 0;
    }
    return 0;
}

// The shared objects the process has mapped: what its loader paid for before main() and what
// stays resident.
double mappedLibraries(qint64 pid)
{
    QFile f(u"/proc/" + QString::number(pid) + u"/maps");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    QSet<QByteArray> paths;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const qsizetype at = line.indexOf('/');
        if (at >= 0 && line.contains(".so"))
            paths.insert(line.mid(at));
    }
    return double(paths.size());
}

std::optional<Run> measure(const Subject &subject, const XSession &x, const QString &home,
                           int idleSeconds)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("XAUTHORITY"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + u"/.config");
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + u"/.local/share");
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + u"/.cache");
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + u"/run");
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    env.remove(QStringLiteral("TPX_SANDBOX_STAGE"));

    FrameWatch watch(x.display());
    if (!watch.ready()) {
        std::fprintf(stderr, "startup_benchmark: no X display or no DAMAGE extension\n");
        return std::nullopt;
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProgram(subject.program);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(home + u"/" + QLatin1String(subject.name) + u".log");
    QElapsedTimer clock;
    clock.start();
    process.start();
    Run run;
    FrameWatch::Seen seen;
    const bool framed = process.waitForStarted(10000) && watch.wait(clock, 60000, seen);
    run.mappedMs = seen.mappedMs;
    run.firstFrameMs = seen.firstFrameMs;
    if (framed) {
        // Idle: whatever the start-up does after the first frame has settled.
        QThread::sleep(unsigned(idleSeconds));
        run.rssMb = procKilobytes(process.processId(), "status", "VmRSS:");
        run.pssMb = procKilobytes(process.processId(), "smaps_rollup", "Pss:");
        run.libraries = mappedLibraries(process.processId());
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (!framed) {
        std::fprintf(stderr, "startup_benchmark: %s showed no frame\n", subject.name);
        return std::nullopt;
    }
    return run;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() >= 3 ? QString::fromLatin1(parts[0] + ' ' + parts[1] + ' ' + parts[2])
                             : QStringLiteral("?");
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 5;
    const int idleSeconds = args.size() > 2 ? std::max(0, args[2].toInt()) : 5;

    XSession x;
    QString error;
    if (!XSession::xvfbAvailable() || !x.start(&error, QStringLiteral("1280x1024x24"))) {
        std::fprintf(stderr, "startup_benchmark: cannot start Xvfb: %s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir temp;
    std::vector<Subject> subjects = {
        {"bare window", QStringLiteral(TPX_BARE_WINDOW_BINARY)},
        {"calvora-tellafon", QStringLiteral(TPX_APP_BINARY)},
    };
    const QString other = args.size() > 3 ? args[3] : QString();
    if (!other.isEmpty())
        subjects.push_back({"other build", other});
    const int count = int(subjects.size());
    std::printf("start-up benchmark: %d runs after one warm-up run each, idle %d s, build %s%s\n",
                runs, idleSeconds, TPX_BUILD_TYPE, TPX_SANITIZED ? " with sanitizers" : "");

    std::printf("load average at start: %s\n", qPrintable(loadAverage()));

    std::vector<std::vector<Run>> results(subjects.size());
    for (int i = 0; i < count; ++i) {
        const QString home = temp.filePath(QString::number(i));
        QDir().mkpath(home + u"/run");
        QFile::setPermissions(home + u"/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ExeOwner);
        // The first start of the application makes its storage key and files: not measured.
        if (!measure(subjects[i], x, home, 0))
            return 1;
    }
    // The subjects alternate, so that all see the same load on a shared machine.
    for (int r = 0; r < runs; ++r) {
        for (int i = 0; i < count; ++i) {
            const auto run = measure(subjects[i], x, temp.filePath(QString::number(i)), idleSeconds);
            if (!run)
                return 1;
            results[i].push_back(*run);
        }
    }
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));

    auto column = [&](int i, double Run::*field) {
        std::vector<double> values;
        for (const Run &run : results[i])
            values.push_back(run.*field);
        return median(values);
    };
    std::printf("\n%-34s %14s %18s %8s", "median of the runs", "bare window", "calvora-tellafon",
                "ratio");
    if (!other.isEmpty())
        std::printf(" %14s %8s", "other build", "ratio");
    std::printf("\n");
    const std::pair<const char *, double Run::*> rows[] = {
        {"process start to window mapped, ms", &Run::mappedMs},
        {"process start to first frame, ms", &Run::firstFrameMs},
        {"idle resident memory (RSS), MB", &Run::rssMb},
        {"idle proportional memory (PSS), MB", &Run::pssMb},
        {"shared libraries mapped when idle", &Run::libraries},
    };
    for (const auto &[label, field] : rows) {
        const double bare = column(0, field);
        const double tellafon = column(1, field);
        std::printf("%-34s %14.1f %18.1f %8.2f", label, bare, tellafon,
                    bare > 0 ? tellafon / bare : 0.0);
        if (!other.isEmpty()) {
            const double otherBuild = column(2, field);
            std::printf(" %14.1f %8.2f", otherBuild, bare > 0 ? otherBuild / bare : 0.0);
        }
        std::printf("\n");
    }
    const double frameBare = column(0, &Run::firstFrameMs);
    const double frameApp = column(1, &Run::firstFrameMs);
    const double rssBare = column(0, &Run::rssMb);
    const double rssApp = column(1, &Run::rssMb);
    std::printf("\n%-34s %14s %18s\n", "against the bare window", "ratio", "target");
    std::printf("%-34s %14.2f %18s  %s\n", "process start to first frame", frameApp / frameBare,
                "within 1.5x", frameApp <= 1.5 * frameBare ? "met" : "not met");
    std::printf("%-34s %14.2f %18s  %s\n", "idle resident memory (RSS)", rssApp / rssBare,
                "within 2x", rssApp <= 2 * rssBare ? "met" : "not met");

    // A signed-in start: a stored user whose SIP line registers at a real registrar.
    QStringList programs = {QStringLiteral(TPX_APP_BINARY)};
    if (!other.isEmpty())
        programs.append(other);
    const std::vector<std::vector<SignedInRun>> signedIn = measureSignedInStarts(
        x, temp.filePath(QStringLiteral("signed-in")), programs, runs, idleSeconds);
    std::printf("\nsigned-in start with a stored user (sandbox in this process, Kamailio over "
                "wss), median of %d runs\n",
                signedIn.empty() ? 0 : int(signedIn.front().size()));
    if (signedIn.empty()) {
        std::printf("  not measured (see above)\n");
        return 0;
    }
    auto signedColumn = [&](size_t program, double SignedInRun::*field) {
        std::vector<double> values;
        for (const SignedInRun &run : signedIn[program])
            if (run.*field >= 0)
                values.push_back(run.*field);
        return values.size() == signedIn[program].size() ? median(values) : -1.0;
    };
    std::printf("%-46s %10s", "", "figure");
    if (!other.isEmpty())
        std::printf(" %12s", "other build");
    std::printf(" %22s\n", "reference / target");
    auto signedRow = [&](const char *label, double SignedInRun::*field, const QString &reference,
                         const char *note) {
        std::printf("%-46s %10.1f", label, signedColumn(0, field));
        if (!other.isEmpty())
            std::printf(" %12.1f", signedColumn(1, field));
        std::printf(" %22s  %s\n", qPrintable(reference), note);
    };
    const double idleRss = signedColumn(0, &SignedInRun::rssIdleMb);
    signedRow("process start to first frame, ms", &SignedInRun::firstFrameMs,
              QString::number(frameBare, 'f', 1), "(bare window's first frame)");
    signedRow("process start to SIP line registered, ms", &SignedInRun::registeredMs,
              QStringLiteral("-"), "");
    signedRow("RSS when registered, MB", &SignedInRun::rssAtRegisteredMb, QStringLiteral("-"), "");
    signedRow("RSS idle after registering, MB", &SignedInRun::rssIdleMb,
              QStringLiteral("under 70"), idleRss >= 0 && idleRss < 70 ? "met" : "not met");
    signedRow("PSS idle after registering, MB", &SignedInRun::pssIdleMb,
              QString::number(column(0, &Run::pssMb), 'f', 1), "(bare window)");
    std::printf("%-46s %10.2f\n", "RSS idle after registering / bare window",
                rssBare > 0 ? idleRss / rssBare : 0.0);
    // Where the signed-in idle memory lies, in this build's last run: files are mostly shared
    // library pages (the loader maps 64 kB around each page used).
    const SignedInRun &last = signedIn.front().back();
    double filesMb = 0;
    for (const auto &[name, mb] : last.filesIdleMb)
        filesMb += mb;
    std::printf(
        "\nRSS idle after registering, last run, by mapping: anonymous %.1f MB, files %.1f MB"
        "; largest files:\n",
        last.anonymousIdleMb, filesMb);
    for (size_t i = 0; i < last.filesIdleMb.size() && i < 12; ++i)
        std::printf("  %6.1f MB  %s\n", last.filesIdleMb[i].second,
                    qPrintable(last.filesIdleMb[i].first));
    int threads = 0;
    for (const auto &[name, n] : last.idleThreads)
        threads += n;
    std::printf("threads when idle: %d;", threads);
    for (const auto &[name, n] : last.idleThreads)
        std::printf(" %s %d;", qPrintable(name), n);
    std::printf("\n");
    return 0;
}
