#pragma once

#include <QString>

// One-shot errors of the call state machine, shown once by the main window's notice view.
enum class VoIPError {
    connectToSpyError,
    spyCallExistError,
    // An attended transfer that the far end refused, or that got no answer: both calls stay.
    transferError,
};

QString toString(VoIPError error);
// What the main window's notice view shows once for the error, in the current language.
QString noticeText(VoIPError error);
