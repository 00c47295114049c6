#include "signed_in_start.h"

#include "account/account.h"
#include "authentication/authentication_repository.h"
#include "await_task.h"
#include "config/app_config.h"
#include "config/app_stage.h"
#include "kamailio_fixture.h"
#include "repository_registry.h"
#include "sandbox.h"
#include "sandbox_api.h"
#include "seeded_user.h"
#include "storage/encrypted_local_storage.h"
#include "storage/preferences_store.h"
#include "x_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

// Xlib's macros (None, Status...) stay out of the headers above.
#include "frame_watch.h"

namespace {

constexpr auto kSipLogin = "alpha_101";
constexpr auto kRegistrarUsers = "alpha_101:sip-secret-101";

double procMb(qint64 pid, const char *file, const char *key)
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

// The resident memory of pid by mapping: anonymous in total and per mapped file (by file name).
void residentByMapping(qint64 pid, SignedInRun &run)
{
    QFile f(u"/proc/" + QString::number(pid) + u"/smaps");
    if (!f.open(QIODevice::ReadOnly))
        return;
    QHash<QString, double> files;
    QString current;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts[0].contains('-') && !line.endsWith(':')
            && !parts[0].endsWith(':')) {
            const QString path = parts.size() >= 6 ? QString::fromUtf8(parts[5]) : QString();
            current = path.startsWith(u'/') ? path.section(u'/', -1) : QString();
        } else if (parts.size() >= 2 && parts[0] == "Rss:") {
            const double mb = parts[1].toDouble() / 1024.0;
            if (current.isEmpty())
                run.anonymousIdleMb += mb;
            else
                files[current] += mb;
        }
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        run.filesIdleMb.emplace_back(it.key(), it.value());
    std::sort(run.filesIdleMb.begin(), run.filesIdleMb.end(),
              [](const auto &a, const auto &b) { return a.second > b.second; });
}

// The threads of pid by name (the kernel keeps 15 characters of a name), most numerous first.
void idleThreads(qint64 pid, SignedInRun &run)
{
    const QString tasks = u"/proc/" + QString::number(pid) + u"/task";
    QHash<QString, int> names;
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + u'/' + tid + u"/comm");
        if (comm.open(QIODevice::ReadOnly))
            ++names[QString::fromUtf8(comm.readAll().trimmed())];
    }
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        run.idleThreads.emplace_back(it.key(), it.value());
    std::sort(run.idleThreads.begin(), run.idleThreads.end(),
              [](const auto &a, const auto &b) { return a.second > b.second; });
}

// Serves this process's events (the in-process sandbox) for ms.
void serve(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The folders and variables of the application's runs in home: its own, and no desktop bus (the
// storage key then lies in the key file next to the preferences).
QProcessEnvironment homeEnvironment(const QString &home)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + u"/.config");
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + u"/.local/share");
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + u"/.cache");
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + u"/run");
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    return env;
}

// The registrar's stage: the sandbox's stage file with the registrar's address and its CA.
bool writeStage(const Sandbox &sandbox, const KamailioFixture &kamailio, const QString &path)
{
    if (!sandbox.writeStageFile(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonObject stage = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    stage[QStringLiteral("sipServer")] = kamailio.wssUrl().toString();
    QJsonArray cas = stage[QStringLiteral("extraCaCertificates")].toArray();
    cas.append(QString(KamailioFixture::caDir() + u"/ca.pem"));
    stage[QStringLiteral("extraCaCertificates")] = cas;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(QJsonDocument(stage).toJson()) > 0;
}

// Stores the sandbox's user in the application's storage of home, as its sign-in with the SIP
// login chosen leaves it. This process acts as the application for it: the same folders, name
// and stage. The storage must exist (made by a first start of the application).
bool storeSignedInUser(Sandbox &sandbox, const QString &home, const QString &stagePath)
{
    const QProcessEnvironment env = homeEnvironment(home);
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved;
    for (const QString &name : env.keys()) {
        const QByteArray key = name.toUtf8();
        saved.emplace_back(key, qEnvironmentVariableIsSet(key.constData())
                                    ? std::optional<QByteArray>(qgetenv(key.constData()))
                                    : std::nullopt);
        qputenv(key.constData(), env.value(name).toUtf8());
    }
    const QString ownName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("calvora-tellafon"));
    bool stored = false;
    try {
        auto stage = std::make_shared<SandboxStage>();
        stage->load(stagePath);
        appConfig.reset();
        appConfig->ensureInitialized(stage);
        auto preferences = PreferencesStore::open();
        auto storage = std::make_shared<EncryptedLocalStorage>();
        awaitTask(storage->init());
        auto registry = getRepositoryProviders(storage);
        const SandboxSeed::User *seed = sandbox.api().seed().user(QStringLiteral("manager1"));
        QList<Account> accounts;
        for (const auto &account : seed->accounts)
            accounts.append(Account::fromJson(account));
        registry->get<AuthenticationRepository>()->authorization(
            seededUser(sandbox.api(), 4242, QString::fromLatin1(kSipLogin)), accounts);
        serve(300);
        stored = preferences->flush();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "startup_benchmark: cannot store the user: %s\n", e.what());
    }
    QCoreApplication::setApplicationName(ownName);
    for (const auto &[key, value] : saved) {
        if (value)
            qputenv(key.constData(), *value);
        else
            qunsetenv(key.constData());
    }
    return stored;
}

// The registrar's record of stored contacts (see kamailio.cfg) of the benchmark's SIP login.
int registrations(const KamailioFixture &kamailio)
{
    return int(kamailio.log().count(u"SAVED REGISTER " + QLatin1String(kSipLogin)));
}

} // namespace

std::vector<std::vector<SignedInRun>> measureSignedInStarts(const XSession &x,
                                                            const QString &workDir,
                                                            const QStringList &programs, int runs,
                                                            int idleSeconds)
{
    // The sandbox's request log would bury the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("tpx.sandbox.*=false"));
    QDir().mkpath(workDir);
    const QString home = workDir + u"/home";
    QDir().mkpath(home + u"/run");
    QFile::setPermissions(home + u"/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Sandbox sandbox;
    SandboxOptions options;
    options.tlsDir = QStringLiteral(TPX_SANDBOX_TLS_DIR);
    QString error;
    if (!sandbox.start(options, &error)) {
        std::fprintf(stderr, "startup_benchmark: no sandbox: %s\n", qPrintable(error));
        return {};
    }
    qputenv("KAMAILIO_USERS", kRegistrarUsers);
    KamailioFixture kamailio;
    if (!kamailio.start(&error)) {
        std::fprintf(stderr, "startup_benchmark: no registrar: %s\n", qPrintable(error));
        return {};
    }
    const QString stagePath = workDir + u"/stage.json";
    if (!writeStage(sandbox, kamailio, stagePath)) {
        std::fprintf(stderr, "startup_benchmark: cannot write the stage file\n");
        return {};
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(homeEnvironment(home));
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("XAUTHORITY"));
    env.insert(QStringLiteral("TPX_SANDBOX_STAGE"), stagePath);

    // One start until the window shows; killed (a signed-in application asks before it ends).
    // With signedIn, also until the line is registered and idle after it.
    auto start = [&](const QString &program, bool signedIn) -> std::optional<SignedInRun> {
        FrameWatch watch(x.display());
        if (!watch.ready()) {
            std::fprintf(stderr, "startup_benchmark: no X display or no DAMAGE extension\n");
            return std::nullopt;
        }
        const int before = registrations(kamailio);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProgram(program);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(workDir + u"/app.log", QIODevice::Append);
        QElapsedTimer clock;
        clock.start();
        process.start();
        SignedInRun run;
        FrameWatch::Seen seen;
        bool ok = process.waitForStarted(10000);
        while (ok && clock.elapsed() < 60000) {
            if (run.firstFrameMs < 0 && watch.step(clock, seen))
                run.firstFrameMs = seen.firstFrameMs;
            if (signedIn && run.registeredMs < 0 && registrations(kamailio) > before) {
                run.registeredMs = double(clock.nsecsElapsed()) / 1e6;
                run.rssAtRegisteredMb = procMb(process.processId(), "status", "VmRSS:");
                run.pssAtRegisteredMb = procMb(process.processId(), "smaps_rollup", "Pss:");
            }
            if (run.firstFrameMs >= 0 && (!signedIn || run.registeredMs >= 0))
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            watch.pause(1);
        }
        ok = ok && run.firstFrameMs >= 0 && (!signedIn || run.registeredMs >= 0);
        if (ok && signedIn) {
            serve(idleSeconds * 1000);
            run.rssIdleMb = procMb(process.processId(), "status", "VmRSS:");
            run.pssIdleMb = procMb(process.processId(), "smaps_rollup", "Pss:");
            residentByMapping(process.processId(), run);
            idleThreads(process.processId(), run);
            // TPX_BENCH_SMAPS=<file>: the idle process's whole map, to look into by hand.
            if (const QString out = qEnvironmentVariable("TPX_BENCH_SMAPS"); !out.isEmpty()) {
                QFile in(u"/proc/" + QString::number(process.processId()) + u"/smaps");
                QFile copy(out);
                if (in.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly))
                    copy.write(in.readAll());
            }
        }
        process.kill();
        process.waitForFinished(10000);
        if (!ok) {
            std::fprintf(stderr, "startup_benchmark: the %s start %s (log: %s)\n",
                         signedIn ? "signed-in" : "first",
                         run.firstFrameMs < 0 ? "showed no frame" : "registered no line",
                         qPrintable(workDir + u"/app.log"));
            return std::nullopt;
        }
        return run;
    };

    // The first start makes the storage (its key and files); the user is stored into it.
    if (!start(programs.front(), false))
        return {};
    if (!storeSignedInUser(sandbox, home, stagePath)) {
        std::fprintf(stderr, "startup_benchmark: the user could not be stored\n");
        return {};
    }
    // One signed-in start of each that is not counted: the files are read from the disk cache
    // after it. The programs then alternate, under the same load.
    for (const QString &program : programs)
        if (!start(program, true))
            return {};
    std::vector<std::vector<SignedInRun>> out(programs.size());
    for (int r = 0; r < runs; ++r) {
        for (qsizetype i = 0; i < programs.size(); ++i) {
            const auto run = start(programs[i], true);
            if (!run)
                return {};
            out[size_t(i)].push_back(*run);
        }
    }
    kamailio.stop(true);
    return out;
}
