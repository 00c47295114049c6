#pragma once

#include "async/detach.h"
#include "base/bloc.h"
#include "call/voip_state.h"
#include "core/core_event.h"
#include "core/core_state.h"
#include "media/general_player.h"
#include "voip/voip_event.h"

#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;
class SettingsDataProvider;
class SimplePage;

// What the settings screens reach: the shared settings store, the signed-in period's main state
// holder and call state machine, the ringtone folder and the file picker (tests put their own).
struct SettingsContext
{
    std::shared_ptr<SettingsDataProvider> settings;
    Bloc<CoreEvent, CoreState> *core = nullptr;
    Bloc<VoIPEvent, VoIPState> *voip = nullptr;
    GeneralPlayer::FolderLocator ringtoneFolder;
    std::function<std::optional<QString>(QWidget *parent)> pickAudioFile;
};

// The frame of every settings screen: a page with the translated title, a back arrow calling
// returnButtonHandler, and a scrolling column of sections. The sections are made by build() and
// made again when the language changes, so every text is in the current language; render() then
// shows the state again.
class SettingsScreen : public QWidget
{
public:
    SettingsScreen(QString title, std::function<void()> returnButtonHandler,
                   QWidget *parent = nullptr);

    [[nodiscard]] SimplePage *page() const;
    // Makes the page again in the current language.
    void rebuild();

protected:
    // Fills column with the sections.
    virtual void build(QVBoxLayout *column) = 0;
    // Shows the current state in the sections.
    virtual void render() = 0;

private:
    QString m_title;
    std::function<void()> m_returnButtonHandler;
    QPointer<SimplePage> m_page;
};

// A state holder of one visit of a screen: closed when the screen goes, deleted once closed.
template <typename B>
QCoro::Task<> closeSettingsBloc(std::shared_ptr<B> bloc)
{
    co_await bloc->close();
}
template <typename B>
void closeWhenGone(QObject *screen, std::shared_ptr<B> bloc)
{
    QObject::connect(screen, &QObject::destroyed, [bloc] {
        detach(closeSettingsBloc(bloc), QStringLiteral("SettingsScreen:close"));
    });
}

namespace settings_controls {
// A heading of a section (the kit's settings title style).
QLabel *heading(const QString &text, QWidget *parent);
QLabel *label(const QString &text, QWidget *parent);
// Gives box the screens' look: a rounded border with the arrow inside it.
void styleBox(QComboBox *box);
// A bordered drop-down of fixed choices, shown as they stand.
QComboBox *choices(const QStringList &values, std::function<void(const QString &)> onChosen,
                   QWidget *parent);
// Selects value; a value that is none of the choices (from another machine's copy) is shown as
// an extra entry rather than replaced by a choice nobody made.
void select(QComboBox *box, const QString &value);
// A dense check-box row.
QCheckBox *check(const QString &text, std::function<void(bool)> onToggled, QWidget *parent);
void setChecked(QCheckBox *box, bool checked);
} // namespace settings_controls
