#pragma once

#include "settings/settings_screen.h"

#include <QWidget>

class QLabel;
class SimplePage;

// The "Settings" page over the main page: the six settings screens and, at the bottom, the
// running version (a tap copies it). Its own back arrow closes it and uploads nothing; the back
// arrow of every screen it opens uploads the settings and pops the screen at once.
class SettingsView final : public QWidget
{
public:
    static constexpr const char16_t *routeName = u"SettingsView";

    explicit SettingsView(SettingsContext context, QWidget *parent = nullptr);

    // The row keys in their order ("settings", "notification", ...).
    static QStringList rowIcons();
    // Opens the screen of row index (0 to 5) as the menu's tap does.
    void openRow(int index);
    // The back action shared by the six screens.
    void returnButtonHandler();
    void copyVersion();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();

    SettingsContext m_context;
    QPointer<SimplePage> m_page;
};
