#pragma once

#include <QScrollArea>

class QLabel;

// The placeholder of an empty list: in a scroll view with a visible scroll bar, a vertically
// centred column of the mascot (200 wide) and text translated, centred, at the medium font size.
// The scroll position belongs to this view (verticalScrollBar()).
class EmptyPage final : public QScrollArea
{
    Q_OBJECT

public:
    explicit EmptyPage(const QString &text, QWidget *parent = nullptr);

    static constexpr const char16_t *mascot = u"assets/images/mibo/Mibo9.svg";

private:
    void applySizes();

    QLabel *m_text = nullptr;
};
