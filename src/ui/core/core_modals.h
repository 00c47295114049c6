#pragma once

#include "call/voip_state.h"
#include "core/core_event.h"
#include "core/core_state.h"
#include "kit/overlays/modal_overlay.h"
#include "voip/voip_event.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

// The hosts of the main window's modal layers. They show nothing in the page themselves; they
// open their dialog or sheet over the window after the frame in which the state asks for it,
// and close only what they opened.

// The update sheet: after each version check that produced a severity (a new
// lastCheckVersionTime), a critical severity opens it, unless it is open already.
class NeedToUpdateNotificationModal final : public QWidget
{
    Q_OBJECT

public:
    explicit NeedToUpdateNotificationModal(QWidget *parent = nullptr);
    ~NeedToUpdateNotificationModal() override;

    void render(const CoreState &core);
    [[nodiscard]] ModalOverlay *sheet() const { return m_sheet; }

    // The sheet's slide, forwards and backwards (tests set 0).
    static int slideMs;

private:
    void open();
    std::optional<QDateTime> m_lastCheck;
    QPointer<ModalOverlay> m_sheet;
};

// The close confirmation and the final close. A close request (closeWindows turning true) opens
// the question once; "Yes" ends every call and confirms, and leaves the question up; "No" cancels
// and closes it. Once the close is confirmed and no call is left, finalClose runs, once.
class CoreCloseAppDialogView final : public QWidget
{
    Q_OBJECT

public:
    CoreCloseAppDialogView(std::function<void(CoreEvent)> addCore,
                           std::function<void(VoIPEvent)> addVoIP,
                           std::function<void()> finalClose, QWidget *parent = nullptr);
    ~CoreCloseAppDialogView() override;

    void render(const CoreState &core, const VoIPState &voip);
    [[nodiscard]] ModalOverlay *dialog() const { return m_dialog; }
    [[nodiscard]] bool finalCloseStarted() const { return m_finalCloseStarted; }

private:
    void open();
    void closeDialog();

    std::function<void(CoreEvent)> m_addCore;
    std::function<void(VoIPEvent)> m_addVoIP;
    std::function<void()> m_finalClose;
    bool m_closeWindows = false;
    bool m_finalCloseStarted = false;
    QPointer<ModalOverlay> m_dialog;
};

// The dialog shown while there is no connection. When the connection returns it closes, and a
// pending close request is cancelled (which closes the confirmation too). Its cross cancels a
// close request and closes the dialog.
class LostConnectionModal final : public QWidget
{
    Q_OBJECT

public:
    explicit LostConnectionModal(std::function<void(CoreEvent)> addCore,
                                 QWidget *parent = nullptr);
    ~LostConnectionModal() override;

    void render(const CoreState &core);
    [[nodiscard]] ModalOverlay *dialog() const { return m_dialog; }
    [[nodiscard]] bool isUp() const { return m_up; }

private:
    void open();
    void closeDialog();

    std::function<void(CoreEvent)> m_addCore;
    bool m_up = false;
    QPointer<ModalOverlay> m_dialog;
};
