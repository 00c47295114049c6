#pragma once

#include "media/media_engine_options.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AppStage;
class MediaEngine;
class LocalStorage;
class RepositoryRegistry;
class TpxApp;

// What start-up leaves running: the storage, the repositories and the root view in the window.
struct RunningApplication
{
    std::shared_ptr<LocalStorage> storage;
    std::unique_ptr<RepositoryRegistry> registry;
    TpxApp *root = nullptr;
    // Where a damaged preferences file was moved when the store started anew over it.
    std::optional<QString> damagedStoreCopy;
    // Waits for fontconfig's set-up when main started it on another thread; taken (and run) by
    // the first bindToolkit(RunningApplication &).
    std::function<void()> awaitFontSetup;
};

// Brings the process-wide services up one after another in their fixed order, opens the local
// storage, reads version and settings, sizes and shows window, sets up error reporting and then
// runs the application in window. A step that throws ends start-up and leaves window empty; the
// caller shows what happened (showStartupProblem).
QCoro::Task<> bootstrap(QWidget *window, std::shared_ptr<RunningApplication> running);

// The application runner: language, repositories, the root view in window.
void runApplication(QWidget *window, RunningApplication &running, const QString &language);

// Stores the running version's identity when it differs from the one stored (or none is); throws
// when the running identity is not known yet.
void recordAppVersion(const std::shared_ptr<LocalStorage> &storage);

// Shows in window why start-up ended (error is what bootstrap threw), with Retry where trying
// again can help (it calls retry) and Quit.
void showStartupProblem(QWidget *window, const std::exception_ptr &error, std::function<void()> retry);

// The application-wide look: fonts, the theme's primary colour, the window icon.
void bindToolkit();
// The same, once the font set-up running's owner started elsewhere is done.
void bindToolkit(RunningApplication &running);

// The deployment stage this build starts with.
void selectStage();

// The process's media engine as the stage wants it (the local addresses of the calls' media).
MediaEngineOptions mediaEngineOptions(const AppStage &stage);

// The process's media engine, made at the first call with the stage's options (a retried start
// keeps the one made before). Nothing at the sign-in page needs it.
MediaEngine &processMediaEngine();
