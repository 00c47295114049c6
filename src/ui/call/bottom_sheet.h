#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class Navigator;

// A modal bottom sheet as an unnamed route of a navigator: the page it was opened over shows
// dimmed behind it (as it looked when the sheet opened), the content sits on a white panel with
// rounded top corners along the bottom edge, and a tap on the dimmed part closes it. closed() is
// emitted once, however the sheet leaves the navigator (tap outside, a pop by a button, the call
// screen's closing).
class BottomSheet final : public QWidget
{
    Q_OBJECT

public:
    // Opens content (the sheet takes it) on navigator; maxHeight limits the panel (0: the whole
    // window).
    static BottomSheet *open(Navigator *navigator, QWidget *content, int maxHeight = 0);

    [[nodiscard]] QWidget *content() const { return m_content; }
    // The sheet is still a route of its navigator.
    [[nodiscard]] bool isOpen() const;
    // Closes the sheet when it is the top route.
    void close();

    // The property a page carries when it belongs to the call screen (the screen may close it).
    static constexpr const char *callScreenPage = "tpxCallScreenPage";

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    BottomSheet(Navigator *navigator, QWidget *content, int maxHeight);
    void checkOpen();

    QPointer<Navigator> m_navigator;
    QWidget *m_panel = nullptr;
    QWidget *m_content = nullptr;
    QPixmap m_under;
    bool m_closedSent = false;
};
