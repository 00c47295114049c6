#include "await_sync.h"
#include "dialer/dialer_bloc.h"

#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

// Typing a number readies the call's media ahead: the hint goes once per number started, not
// per key, and not when the number is cleared.
TEST(DialerBloc, ACallIsNearWhenANumberStartsBeingTyped)
{
    int hints = 0;
    auto bloc = createBloc<DialerBloc>([&hints] { ++hints; });
    const struct
    {
        const char *typed;
        int hintsAfter;
    } steps[] = {{"3", 1}, {"38", 1}, {"380", 1}, {"", 1}, {"", 1}, {"5", 2}};
    for (const auto &step : steps) {
        bloc->add(PhoneNumberChangedDialerEvent{QString::fromLatin1(step.typed)});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return bloc->state().number == QString::fromLatin1(step.typed); }, 2000));
        QTest::qWait(1);
        EXPECT_EQ(hints, step.hintsAfter) << "after typing \"" << step.typed << '"';
    }
    awaitSync(bloc->close());
}

TEST(DialerBloc, WithoutAHintTheNumberIsStillKept)
{
    auto bloc = createBloc<DialerBloc>();
    bloc->add(PhoneNumberChangedDialerEvent{QStringLiteral("0501112233")});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return bloc->state().number == QStringLiteral("0501112233"); }, 2000));
    awaitSync(bloc->close());
}
