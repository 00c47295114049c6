#pragma once

// Needs the bloc layer (the call state machine) and its tests' fakes.
#include "../bloc/voip/voip_fakes.h"
#include "await_sync.h"
#include "telephony/telephony_data_store_repository.h"
#include "voip/voip_bloc.h"

#include <memory>

// The signed-in period around the call state machine in a test: the stored user and settings,
// the caller data store, and fakes of the collaborators the test does not exercise. A fixture
// derives from it beside its gtest base and creates the state machine over its own line, clock
// and power dialer (the fake one unless the test runs the real power dialer).
class CallSession
{
public:
    CallSession()
        : storage(std::make_shared<MemoryStorage>())
        , users(std::make_shared<UserDataProvider>(storage))
        , settingsStore(std::make_shared<SettingsDataProvider>(storage))
    {}

    [[nodiscard]] std::unique_ptr<VoIPBloc> createVoip(VoIPLine &line, VoIPTimers &timers,
                                                       PowerDialerLink *powerDialer = nullptr)
    {
        return createBloc<VoIPBloc>(VoIPBloc::Deps{line, users, settingsStore, auth, store,
                                                   history, crm,
                                                   powerDialer ? *powerDialer : fakeDialer,
                                                   player, desktop, timers});
    }

    // Closes a state holder that is still open and lets it go.
    template <typename Bloc>
    static void closeAndReset(std::unique_ptr<Bloc> &bloc, int ms = 10000)
    {
        if (bloc && !bloc->isClosed())
            awaitSync(bloc->close(), ms);
        bloc.reset();
    }

    std::shared_ptr<MemoryStorage> storage;
    std::shared_ptr<UserDataProvider> users;
    std::shared_ptr<SettingsDataProvider> settingsStore;
    FakeAuth auth;
    TelephonyDataStoreRepository store;
    FakeHistory history;
    FakeCrm crm;
    FakeDialer fakeDialer;
    FakePlayer player;
    FakeDesktop desktop;
};
