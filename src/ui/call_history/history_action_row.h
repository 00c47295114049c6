#pragma once

#include "call_history/call_history_hooks.h"

#include <QWidget>
#include <optional>

// The row of actions under an opened history entry, on the entry's cleaned number: message,
// create or edit the contact (each when the application provides the page), and copy.
class HistoryActionRow final : public QWidget
{
    Q_OBJECT
public:
    HistoryActionRow(std::optional<qint64> contactId, QString clientId, QString clientName,
                     QString number, const CallHistoryHooks &hooks, QWidget *parent = nullptr);

    [[nodiscard]] QString number() const { return m_number; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_number;
};




