#pragma once

#include <QLabel>

// The default avatar: "assets/images/user/user_2.svg" at 20 x 20 with padding 6.
class DummyIcon final : public QLabel
{
    Q_OBJECT

public:
    explicit DummyIcon(QWidget *parent = nullptr);

    static constexpr const char16_t *picture = u"assets/images/user/user_2.svg";
};
