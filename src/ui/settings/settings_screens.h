/*
 * Declares six widgets with one shared shape over SettingsScreen: build receives the column to
 * fill with controls, and render is the separate override for showing state. The constructor takes
 * the settings context and a handler for the back button, which SettingsView supplies when it
 * opens the screen. The change a user makes goes to the screen's own bloc, while the control
 * members let render reach the widgets again. The bloc types and controls are only forward
 * declared, so code that uses their members must include their headers.
 */
#pragma once

#include "settings/settings_screen.h"

class ApplicationSettingsBloc;
class CallHistorySettingsBloc;
class NotificationsAndSoundsSettingsBloc;
class PowerDialerSettingsBloc;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;
class STUNServerField;
class VantrelSettingsBloc;
class VoIPSettingsBloc;

// The six settings screens. Each makes its own state holder for the visit (closed when the
// screen goes) and adds an event for every change the user makes.

class ApplicationSettingsView final : public SettingsScreen
{
public:
    // SettingsView pushes the screen on the navigator under this name, so a changed literal also
    // changes the route's name.
    static constexpr const char16_t *routeName = u"ApplicationSettingsView";
    ApplicationSettingsView(const SettingsContext &context, std::function<void()> returnButtonHandler);
    // Dereferences without a test, so the constructor must have set m_bloc before a caller can get
    // here. The reference keeps nothing alive: it is good only while the screen or another holder
    // owns the bloc.
    [[nodiscard]] ApplicationSettingsBloc &bloc() const { return *m_bloc; }
    // The languages offered: key and English display name, in their order.
    static const QList<QPair<QString, QString>> &languages();

protected:
    void build(QVBoxLayout *column) override;
    void render() override;

private:
    SettingsContext m_context;
    // A shared_ptr can be destroyed where the bloc is still an incomplete type, because its
    // deleter is fixed when the pointer is made. A unique_ptr here would need the full class
    // wherever the implicit destructor is generated.
    std::shared_ptr<ApplicationSettingsBloc> m_bloc;
    // A QPointer observes and does not own: it reads as null before the control is assigned and
    // again once Qt has destroyed it. Test it before use.
    QPointer<QCheckBox> m_alwaysOnTop;
    QPointer<QComboBox> m_lang;
};

class NotificationsAndSoundsSettingsView final : public SettingsScreen
{
public:
    static constexpr const char16_t *routeName = u"NotificationsAndSoundsSettingsView";
    NotificationsAndSoundsSettingsView(const SettingsContext &context,
                                       std::function<void()> returnButtonHandler);
    [[nodiscard]] NotificationsAndSoundsSettingsBloc &bloc() const { return *m_bloc; }

protected:
    void build(QVBoxLayout *column) override;
    void render() override;

private:
    void chooseFile();
    SettingsContext m_context;
    std::shared_ptr<NotificationsAndSoundsSettingsBloc> m_bloc;
    QPointer<QComboBox> m_input;
    QPointer<QComboBox> m_output;
    QPointer<QSlider> m_volume;
    QPointer<QLabel> m_volumeValue;
    QPointer<QLabel> m_fileName;
    QPointer<QToolButton> m_reset;
    QPointer<QCheckBox> m_push;
    QString m_shownError;
};

class VantrelSettingsView final : public SettingsScreen
{
public:
    static constexpr const char16_t *routeName = u"VantrelSettingsView";
    VantrelSettingsView(const SettingsContext &context, std::function<void()> returnButtonHandler);
    [[nodiscard]] VantrelSettingsBloc &bloc() const { return *m_bloc; }

protected:
    void build(QVBoxLayout *column) override;
    void render() override;

private:
    // This class keeps no context member of its own, so what later code needs from the context
    // must be taken during construction.
    std::shared_ptr<VantrelSettingsBloc> m_bloc;
    QPointer<QComboBox> m_period;
    QPointer<QComboBox> m_sessions;
    QPointer<QCheckBox> m_general;
    QPointer<QCheckBox> m_allSessions;
    QPointer<QCheckBox> m_topPages;
};

class CallHistorySettingsView final : public SettingsScreen
{
public:
    static constexpr const char16_t *routeName = u"CallHistorySettingsView";
    CallHistorySettingsView(const SettingsContext &context, std::function<void()> returnButtonHandler);
    [[nodiscard]] CallHistorySettingsBloc &bloc() const { return *m_bloc; }

protected:
    void build(QVBoxLayout *column) override;
    void render() override;

private:
    std::shared_ptr<CallHistorySettingsBloc> m_bloc;
    QPointer<QComboBox> m_period;
    QPointer<QComboBox> m_limit;
};

class VoIPSettingsView final : public SettingsScreen
{
public:
    static constexpr const char16_t *routeName = u"VoIPSettingsView";
    VoIPSettingsView(const SettingsContext &context, std::function<void()> returnButtonHandler);
    [[nodiscard]] VoIPSettingsBloc &bloc() const { return *m_bloc; }

protected:
    void build(QVBoxLayout *column) override;
    void render() override;

private:
    SettingsContext m_context;
    std::shared_ptr<VoIPSettingsBloc> m_bloc;
    QPointer<QCheckBox> m_decline;
    QPointer<STUNServerField> m_stun;
    QPointer<QWidget> m_apply;
};

class PowerDialerSettingsView final : public SettingsScreen
{
public:
    static constexpr const char16_t *routeName = u"PowerDialerSettingsView";
    PowerDialerSettingsView(const SettingsContext &context, std::function<void()> returnButtonHandler);
    [[nodiscard]] PowerDialerSettingsBloc &bloc() const { return *m_bloc; }

protected:
    void build(QVBoxLayout *column) override;
    void render() override;

private:
    std::shared_ptr<PowerDialerSettingsBloc> m_bloc;
    QPointer<QComboBox> m_timeout;
    QPointer<QComboBox> m_duration;
    QPointer<QCheckBox> m_priority;
};
