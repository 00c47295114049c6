#pragma once

#include "call/voip_state.h"
#include "core/core_event.h"
#include "core/core_state.h"
#include "voip/voip_event.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QStackedLayout;

// The main window's notices: three banners lying over each other at the top of the notices area
// (the telephony line, a newer version, the audio devices; a later one covers an earlier one),
// each fading in within 100 ms and out within 2 s; and the one-shot snack bars (the settings
// upload's result, the call state machine's error, an audio-device failure), each shown once
// after the frame, with the event that resets it added at once.
class CoreNotificationsView final : public QWidget
{
    Q_OBJECT

public:
    enum Banner { pbxBanner, versionBanner, mediaBanner };

    CoreNotificationsView(std::function<void(CoreEvent)> addCore,
                          std::function<void(VoIPEvent)> addVoIP, QWidget *parent = nullptr);

    void render(const CoreState &core, const VoIPState &voip);

    // Whether the banner is (or is fading) in; the banner widget (null while it is out).
    [[nodiscard]] bool isShown(Banner banner) const;
    [[nodiscard]] QWidget *banner(Banner banner) const { return m_banners[banner]; }

    // Fade durations (tests set 0).
    static int fadeInMs;
    static int fadeOutMs;
    static constexpr QRgb pbxColor = 0xFFCC561E;
    static constexpr QRgb mediaColor = 0xFFB3261E;
    // The new-version bar's colour by severity.
    static QColor severityColor(NewVersionSeverity severity);
    // The site's download page.
    static QString downloadLink();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showOneShots(const CoreState &core, const VoIPState &voip);
    void setBanner(Banner banner, bool shown);
    QWidget *makeBanner(Banner banner);
    void rebuildBanners();
    void updateHeight();

    std::function<void(CoreEvent)> m_addCore;
    std::function<void(VoIPEvent)> m_addVoIP;
    QStackedLayout *m_stack = nullptr;
    std::array<QPointer<QWidget>, 3> m_banners;
    std::array<bool, 3> m_shown{false, false, false};
    NewVersionSeverity m_severity = NewVersionSeverity::none;
    std::optional<CoreState> m_lastCore;
    std::optional<VoIPError> m_lastVoIPError;
};
