#pragma once

#include <QWidget>

// The page of a navigation entry that has none yet: the mascot (200 wide) and the text of the
// translation key "coming_soon".
class ComingSoon final : public QWidget
{
    Q_OBJECT

public:
    explicit ComingSoon(QWidget *parent = nullptr);

    static constexpr const char16_t *mascot = u"assets/images/mibo/Mibo9.svg";
};
