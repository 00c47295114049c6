#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <optional>

// A text style: font family, size in logical pixels, weight (100..900), letter spacing in logical
// pixels and, when set, a colour (no colour: the text takes the colour around it).
struct TextStyle
{
    QString family;
    double fontSize = 14;
    int fontWeight = 400;
    double letterSpacing = 0;
    std::optional<QColor> color;

    [[nodiscard]] QFont font() const;
    bool operator==(const TextStyle &) const = default;
};
