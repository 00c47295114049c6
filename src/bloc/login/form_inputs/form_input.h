#pragma once

#include <QString>
#include <optional>

// A typed form value: pure while the user never edited it, dirty once made from typed text. Valid
// when its validator finds no error. Equal when value and purity are equal.
template <typename Error, std::optional<Error> (*validate)(const QString &)>
class FormInput
{
public:
    FormInput() = default;
    static FormInput pure(QString value = {}) { return FormInput(std::move(value), true); }
    static FormInput dirty(QString value = {}) { return FormInput(std::move(value), false); }

    [[nodiscard]] const QString &value() const { return m_value; }
    [[nodiscard]] bool isPure() const { return m_pure; }
    [[nodiscard]] std::optional<Error> error() const { return validate(m_value); }
    [[nodiscard]] bool isValid() const { return !error().has_value(); }
    // The error only once the user has typed (what the fields show).
    [[nodiscard]] std::optional<Error> displayError() const
    {
        return m_pure ? std::nullopt : error();
    }

    bool operator==(const FormInput &) const = default;

private:
    FormInput(QString value, bool pure) : m_value(std::move(value)), m_pure(pure) {}
    QString m_value;
    bool m_pure = true;
};
