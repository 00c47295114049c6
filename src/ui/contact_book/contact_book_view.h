#pragma once

#include "call/call_context.h"
#include "contact_book/contact_book_state.h"
#include "contact_book/employee.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class ContactBookBloc;
class ContactBookRepository;
class QAbstractButton;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class UserRepository;

// What a contact book view is for: the main page's book, a picker of the call screen's sheets,
// the employees a chat's dialog may be handed to, or the client picker that adds a number to an
// existing client.
enum class ContactBookMode { fullContactBook, newCall, transferCall, transferDialog, selectClient };

// Runs the last action given, 1250 ms after the last call of run().
class DebounceSearch final
{
public:
    explicit DebounceSearch(QObject *owner);
    void run(std::function<void()> action);
    // Tests: the delay.
    static void setDelay(int milliseconds);
    static int delay();

private:
    QTimer m_timer;
    std::function<void()> m_action;
};

// The opener's hooks for the pages a contact book opens (the client editor); unset: a stand-in.
struct ContactBookHooks
{
    // Opens the client editor for client id (create when unset) over context.
    std::function<void(QWidget *context, std::optional<qint64> clientId, const QString &number)>
        openClientEditor;
    // The transfer-dialog picker: hands the dialog to employee (one with a messenger id).
    std::function<void(const Employee &employee)> handOverDialog;
    // The client picker: the client chosen to take the picker's number, over context.
    std::function<void(QWidget *context, const Client &client)> addToClient;
};

// The contact book: over one search field, the clients (the main page only), the employees with
// the online and department filters, and the departments. Makes its own state holder, loads at
// once and closes the state holder when it goes.
class ContactBookView final : public QWidget
{
    Q_OBJECT
public:
    ContactBookView(UserRepository &users, ContactBookRepository &repository, CallContext context,
                    ContactBookMode mode, ContactBookHooks hooks = {}, QWidget *parent = nullptr);
    ~ContactBookView() override;

    [[nodiscard]] ContactBookBloc &bloc() const { return *m_bloc; }
    [[nodiscard]] ContactBookMode mode() const { return m_mode; }
    // The tab titles in order ("Clients", "Employees", "Departments" as the mode has them).
    [[nodiscard]] QStringList tabTitles() const;
    void selectTab(int index);
    [[nodiscard]] int currentTab() const;
    [[nodiscard]] QWidget *page() const { return m_page; }

private:
    void render(const ContactBookState &state);
    void setPage(QWidget *page);
    void buildTabs();
    void showLoaded(const ContactBookLoadedState &state);
    void onSearchEdited(const QString &text, bool clientsTab);
    void fillClients(const ContactBookLoadedState &state);
    void fillEmployees(const ContactBookLoadedState &state);
    void fillDepartments(const ContactBookLoadedState &state);
    QWidget *handOverButton(const Employee &employee, bool isMe);
    void onClientsScrolled();
    QWidget *searchRow(QWidget *parent, bool clientsTab, QWidget *extra = nullptr);
    void openDepartmentMenu(QAbstractButton *anchor);
    void openEmployeeCard(const Employee &employee, bool isMe);
    void openClientCard(const Client &client);
    void openClientEditor(QWidget *context, std::optional<qint64> clientId);

    std::unique_ptr<ContactBookBloc> m_bloc;
    ContactBookRepository &m_repository;
    CallContext m_context;
    ContactBookMode m_mode;
    ContactBookHooks m_hooks;
    std::optional<ContactBookState> m_built;
    QPointer<QWidget> m_page;

    // The loaded page (kept across states, so typing keeps its focus).
    QPointer<QWidget> m_tabsPage;
    QList<QAbstractButton *> m_tabs;
    QStackedWidget *m_pages = nullptr;
    QList<QLineEdit *> m_searchFields;
    QAbstractButton *m_onlineBox = nullptr;
    QScrollArea *m_clientsArea = nullptr;
    QScrollArea *m_employeesArea = nullptr;
    QScrollArea *m_departmentsArea = nullptr;
    QStackedWidget *m_clientsStack = nullptr;
    QStackedWidget *m_employeesStack = nullptr;
    QStackedWidget *m_departmentsStack = nullptr;
    DebounceSearch *m_debounce = nullptr;
    std::optional<ContactBookLoadedState> m_shown;
    // The search the shown clients were loaded with.
    QString m_clientsSearch;
    QDateTime m_lastPageRequest;
    int m_expandedClient = -1;
};
