#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <memory>

class LocalStorage;
class RepositoryRegistry;
class TpxApp;

// What start-up leaves running: the storage, the repositories and the root view in the window.
struct RunningApplication
{
    std::shared_ptr<LocalStorage> storage;
    std::unique_ptr<RepositoryRegistry> registry;
    TpxApp *root = nullptr;
};

// Brings the process-wide services up one after another in their fixed order, opens the local
// storage, reads version and settings, sizes and shows window, sets up error reporting and then
// runs the application in window. A step that throws ends start-up; nothing is shown then.
QCoro::Task<> bootstrap(QWidget *window, std::shared_ptr<RunningApplication> running);

// The application runner: language, repositories, the root view in window.
void runApplication(QWidget *window, RunningApplication &running, const QString &language);

// Stores the running version's identity when it differs from the one stored (or none is); throws
// when the running identity is not known yet.
void recordAppVersion(const std::shared_ptr<LocalStorage> &storage);

// The deployment stage this build starts with.
void selectStage();
