/*
 * Checks which buttons a MenuTile offers for a given account and entry, and what they do. Each
 * table row builds a tile on a fresh page and window, compares its button names and labels, then
 * clicks copy, where there is one, and message. The SMS action is a lambda that records its
 * arguments, so the message click can be checked without a chat screen.
 */
#include "../kit/kit_test_support.h"
#include "elements/menu_tile.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar.h"
#include "kit/notices/snack_bar_host.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

struct TileRow
{
    const char *name;
    bool crm;
    // nullopt stands for an entry with no saved contact.
    std::optional<qint64> contactId;
    const char *clientId;
    // Compared as a whole list, so an extra, missing or reordered button fails the row.
    QStringList buttons;
    QString vantrelLabel; // "" when the row has no Vantrel button
    bool hasMore;
};

void PrintTo(const TileRow &row, std::ostream *os)
{
    *os << row.name;
}

class MenuTileRows : public ::testing::TestWithParam<TileRow>
{};

TEST_P(MenuTileRows, ShowsTheRowForTheAccountAndEntry)
{
    const TileRow &row = GetParam();
    KitWindow window(400, 300);
    auto *nav = new Navigator;
    nav->setTransitionDuration(0);
    auto *page = new QWidget;
    nav->push(page);
    User user;
    user.crmIntegrationExists = row.crm;
    QStringList sms;
    MenuTileActions actions;
    actions.openSmsChat = [&](QWidget *, const QString &n, const QString &c) { sms << n + u'|' + c; };
    auto *tile = new MenuTile(row.contactId, QString::fromLatin1(row.clientId), u"Ann"_s,
                              u"380501112233"_s, user, actions, page, page);
    tile->resize(400, 90);
    window.show(nav);
    QTest::qWait(10);
    QStringList names;
    for (auto *b : tile->findChildren<QToolButton *>())
        names << b->objectName();
    EXPECT_EQ(names, row.buttons);
    if (!row.vantrelLabel.isEmpty()) {
        auto *vantrel = tile->findChild<QToolButton *>(u"menuVantrel"_s);
        EXPECT_EQ(vantrel->text(), row.vantrelLabel);
        // The button is enabled only when the row has a client id.
        EXPECT_EQ(vantrel->isEnabled(), QString::fromLatin1(row.clientId) != QString());
    }
    EXPECT_EQ(tile->moreMenu() != nullptr, row.hasMore);
    if (row.hasMore) {
        const auto acts = tile->moreMenu()->actions();
        // Stops on any other count, as acts[0] is read below.
        ASSERT_EQ(acts.size(), 2);
        EXPECT_EQ(acts[0]->isEnabled(), QString::fromLatin1(row.clientId) != QString());
        EXPECT_EQ(acts[0]->text(), QString::fromLatin1(row.clientId).isEmpty() ? u"Vantrel is empty"_s
                                                                              : u"Vantrel info"_s);
    }
    // Copy puts the cleaned number on the clipboard.
    if (auto *copy = tile->findChild<QToolButton *>(u"menuCopy"_s)) {
        QTest::mouseClick(copy, Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), u"380501112233");
    }
    QTest::mouseClick(tile->findChild<QToolButton *>(u"menuMessage"_s), Qt::LeftButton);
    EXPECT_EQ(sms, QStringList{u"380501112233|"_s + QString::fromLatin1(row.clientId)});
    saveScreenshot(window.window(), u"menu_tile_"_s + QString::fromLatin1(row.name));
}

// With crm set, the contact buttons are absent even when there is no contact. Without it, a
// missing contact gives the create and add buttons plus the more menu, and a present one gives the
// edit button. Line breaks in the labels count: "is empty" stays on one line in the three-button
// row and is split in the four-button one.
const TileRow tileRows[] = {
    {"CrmIntegration", true, 12, "c1",
     {u"menuMessage"_s, u"menuVantrel"_s, u"menuCopy"_s}, u"Vantrel\ninfo"_s, false},
    {"CrmIntegrationNoClient", true, std::nullopt, "",
     {u"menuMessage"_s, u"menuVantrel"_s, u"menuCopy"_s}, u"Vantrel is empty"_s, false},
    {"NoContact", false, std::nullopt, "c1",
     {u"menuCreateContact"_s, u"menuAddToExisting"_s, u"menuMessage"_s, u"menuMore"_s}, u""_s, true},
    {"NoContactNoClient", false, std::nullopt, "",
     {u"menuCreateContact"_s, u"menuAddToExisting"_s, u"menuMessage"_s, u"menuMore"_s}, u""_s, true},
    {"WithContact", false, 12, "",
     {u"menuEditContact"_s, u"menuMessage"_s, u"menuVantrel"_s, u"menuCopy"_s}, u"Vantrel is\nempty"_s,
     false},
};

INSTANTIATE_TEST_SUITE_P(MenuTile, MenuTileRows, ::testing::ValuesIn(tileRows),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
