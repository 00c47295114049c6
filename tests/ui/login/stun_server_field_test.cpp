/*
 * Types into a STUN server text field with simulated key events and checks which texts its change
 * callback reports, how many characters it takes and how its error text is set and cleared.
 */
#include "login/stun_server_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct StunFieldFixture
{
    // Declared before the field because members are built in this order and destroyed in reverse:
    // the callback writes into the list, so the list must outlive the field.
    QStringList changes;
    STUNServerField field{QStringLiteral("stun.example.test:3478"), QStringLiteral("host:port"),
                          QStringLiteral("STUN server"), STUNServerField::defaultMaxLength,
                          [this](const QString &text) { changes << text; }};
    StunFieldFixture()
    {
        field.resize(360, 120);
        field.show();
        field.edit()->setFocus();
    }
};

TEST(STUNServerField, StartsWithTheStoredValueAndReportsEveryEditWhole)
{
    StunFieldFixture f;
    EXPECT_EQ(f.field.edit()->text(), u"stun.example.test:3478");
    EXPECT_TRUE(f.changes.isEmpty()) << "the first value is not an edit";

    // With the stored value selected, the first key replaces it, so the reports are a, a: and a:1
    // and not the old address with letters added.
    f.field.edit()->selectAll();
    QTest::keyClicks(f.field.edit(), QStringLiteral("a:1"));
    EXPECT_EQ(f.changes,
              (QStringList{QStringLiteral("a"), QStringLiteral("a:"), QStringLiteral("a:1")}));

    // Enter has no action of its own here.
    QTest::keyClick(f.field.edit(), Qt::Key_Return);
    EXPECT_EQ(f.changes.size(), 3);
    EXPECT_EQ(f.field.edit()->text(), u"a:1");
}

TEST(STUNServerField, TakesAtMostTheLongestHostName)
{
    StunFieldFixture f;
    f.field.edit()->clear();
    QTest::keyClicks(f.field.edit(), QString(300, u'h'));
    EXPECT_EQ(f.field.edit()->text().size(), 253);
    EXPECT_EQ(f.changes.last().size(), 253);
}

TEST(STUNServerField, ErrorLineAppearsWithItsTextAndGoesWhenCleared)
{
    StunFieldFixture f;
    EXPECT_EQ(f.field.errorText(), QString());
    f.field.setErrorText(QStringLiteral("Invalid STUN server"));
    EXPECT_EQ(f.field.errorText(), u"Invalid STUN server");
    f.field.setErrorText(QString());
    EXPECT_EQ(f.field.errorText(), QString());
}

} // namespace
