#pragma once

#include "call/call_context.h"

#include <QToolButton>
#include <functional>

// The call button at the end of a list entry: places an outgoing call under the five-call limit,
// opens the call screen when it stands on the main page, and closes the sheet it stands in
// (isPop).
class TileCallButton final : public QToolButton
{
    Q_OBJECT

public:
    TileCallButton(CallContext context, std::optional<QString> clientId, QString number,
                   bool isDisabled, bool isPop, std::function<void()> onPressed = {},
                   QWidget *parent = nullptr);

private:
    void press();
    CallContext m_context;
    std::optional<QString> m_clientId;
    QString m_number;
    bool m_isPop;
    std::function<void()> m_onPressed;
};

// The blind-transfer button of a list entry: refers the active call's party to number and closes
// the sheet it stands in.
class TileTransferButton final : public QToolButton
{
    Q_OBJECT

public:
    TileTransferButton(CallContext context, QString number, bool isEnabled,
                       QWidget *parent = nullptr);
    // Enabled only while the active call talks and no call rings or is being dialled.
    static bool transferAllowed(const VoIPState &state);

private:
    void press();
    CallContext m_context;
    QString m_number;
};

// The "add to existing" button of a client in the client picker: pressing it runs onPressed
// (which opens the client editor to add the picker's number to that client).
class TileAddButton final : public QToolButton
{
    Q_OBJECT

public:
    explicit TileAddButton(std::function<void()> onPressed, QWidget *parent = nullptr);
};

// A flat button of the action row: picture above a small label, black while hovered.
class TileMenuButton final : public QToolButton
{
    Q_OBJECT

public:
    TileMenuButton(const QString &iconPath, const QString &text, std::function<void()> onPressed,
                   QWidget *parent = nullptr);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void restyle();
    bool m_isHovered = false;
};
