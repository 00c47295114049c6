// Typing "maria tone" over the sandbox's book of 10,004 clients, one key at a time:
//  - staff: keystroke to the employees and departments lists updated (they narrow at once);
//  - clients: keystroke to the clients list updated from the service's search (typing delay 0,
//    so the figure is the request and the list, not the delay), from the third key on (one or
//    two characters search nothing);
// and the memory of the whole book loaded page by page. Each figure beside its target.
#include "api_data_providers/kmo_api_data_provider.h"
#include "async/detach.h"
#include "config/app_config.h"
#include "config/app_stage.h"
#include "contact_book/contact_book_bloc.h"
#include "contact_book/contact_book_repository.h"
#include "contact_book/contact_book_view.h"
#include "memory_local_storage.h"
#include "sandbox.h"
#include "sandbox_api.h"
#include "user_repository/user_repository.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QLineEdit>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>

namespace {

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Runs the event loop until done holds, woken by the events themselves (QTest::qWaitFor sleeps
// 10 ms between its turns, which an in-process service's many round trips would add up).
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    QTimer wake; // the loop wakes at least this often to look at the deadline
    wake.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

template <typename T>
T run(QCoro::Task<T> task)
{
    std::optional<T> out;
    auto drive = [](QCoro::Task<T> t, std::optional<T> *o) -> QCoro::Task<> {
        o->emplace(co_await std::move(t));
    };
    detach(drive(std::move(task), &out), QStringLiteral("benchmark"));
    waitUntil([&] { return out.has_value(); }, 120000);
    if (!out)
        qFatal("a request did not finish");
    return std::move(*out);
}

void report(const char *what, QList<double> ms, double target)
{
    std::sort(ms.begin(), ms.end());
    const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size();
    std::printf("%-34s mean %7.2f ms  median %7.2f ms  max %7.2f ms  (target < %.0f ms)\n", what,
                mean, ms[ms.size() / 2], ms.last(), target);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);

    Sandbox sandbox;
    SandboxOptions options;
    options.tlsDir = QStringLiteral(TPX_SANDBOX_TLS_DIR);
    options.control = false;
    QString error;
    if (!sandbox.start(options, &error))
        qFatal("sandbox: %s", qPrintable(error));
    QTemporaryDir temp;
    const QString stagePath = temp.filePath(QStringLiteral("stage.json"));
    sandbox.writeStageFile(stagePath);
    auto stage = std::make_shared<SandboxStage>();
    stage->load(stagePath);
    appConfig->ensureInitialized(stage);

    auto storage = std::make_shared<MemoryLocalStorage>();
    auto users = std::make_shared<UserDataProvider>(storage);
    const SandboxSeed::User *seed = sandbox.api().seed().user(QStringLiteral("manager1"));
    User user = User::fromAccount(Account::fromJson(seed->accounts.at(0)), AppStatus::online,
                                  seed->login, QStringLiteral("password1"),
                                  seed->sipPasswords.value(QStringLiteral("alpha_101")),
                                  QStringLiteral("alpha_101"), std::nullopt, std::nullopt,
                                  QStringLiteral("test-crm-token"), false, false, std::nullopt,
                                  LoginType::credentials);
    users->setUser(user);
    UserRepository userRepository(
        users, std::make_unique<KMOAPIDataProvider>(std::make_unique<ApiClient>()));
    ContactBookRepository repository(
        users, std::make_unique<EmployeesAPIDataProvider>(std::make_unique<ApiClient>()),
        std::make_unique<DepartmentsDataProvider>(std::make_unique<ApiClient>()),
        std::make_unique<MiniCrmAPIDataProvider>(std::make_unique<ApiClient>()));

    // The whole book, page by page (the sandbox's own book is made before the first figure).
    (void)run(repository.getClientsPage(1, {}));
    const qint64 before = residentKb();
    QElapsedTimer loading;
    loading.start();
    auto book = std::make_unique<ContactBook>(run(repository.getContactBookData()));
    while (book->clientsData.hasNextPage()) {
        ContactBook next = run(repository.getContactBookData(
            {}, book->clientsData.nextPage, book->clientsData, book->departmentsFromStore,
            book->employeesFromStore));
        *book = std::move(next);
    }
    const qint64 after = residentKb();
    std::printf("book loaded: %lld clients in %lld ms; memory of the book %.1f MB (target < 20 MB)\n",
                static_cast<long long>(book->clientsData.clients.size()),
                static_cast<long long>(loading.elapsed()), (after - before) / 1024.0);

    // The view, as on the main page.
    QWidget window;
    window.resize(400, 710);
    CallContext context;
    DebounceSearch::setDelay(0);
    auto *view = new ContactBookView(userRepository, repository, context,
                                     ContactBookMode::fullContactBook, {}, &window);
    view->resize(400, 710);
    window.show();
    ContactBookBloc &bloc = view->bloc();
    waitUntil([&] { return bloc.loaded() && bloc.runningHandlers() == 0; }, 60000);

    const QString text = QStringLiteral("maria tone");
    auto fieldOf = [&](const char *name) {
        return view->findChildren<QLineEdit *>(QString::fromLatin1(name)).value(0);
    };
    QList<double> staff;
    QList<double> clients;
    for (const bool clientsTab : {false, true}) {
        view->selectTab(clientsTab ? 0 : 1);
        QLineEdit *field = fieldOf(clientsTab ? "clientsSearch" : "staffSearch");
        field->setFocus();
        field->clear();
        for (int i = 1; i <= text.size(); ++i) {
            const QString typed = text.left(i);
            QElapsedTimer timer;
            timer.start();
            QTest::keyClick(field, text.at(i - 1).toLatin1());
            // One or two characters start no search of the clients: nothing to wait for there.
            if (clientsTab && typed.size() < 3) {
                waitUntil([&] { return bloc.runningHandlers() == 0; }, 1000);
                continue;
            }
            // Updated: the state carries the typed text (the view draws it as it comes) and, for
            // the clients, every handler is done (the service's answer is in). The staff lists
            // do not wait for the clients search that the same key starts in the background.
            const bool updated = waitUntil(
                [&] {
                    const auto *loaded = bloc.loaded();
                    return loaded && loaded->search == typed
                           && (!clientsTab || bloc.runningHandlers() == 0);
                },
                30000);
            QCoreApplication::processEvents();
            if (!updated)
                std::printf("no update for \"%s\" within 30 s\n", qPrintable(typed));
            (clientsTab ? clients : staff) << timer.nsecsElapsed() / 1e6;
            std::printf("  %-7s \"%s\" %7.2f ms\n", clientsTab ? "clients" : "staff",
                        qPrintable(typed), timer.nsecsElapsed() / 1e6);
            waitUntil([&] { return bloc.runningHandlers() == 0; }, 30000);
        }
    }
    report("staff lists, per keystroke", staff, 16);
    report("clients from the service, per key", clients, 16);
    delete view;
    QTest::qWait(100);
    return 0;
}
