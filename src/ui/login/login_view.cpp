/*
 * Builds the sign-in page as a stack of two pages and redraws it from the state held by LoginBloc.
 * Edits, buttons and account taps add events to m_bloc, and the bound render() turns the state it
 * receives into visibility, error texts and alerts. The fields hold the typed text, but submit()
 * judges the copy in the state, so the two must be kept equal. Messages go through a zero timer,
 * so they are raised from the event loop and not from inside the constructor, submit() or
 * render().
 */
#include "login/login_view.h"

#include "async/detach.h"
#include "config/app_config.h"
#include "i18n/translator.h"
#include "kit/buttons/hyperlink_button.h"
#include "kit/buttons/primary_button.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/notices/snack_bar_info.h"
#include "kit/pages/loading_view.h"
#include "kit/pages/privacy_policy.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/display_metrics.h"
#include "kit/painting/gradient_background.h"
#include "kit/painting/styles.h"
#include "login/account_list.h"
#include "login/login_bloc.h"
#include "login/login_field.h"
#include "login/password_field.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The bloc is taken by value, so it moves into the coroutine's frame and stays alive while close()
// is awaited. A reference to the view's member would dangle once the view is gone.
QCoro::Task<> closeBloc(std::unique_ptr<LoginBloc> bloc)
{
    co_await bloc->close();
}

// Called once for each page of the stack, since a widget can sit under only one parent.
QWidget *privacyFooter(QWidget *parent)
{
    const AppStage &stage = appConfig->stage();
    return new PrivacyPolicy(stage.webSite + u"/privacy-policy/", stage.privacyEmail, parent);
}

} // namespace

LoginView::LoginView(std::shared_ptr<AuthenticationRepository> repository,
                     LoginRoutesArguments arguments, QWidget *parent)
    : QWidget(parent)
    , m_bloc(std::make_unique<LoginBloc>(std::move(repository)))
    , m_arguments(std::move(arguments))
{
    setObjectName(QStringLiteral("loginView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *background = new GradientBackground(this);
    outer->addWidget(background);
    auto *column = new QVBoxLayout(background);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(background);
    // The order fixes the indexes used by render(): 0 is the form, 1 is the account list.
    m_stack->addWidget(buildForm());
    m_stack->addWidget(buildAccounts());
    column->addWidget(m_stack);

    // Bound after both pages are built, because render() uses their widgets without null checks.
    m_bloc->bind(this, [this](const LoginState &state) { render(state); });

    if (m_arguments.hasMessage()) {
        QPointer<LoginView> self(this);
        // The alert waits until the constructor has returned to the event loop. With the view as
        // context, the call is dropped if the view is destroyed first.
        QTimer::singleShot(0, this, [self] {
            if (self)
                SnackBarAlert(self, self->m_arguments.message, false, self->m_arguments.link,
                              self->m_arguments.linkText);
        });
    }
}

LoginView::~LoginView()
{
    // Handlers may still run: the state holder is destroyed once its close has completed.
    detach(closeBloc(std::move(m_bloc)), QStringLiteral("LoginView:close"));
}

// Creates the page without a parent; the stack takes ownership when the constructor adds it. Enter
// in either field and the Login button all lead to submit(), so the validity check sits in one
// place.
QWidget *LoginView::buildForm()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("loginForm"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 12);
    column->setSpacing(12);
    column->addStretch(1);
    QLabel *logo = AppPicture(QStringLiteral("assets/images/logo/logo_big.svg"), 210).label(page);
    logo->setObjectName(QStringLiteral("loginLogo"));
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    m_username = new LoginField(
        i18n("Username"), i18n("SIP account name / Email"), 120,
        [this](const QString &text) { m_bloc->add(LoginUsernameChanged{text}); },
        [this] { submit(); }, page);
    m_username->setObjectName(QStringLiteral("loginUsername"));
    column->addWidget(m_username);

    m_password = new PasswordField(
        i18n("Password"), i18n("Password"), 120,
        [this](const QString &text) { m_bloc->add(LoginPasswordChanged{text}); },
        [this] { submit(); }, page);
    m_password->setObjectName(QStringLiteral("loginPassword"));
    column->addWidget(m_password);

    auto *forgot = new HyperlinkButton(
        i18n("Forgot your password?"),
        appConfig->stage().webApplication + u"/login?form=forgot-your-password",
        QColor::fromRgba(AppColors::green), 14, page);
    forgot->setObjectName(QStringLiteral("forgotPassword"));
    column->addWidget(forgot, 0, Qt::AlignRight);

    auto *button = new PrimaryButton(i18n("Login"), [this] { submit(); }, 0, 48);
    button->setParent(page);
    button->setObjectName(QStringLiteral("loginButton"));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_loginButton = button;
    column->addWidget(button);
    // Takes the place of the Login button while a request runs: render() shows one of the two and
    // hides the other.
    m_progress = new LoadingView(page);
    m_progress->setObjectName(QStringLiteral("loginProgress"));
    m_progress->setVisible(false);
    column->addWidget(m_progress, 0, Qt::AlignHCenter);

    auto *google = new QPushButton(page);
    google->setObjectName(QStringLiteral("googleSignIn"));
    google->setText(i18n("Sign in with") + u" Google");
    google->setIcon(QIcon(AppPicture(QStringLiteral("assets/images/google.svg"), 16)
                              .pixmap(devicePixelRatioF())));
    google->setFixedHeight(48);
    google->setCursor(Qt::PointingHandCursor);
    google->setFont(appFont(QStringLiteral("Roboto"), 16));
    // The radius is half the fixed height of 48, which gives fully round ends, so change the two
    // together. The text colour is written alpha first: D8 is 216 of 255, about 85% black.
    google->setStyleSheet(QStringLiteral(
        "QPushButton { background: white; color: #D8000000; border-radius: 24px; border: none; }"
        "QPushButton:focus { border: 2px solid #4BAE50; }"));
    google->setFocusPolicy(Qt::StrongFocus);
    // Does not pass through submit(), so this way in works with empty or invalid fields.
    connect(google, &QPushButton::clicked, this, [this] { m_bloc->add(RequestToGoogleSignIn{}); });
    m_googleButton = google;
    column->addWidget(google);
    column->addStretch(1);
    column->addWidget(privacyFooter(page));
    return page;
}

// Like the form, the page has no parent until the stack adopts it. The list starts without
// accounts and is filled by renderAccounts().
QWidget *LoginView::buildAccounts()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("loginAccounts"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    auto *header = new QHBoxLayout;
    auto *back = new QToolButton(page);
    back->setObjectName(QStringLiteral("accountsBack"));
    back->setAutoRaise(true);
    back->setIcon(QIcon(AppPicture(QStringLiteral("assets/images/kit/arrow_back.svg"), 24, 24,
                                   QColor::fromRgba(AppColors::black))
                            .pixmap(devicePixelRatioF())));
    back->setIconSize(QSize(24, 24));
    connect(back, &QToolButton::clicked, this, [this] {
        // The emptied state needs empty fields: text left in them would not be in the state,
        // and the form would refuse to submit until a field was edited.
        m_username->edit()->clear();
        m_password->edit()->clear();
        // clear() does not emit textEdited, so the fields' callbacks stay silent and this event
        // has to bring the state in line.
        m_bloc->add(LoginReset{});
    });
    header->addWidget(back);
    auto *title = new QLabel(i18n("Select SIP account:"), page);
    title->setObjectName(QStringLiteral("accountsTitle"));
    title->setFont(appFont(QStringLiteral("Open Sans"), 18, 600));
    header->addWidget(title, 1);
    column->addLayout(header);

    m_accounts = new AccountList(
        [this](qint64 id, const QString &sip) {
            // The choice is added before the submit event, which carries no account itself and so
            // depends on this one having gone first.
            m_bloc->add(LoginAccountSelectChanged{LoginAccountOption{id, sip}});
            // The login type decides how the choice is submitted: credentials have their own
            // event, and any other type uses the social network event, which takes the type along.
            const LoginType type = m_bloc->state().loginType;
            if (type == LoginType::credentials)
                m_bloc->add(LoginAccountSelectSubmit{});
            else
                m_bloc->add(SocialNetworkLoginAccountSelectSubmit{type});
        },
        page);
    // The box is the display's height less 150 where the window has room for it; where the
    // header and the footer (which wraps in long languages at narrow widths) need more, the list
    // gives way rather than the footer being cut.
    m_accounts->setMinimumHeight(100);
    m_accounts->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The lower bound keeps the maximum from falling below the minimum of 100 set above. A display
    // height of 800 gives 650, while 200 would give 50 and is raised to 100.
    m_accounts->setMaximumHeight(std::max(100, int(displayHeight() - 150)));
    // Applies the same limit again when the display size changes. The list is the context object,
    // so the connection ends with it.
    connect(&displayMetrics.get(), &DisplayMetrics::sizeChanged, m_accounts,
            [this] { m_accounts->setMaximumHeight(std::max(100, int(displayHeight() - 150))); });
    column->addWidget(m_accounts, 1);
    column->addStretch(0);
    column->addWidget(privacyFooter(page));
    return page;
}

// Checks the values in the state, not the text in the widgets. If either is invalid it returns
// without a message or an event.
void LoginView::submit()
{
    const LoginState &state = m_bloc->state();
    if (!state.username.isValid() || !state.password.isValid())
        return;
    QPointer<LoginView> self(this);
    // Only queued here, so the notice appears after the event below has been added and control is
    // back in the event loop.
    QTimer::singleShot(0, this, [self] {
        if (self)
            SnackBarInfo(self, i18n("Authentication in progress"));
    });
    m_bloc->add(LoginSubmitted{});
}

// Sets the widgets from the given state alone, so it may be called repeatedly and in any order of
// states. Only the failure alert also depends on the state before.
void LoginView::render(const LoginState &state)
{
    // Any status other than form shows the account list.
    const bool showsForm = state.status == LoginStatus::form;
    m_stack->setCurrentIndex(showsForm ? 0 : 1);

    const auto usernameError = state.username.displayError();
    // A username error counts only for a credentials login; with another login type the line is
    // cleared even if the state holds an error.
    m_username->setErrorText(state.loginType == LoginType::credentials && usernameError
                                 ? UsernameValidationErrorExtension::text(*usernameError)
                                 : QString());
    const auto passwordError = state.password.displayError();
    m_password->setErrorText(passwordError ? PasswordValidationErrorExtension::text(*passwordError)
                                           : QString());
    // While a request runs, both sign-in buttons are hidden and the progress view is shown, so
    // neither can be clicked a second time.
    const bool busy = state.formStatus == FormSubmissionStatus::inProgress;
    m_loginButton->setVisible(!busy);
    m_progress->setVisible(busy);
    m_googleButton->setVisible(!busy);

    if (!showsForm)
        renderAccounts(state);

    // Alerts once when the same failing state is delivered repeatedly. For failure A, A, in
    // progress, A, the alert is raised for the first and the last: the second A equals
    // m_lastState, the last one follows a different state.
    const bool newFailure = state.formStatus == FormSubmissionStatus::failure
                         && (!m_lastState || !(*m_lastState == state));
    // Must stay after the comparison; stored earlier, the state would be compared with itself and
    // no failure would be reported.
    m_lastState = state;
    if (newFailure) {
        // A missing error and an empty one both fall back to the general text.
        const QString text = state.error && !state.error->isEmpty() ? *state.error
                                                                    : i18n("Authentication failure");
        QPointer<LoginView> self(this);
        // The text is captured by value, because the state reference may no longer be valid when
        // the timer fires.
        QTimer::singleShot(0, this, [self, text] {
            if (self)
                SnackBarAlert(self, text);
        });
    }
}

// An absent account list is passed on as an empty one.
void LoginView::renderAccounts(const LoginState &state)
{
    m_accounts->setAccounts(state.accounts.value_or(QList<Account>{}));
}
