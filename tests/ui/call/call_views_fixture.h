#pragma once

#include "../kit/kit_test_support.h"
#include "call/call_context.h"
#include "dialer/dialer_bloc.h"
#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar.h"
#include "kit/notices/snack_bar_host.h"
#include "voip_bloc_fixture.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

class CoreWaitingCallListCallBarView;

// The call views on a phone-sized window: a navigator whose first route is a stand-in main page
// (the call bars above a content slot), over the real call state machine on the scripted line.
class CallViewsTest : public VoIPBlocTest
{
public:
    // The table rows of the tests drive the line through these.
    using VoIPBlocTest::add;
    using VoIPBlocTest::dial;
    using VoIPBlocTest::line;
    using VoIPBlocTest::ring;
    using VoIPBlocTest::settle;
    using VoIPBlocTest::talk;
    // A listen-in call, answered.
    std::shared_ptr<FakeCall> listenIn();

protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the main page; content goes under the bars (the dialer, in the dialer tests).
    void showMain(int width = 400, int height = 710, QWidget *content = nullptr);
    void pump(int ms = 20);
    // One second of the call ticker: changes made to the records in place show.
    void tick();
    [[nodiscard]] QString snackText() const;
    template <typename T = QWidget>
    T *find(const QString &name, QWidget *root = nullptr) const
    {
        return (root ? root : window->window())->findChild<T *>(name);
    }
    template <typename T = QWidget>
    T *findVisible(const QString &name) const
    {
        for (T *w : window->window()->findChildren<T *>(name))
            if (w->isVisibleTo(window->window()))
                return w;
        return nullptr;
    }
    void click(QWidget *w);
    void shot(const QString &name);
    // The named widgets of type T on the top page of the navigator.
    [[nodiscard]] QWidget *top() const { return nav->topPage(); }

    std::unique_ptr<KitWindow> window;
    std::unique_ptr<DialerBloc> dialerBloc;
    Navigator *nav = nullptr;
    QWidget *mainPage = nullptr;
    CoreWaitingCallListCallBarView *mainBar = nullptr;
    CallContext ctx;
    bool mayClose = true;
    QStringList smsOpened;
};
