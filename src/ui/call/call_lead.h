#pragma once

#include <functional>

class QWidget;

// A call started from a list would load the call's media stack (some tens of milliseconds)
// inside its set-up unless something said earlier that a call may come. The pointer entering a
// widget that starts a call, or the keyboard focus reaching it, says so: a click follows either
// by a good tenth of a second. callIsNear is told each time; it must be cheap to repeat.
void readyCallOnApproach(QWidget *starter, std::function<void()> callIsNear);
