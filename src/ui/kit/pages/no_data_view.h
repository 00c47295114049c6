#pragma once

#include <QWidget>

class QLabel;

// The visitor-insight placeholder: a full-width box (padding 10) with a vertically centred column
// of the mascot "mibo_doesnt_know" (200 wide) and text as given (not translated here) in "Roboto"
// at the medium font size. Inline, for a pane that shares the screen with other things: a row of
// a small mascot and the text, no taller than it needs.
class NoDataView final : public QWidget
{
    Q_OBJECT

public:
    enum class Size { Page, Inline };

    explicit NoDataView(const QString &text, QWidget *parent = nullptr, Size size = Size::Page);

    static constexpr const char16_t *mascot = u"assets/images/mibo/mibo_doesnt_know.svg";

private:
    void applySizes();

    QLabel *m_text = nullptr;
};
