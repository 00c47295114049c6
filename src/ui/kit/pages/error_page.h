#pragma once

#include <QWidget>
#include <functional>

// The placeholder of a failed load: a vertically centred column of the mascot "mibo_qa" (200
// wide), the sentence asking to reload (selectable, centred) and a "Reload" button that calls
// onReload. It always shows that sentence; text is what the caller means and is not shown.
class ErrorPage final : public QWidget
{
    Q_OBJECT

public:
    ErrorPage(const QString &text, std::function<void()> onReload, QWidget *parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }

    static constexpr const char16_t *sentence = u"An error occurred while retrieving data. Please "
                                                u"reload your data using the button below.";
    static constexpr const char16_t *mascot = u"assets/images/mibo/mibo_qa.svg";

private:
    QString m_text;
};
