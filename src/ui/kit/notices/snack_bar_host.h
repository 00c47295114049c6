#pragma once

#include "kit/notices/snack_bar.h"
#include "kit/notices/snack_bar_content.h"

#include <QPointer>
#include <QWidget>

// Shows snack bars over its content: one at a time, full width along the bottom edge. It wraps the
// whole application (above the navigator), so a bar stays while pages change.
class SnackBarHost final : public QWidget
{
    Q_OBJECT

public:
    explicit SnackBarHost(QWidget *parent = nullptr);

    // The widget the host lays out under its bars (takes ownership).
    void setContent(QWidget *content);
    [[nodiscard]] QWidget *content() const { return m_content; }

    // Hides the bar shown now, if any, and shows a new one at once.
    SnackBar *showSnackBar(const SnackBarContent &content);
    void hideCurrentSnackBar();
    [[nodiscard]] SnackBar *currentSnackBar() const { return m_current; }

    // The host that context lives in (context itself or its nearest ancestor); null when none.
    static SnackBarHost *of(QWidget *context);

Q_SIGNALS:
    // A bar was shown or hidden.
    void currentSnackBarChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutBar();

    QPointer<QWidget> m_content;
    QPointer<SnackBar> m_current;
};
