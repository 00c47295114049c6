/*
 * Opens and closes the main window's modal layers as new state arrives. Each host is a widget of
 * zero size whose render compares the state with what it remembers and acts on a change, in most
 * cases one loop turn later through afterFrame. The cards' callbacks hold a QPointer to the host,
 * since an overlay may still be there when the host is gone, and they answer by sending events,
 * dismissing the overlay or both.
 */
#include "core_modals.h"

#include "core/core_modal_contents.h"
#include "core/core_notifications_view.h"
#include "desktop/uri_helper.h"
#include "kit/overlays/modal_overlay.h"

#include <QTimer>

// Used for both directions of the slide and read each time a sheet opens, so a change affects the
// next sheet.
int NeedToUpdateNotificationModal::slideMs = 1000;

namespace {
// Takes the pointer by reference and clears it, so the host counts as having no overlay at once,
// even if the old one is still on its way out.
void dismiss(QPointer<ModalOverlay> &overlay)
{
    if (overlay)
        overlay->dismiss();
    overlay = nullptr;
}

// Runs fn on the next loop turn (after the frame), unless owner is gone by then.
template <typename F>
void afterFrame(QObject *owner, F fn)
{
    QTimer::singleShot(0, owner, std::move(fn));
}
} // namespace

// ---------------------------------------------------------------------------------------------

NeedToUpdateNotificationModal::NeedToUpdateNotificationModal(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("needToUpdateModal"));
    setFixedSize(0, 0);
}

NeedToUpdateNotificationModal::~NeedToUpdateNotificationModal()
{
    if (m_sheet)
        m_sheet->deleteLater();
}

void NeedToUpdateNotificationModal::render(const CoreState &core)
{
    // Each check is handled once, told apart by its time. With states of times T0, T0 and T1, the
    // first is just recorded, the second returns here, and the third opens the sheet if its
    // severity is critical.
    if (m_lastCheck && *m_lastCheck == core.lastCheckVersionTime)
        return;
    const bool first = !m_lastCheck;
    m_lastCheck = core.lastCheckVersionTime;
    // The first state carries the start of the period, not a check.
    if (first || core.newVersionSeverity != NewVersionSeverity::critical)
        return;
    afterFrame(this, [this] { open(); });
}

void NeedToUpdateNotificationModal::open()
{
    if (m_sheet && !m_sheet->isClosing())
        return; // one sheet at a time
    QPointer<NeedToUpdateNotificationModal> self(this);
    auto *content = new NeedToUpdateSheet(
        [self] {
            if (!self)
                return;
            UriHelper::launch(self, CoreNotificationsView::downloadLink());
            dismiss(self->m_sheet);
        },
        [self] {
            if (self)
                dismiss(self->m_sheet);
        });
    auto *sheet = new ModalOverlay(this, content, ModalOverlay::Kind::BottomSheet);
    sheet->setDurations(slideMs, slideMs);
    m_sheet = sheet;
}

// ---------------------------------------------------------------------------------------------

CoreCloseAppDialogView::CoreCloseAppDialogView(std::function<void(CoreEvent)> addCore,
                                               std::function<void(VoIPEvent)> addVoIP,
                                               std::function<void()> finalClose, QWidget *parent)
    : QWidget(parent)
    , m_addCore(std::move(addCore))
    , m_addVoIP(std::move(addVoIP))
    , m_finalClose(std::move(finalClose))
{
    setObjectName(QStringLiteral("closeAppHost"));
    setFixedSize(0, 0);
}

CoreCloseAppDialogView::~CoreCloseAppDialogView()
{
    if (m_dialog)
        m_dialog->deleteLater();
}

void CoreCloseAppDialogView::render(const CoreState &core, const VoIPState &voip)
{
    // m_closeWindows still holds the previous value here, so only a change acts: false to true
    // opens, true to false closes, a repeat does nothing. It must be updated after this
    // comparison; the delayed open() then reads the new value.
    if (core.closeWindows && !m_closeWindows)
        afterFrame(this, [this] { open(); });
    else if (!core.closeWindows && m_closeWindows)
        closeDialog(); // cancelled, here or by the return of the connection
    m_closeWindows = core.closeWindows;

    // A confirmed close waits until a state arrives with no calls left. The flag keeps later
    // states from running m_finalClose a second time.
    if (core.confirmedCloseWindows && voip.calls->isEmpty() && !m_finalCloseStarted) {
        m_finalCloseStarted = true;
        if (m_finalClose)
            m_finalClose();
    }
}

void CoreCloseAppDialogView::open()
{
    // The request may have been withdrawn during the loop turn before this runs; then nothing
    // opens.
    if (!m_closeWindows || m_dialog)
        return;
    QPointer<CoreCloseAppDialogView> self(this);
    auto *content = new CoreCloseAppDialog(
        [self] {
            if (!self)
                return;
            // "Yes" leaves the dialog up while the calls end; "No" below takes it down at once,
            // and the closeDialog of the following render then finds a null pointer and does
            // nothing.
            self->m_addVoIP(EndAllCallsVoIPEvent{});
            self->m_addCore(ConfirmCloseAppEvent{});
        },
        [self] {
            if (!self)
                return;
            self->m_addCore(CancelCloseAppEvent{});
            self->closeDialog();
        });
    m_dialog = new ModalOverlay(this, content, ModalOverlay::Kind::Dialog);
}

void CoreCloseAppDialogView::closeDialog()
{
    dismiss(m_dialog);
}

// ---------------------------------------------------------------------------------------------

LostConnectionModal::LostConnectionModal(std::function<void(CoreEvent)> addCore, QWidget *parent)
    : QWidget(parent)
    , m_addCore(std::move(addCore))
{
    setObjectName(QStringLiteral("lostConnectionHost"));
    setFixedSize(0, 0);
}

LostConnectionModal::~LostConnectionModal()
{
    if (m_dialog)
        m_dialog->deleteLater();
}

void LostConnectionModal::render(const CoreState &core)
{
    if (!core.isInternetAvailable && !m_up) {
        m_up = true;
        afterFrame(this, [this] {
            // Checked again because the connection may have returned before this turn, and then
            // the dialog must not appear.
            if (m_up)
                open();
        });
    } else if (core.isInternetAvailable && m_up) {
        m_up = false;
        // Copied now, since the state is passed by reference and may be gone when the lambda runs.
        const bool closePending = core.closeWindows;
        afterFrame(this, [this, closePending] {
            if (closePending)
                m_addCore(CancelCloseAppEvent{});
            closeDialog();
        });
    }
}

void LostConnectionModal::open()
{
    if (m_dialog)
        return;
    QPointer<LostConnectionModal> self(this);
    auto *content = new LostConnectionDialog([self] {
        if (!self)
            return;
        self->m_addCore(CancelCloseAppEvent{});
        self->closeDialog();
        self->m_up = false;
    });
    m_dialog = new ModalOverlay(this, content, ModalOverlay::Kind::Dialog);
}

void LostConnectionModal::closeDialog()
{
    dismiss(m_dialog);
}
