#pragma once

#include <QString>

// Short texts for the screen.
class StrHelper
{
public:
    // text itself when it has at most n characters, else its first n characters and "...".
    static QString ellipsis(int n, const QString &text);
    // At most two characters for an avatar: a one-character text as it is; else, upper-cased,
    // the first two characters of a single word or the first characters of the first two words.
    static QString getInitials(const QString &text);
};
