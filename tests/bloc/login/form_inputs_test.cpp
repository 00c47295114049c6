#include "login/form_inputs/password.h"
#include "login/form_inputs/stun_server.h"
#include "login/form_inputs/username.h"

#include <gtest/gtest.h>
#include <optional>

namespace {
template <typename E>
struct Case
{
    QString text;
    std::optional<E> error;
};
using U = UsernameValidationError;
using P = PasswordValidationError;
using S = STUNServerValidationError;
QString s(const char *t)
{
    return QString::fromUtf8(t);
}
} // namespace

TEST(FormInputs, UsernameRulesInOrder)
{
    const std::vector<Case<U>> cases = {
        {s(""), U::empty},
        {s("abcde"), U::min},
        {QString(121, u'a'), U::max},
        {QString(120, u'a'), std::nullopt},
        {s(".abcde"), U::invalid},
        {s("  manager1  "), std::nullopt},
        {s("mana ger1"), U::invalid},
        {s("manager1\n"), U::invalid},
        {s("a_b,c-d.e"), std::nullopt},
        {s("olena@alpha.test"), std::nullopt},
        {s("olena@mail.alpha.co"), std::nullopt},
        {s("olena@ab.test"), U::invalid},   // first domain part of two characters
        {s("olena@abc.de.fg.hi"), U::invalid}, // a fourth part
        {s("ol+na@alpha.test"), U::invalid},
        {s("olena@alpha.t"), U::invalid},
        {s("Manager1"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(validateUsername(c.text), c.error) << c.text.toStdString();
}

TEST(FormInputs, PasswordRulesInOrder)
{
    const std::vector<Case<P>> cases = {
        {s(""), P::empty},          {s("1234567"), P::min},
        {s("        "), std::nullopt}, {QString(121, u'x'), P::max},
        {QString(120, u'x'), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(validatePassword(c.text), c.error) << c.text.toStdString();
}

TEST(FormInputs, StunServerRulesInOrder)
{
    const std::vector<Case<S>> cases = {
        {s(""), std::nullopt},
        {s("ab"), S::min},
        {QString(254, u'a'), S::max},
        {s("stun.example.com:3478"), std::nullopt},
        {s("192.168.10.1:3478"), std::nullopt},
        {s("stun.example.com:3478 backup"), std::nullopt},
        {s("example.com:3478"), S::invalid},
        {s("stun.example.info:3478"), S::invalid},
        {s("stun.example.com"), S::invalid},
        {s("stun.example.com:65535"), std::nullopt},
        {s("stun.example.com:65536"), S::invalid},
        {s("stun.example.com:0"), S::invalid},
        {s("stun.example.com:193029"), S::invalid}, // not the port 19302 with a digit after it
    };
    for (const auto &c : cases)
        EXPECT_EQ(validateSTUNServer(c.text), c.error) << c.text.toStdString();
}

TEST(FormInputs, PurityDecidesEqualityAndWhatIsShown)
{
    EXPECT_NE(Username::pure(s("a")), Username::dirty(s("a")));
    EXPECT_EQ(Username::dirty(s("a")), Username::dirty(s("a")));
    EXPECT_FALSE(Password::pure().displayError());
    EXPECT_EQ(Password::dirty().displayError(), P::empty);
    EXPECT_FALSE(Password::pure().isValid());
}

TEST(FormInputs, ErrorTexts)
{
    EXPECT_EQ(UsernameValidationErrorExtension::text(U::min), s("Username too short"));
    EXPECT_EQ(UsernameValidationErrorExtension::text(U::invalid),
              s("Username contains invalid characters"));
    EXPECT_EQ(PasswordValidationErrorExtension::text(P::min), s("Password too short"));
    EXPECT_EQ(STUNServerValidationErrorExtension::text(S::invalid), s("STUN server is wrong format"));
}
