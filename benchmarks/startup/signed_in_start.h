#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class XSession;

// One signed-in start of the application with a stored user: times from process start, in ms,
// and memory in MB (negative: not reached).
struct SignedInRun
{
    double firstFrameMs = -1;
    double registeredMs = -1; // the registrar stored the SIP line's contact
    double rssAtRegisteredMb = 0;
    double pssAtRegisteredMb = 0;
    double rssIdleMb = 0;
    double pssIdleMb = 0;
    // Where the idle resident memory lies: anonymous (heap, stacks, shared images) and then each
    // mapped file, largest first, in MB.
    double anonymousIdleMb = 0;
    std::vector<std::pair<QString, double>> filesIdleMb;
    // The idle process's threads: name and how many (each has its stack and, often, a heap
    // arena of its own).
    std::vector<std::pair<QString, int>> idleThreads;
};

// Starts the in-process sandbox and a Kamailio registrar of its own, stores the sandbox's user in
// a home of the application (signed in and with its SIP line chosen, as a sign-in leaves it), then
// starts each of the programs (builds of the application) there runs times on display x,
// alternating, each until its line is registered and idleSeconds more. Gives the runs of each
// program, or nothing (and says why on stderr) when a part does not come up.
std::vector<std::vector<SignedInRun>> measureSignedInStarts(const XSession &x,
                                                            const QString &workDir,
                                                            const QStringList &programs, int runs,
                                                            int idleSeconds);
