#pragma once

class QWidget;
class VoIPBloc;

// A call started from a list would load the call's media stack (some tens of milliseconds)
// inside its set-up unless something said earlier that a call may come. The pointer entering a
// widget that starts a call, or the keyboard focus reaching it, says so: a click follows either
// by a good tenth of a second. The line is told each time; the hint is cheap to repeat.
void readyCallOnApproach(QWidget *starter, VoIPBloc *voip);
