#pragma once

#include <QWidget>
#include <functional>

// Shown in the window instead of the application when start-up cannot go on: what happened and
// what the person can do, the technical reason below in small print, and the buttons "Retry"
// (only when trying again can help: a locked keychain, a file that could not be read) and
// "Quit". Nothing is reset or deleted behind it.
class StartupProblemView final : public QWidget
{
    Q_OBJECT
public:
    enum class Kind {
        KeychainUnavailable, // the storage key's keychain or key file is out of reach
        StoreUnreadable,     // the preferences file cannot be read
        Other,               // anything else
    };

    StartupProblemView(Kind kind, const QString &reason, std::function<void()> onRetry,
                       std::function<void()> onQuit, QWidget *parent = nullptr);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // What the page says to the person (for the window title and tests).
    [[nodiscard]] static QString explanation(Kind kind);

private:
    Kind m_kind;
};
