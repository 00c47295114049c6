#pragma once

#include <QString>

// One-shot errors of the call state machine, shown once by the main window's notice view.
enum class VoIPError {
    connectToSpyError, // "Failed to connect to the dialog, please try again"
    spyCallExistError, // "Finish the call before starting to listen to a new one"
    // An attended transfer that the far end refused, or that got no answer: both calls stay.
    transferError,
};

QString toString(VoIPError error);
