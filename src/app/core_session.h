#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <memory>

class ApplicationSettingsBloc;
class CoreAudioDevices;
class CoreBloc;
class CoreClock;
class CoreDesktop;
class Navigator;
class PowerDialerBloc;
class RepositoryRegistry;
class VoIPBloc;

// The state holders of the signed-in period, made when the main page is first built and closed,
// newest first, when the page goes at sign-out: the power dialer, the call state machine (which
// drives the power dialer), the application settings and the main state holder (which then
// applies the window's settings). The repositories come from the registry and outlive the session.
class CoreSession final : public QObject
{
    Q_OBJECT
public:
    // The desktop and clock seams of the main state holder: the application's own when null.
    explicit CoreSession(RepositoryRegistry &registry, CoreDesktop *desktop = nullptr,
                         CoreClock *clock = nullptr);
    // close() must have completed (closeAndDelete() does both).
    ~CoreSession() override;

    [[nodiscard]] CoreBloc &coreBloc() const { return *m_core; }
    [[nodiscard]] VoIPBloc &voipBloc() const { return *m_voip; }
    [[nodiscard]] PowerDialerBloc &powerDialerBloc() const { return *m_powerDialer; }
    [[nodiscard]] ApplicationSettingsBloc &applicationSettingsBloc() const
    {
        return *m_applicationSettings;
    }

    // Tells the main state holder the name of the navigator's top page after every change.
    void watchNavigator(Navigator *navigator);

    // Closes the main state holder, the settings, the call state machine, then the power dialer.
    QCoro::Task<> close();
    [[nodiscard]] bool isClosed() const { return m_closed; }

    // For an owner that goes at once: closes the session in the background, then deletes it.
    static void closeAndDelete(std::unique_ptr<CoreSession> session);

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
    std::unique_ptr<PowerDialerBloc> m_powerDialer;
    std::unique_ptr<VoIPBloc> m_voip;
    std::unique_ptr<ApplicationSettingsBloc> m_applicationSettings;
    std::unique_ptr<CoreBloc> m_core;
    bool m_closed = false;
    bool m_closing = false;
};
