/*
 * Checks when two callbacks count as equal and how a stack of them behaves. A table of callback
 * pairs is pushed into a fresh stack, and its size must agree with operator==: one entry for an
 * equal pair, two otherwise. The plain tests follow the order of pops, the answer of an empty
 * stack and the fate of an entry whose owner has been destroyed. Readers record what they receive,
 * so a test can tell which bound method ran and in what order.
 */
#include "cache/callback_stack.h"
#include "printers.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

struct Reader : QObject
{
    QStringList seen;
    void onUpdate(const QString &v) { seen << v; }
    // Takes its text by value, unlike onUpdate, so binding has to accept both parameter forms; the
    // prefix tells the two apart in seen.
    void onOther(QString v) { seen << u"other " + v; }
};

struct Fixture
{
    Reader a;
    Reader b;
    // Kept as a member because copies of one stored callback are equal, while the same lambda
    // written twice gives two unequal ones.
    CacheCallback<QString> lambda = [](const QString &) {};
};

// Whether pushing two callbacks keeps one (they are equal) or both.
struct EqualityCase
{
    const char *name;
    // A factory and not a ready pair: bound callbacks need the addresses of Readers that exist
    // once the test body has built its Fixture.
    std::function<std::pair<CacheCallback<QString>, CacheCallback<QString>>(Fixture &)> make;
    bool equal;
};
// GoogleTest finds this through argument-dependent lookup and prints the name instead of the
// struct's bytes.
void PrintTo(const EqualityCase &c, std::ostream *os)
{
    *os << c.name;
}

class CallbackEquality : public ::testing::TestWithParam<EqualityCase>
{};

TEST_P(CallbackEquality, PushKeepsOneOfEqualCallbacks)
{
    Fixture f;
    const auto [first, second] = GetParam().make(f);
    EXPECT_EQ(first == second, GetParam().equal);
    CallbackStack<QString> stack;
    stack.push(first);
    stack.push(second);
    // A missing callback takes a slot like any other: two of them leave size 1, a missing and a
    // present one leave 2.
    EXPECT_EQ(stack.size(), GetParam().equal ? 1 : 2);
}

using CB = CacheCallback<QString>;
INSTANTIATE_TEST_SUITE_P(
    Cache, CallbackEquality,
    ::testing::Values(EqualityCase{"CopiesOfOneCallback",
                                   [](Fixture &f) { return std::pair(f.lambda, f.lambda); }, true},
                      EqualityCase{"TwoFunctionsWithTheSameBody",
                                   [](Fixture &) {
                                       return std::pair(CB([](const QString &) {}),
                                                        CB([](const QString &) {}));
                                   },
                                   false},
                      EqualityCase{"SameMethodOfTheSameObject",
                                   [](Fixture &f) {
                                       return std::pair(CB::bind(&f.a, &Reader::onUpdate),
                                                        CB::bind(&f.a, &Reader::onUpdate));
                                   },
                                   true},
                      EqualityCase{"SameMethodOfAnotherObject",
                                   [](Fixture &f) {
                                       return std::pair(CB::bind(&f.a, &Reader::onUpdate),
                                                        CB::bind(&f.b, &Reader::onUpdate));
                                   },
                                   false},
                      EqualityCase{"AnotherMethodOfTheSameObject",
                                   [](Fixture &f) {
                                       return std::pair(CB::bind(&f.a, &Reader::onUpdate),
                                                        CB::bind(&f.a, &Reader::onOther));
                                   },
                                   false},
                      EqualityCase{"TwoMissingCallbacks",
                                   [](Fixture &) { return std::pair(CB(), CB(nullptr)); }, true},
                      EqualityCase{"MissingAndPresent",
                                   [](Fixture &f) { return std::pair(CB(), f.lambda); }, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CallbackStack, PopsLastPushedFirstThenAnswersAMissingCallback)
{
    Reader r;
    CallbackStack<QString> stack;
    EXPECT_TRUE(stack.isEmpty());
    stack.push(CB::bind(&r, &Reader::onUpdate));
    stack.push(CB());
    stack.push(CB::bind(&r, &Reader::onOther));
    EXPECT_TRUE(stack.isNotEmpty());
    EXPECT_TRUE(stack.pop()(QStringLiteral("x")));
    // This missing callback was really pushed; the last pop below gets one from an empty stack.
    // The answers look alike, so isEmpty() has to tell the cases apart.
    EXPECT_TRUE(stack.pop().isMissing());
    EXPECT_TRUE(stack.pop()(QStringLiteral("y")));
    EXPECT_TRUE(stack.isEmpty());
    EXPECT_TRUE(stack.pop().isMissing());
    EXPECT_EQ(r.seen, (QStringList{QStringLiteral("other x"), QStringLiteral("y")}));
}

TEST(CallbackStack, ACallbackOfADestroyedOwnerDoesNothingAndIsDroppedAtTheNextPush)
{
    CallbackStack<QString> stack;
    auto gone = std::make_unique<Reader>();
    const CB dead = CB::bind(gone.get(), &Reader::onUpdate);
    stack.push(dead);
    gone.reset();
    EXPECT_FALSE(dead(QStringLiteral("x")));

    // A new reader may live at the old address; its callback must still be stacked.
    Reader fresh;
    stack.push(CB::bind(&fresh, &Reader::onUpdate));
    // Size 1 alone does not prove that fresh was stacked, since a refused push would also leave
    // one entry. The pop below settles it: the dead callback would return false.
    EXPECT_EQ(stack.size(), 1);
    EXPECT_TRUE(stack.pop()(QStringLiteral("y")));
    EXPECT_EQ(fresh.seen, QStringList{QStringLiteral("y")});
}

} // namespace
