/*
 * Takes links from appLinks and passes their contents to registered handlers, chosen by the link's
 * scheme. initialization reads the number of the start-up link into m_initialNumber and then
 * subscribes, after which later links arrive at onLink. From there a link goes to the listen-in,
 * sign-in or dial path. Dial and listen-in handlers stay registered, while a sign-in handler is
 * used up by one code. Each list has a change counter, which ends a running dispatch when a
 * handler alters that list.
 */
#include "app_deep_linking.h"

#include "desktop/app_links.h"
#include "logging/app_logs.h"

#include <QSet>
#include <QUrlQuery>

Lazy<AppDeepLinking> appDeepLinking;

// Kept in lower case, because a link's scheme is lowered before it is looked up here.
const QStringList AppDeepLinking::schemes
    = {QStringLiteral("tel"),    QStringLiteral("callto"), QStringLiteral("tpxtel"),
       QStringLiteral("tpxmsg"), QStringLiteral("tpxspy"), QStringLiteral("calvora-oauth")};

namespace {
const QString spyScheme = QStringLiteral("tpxspy");
const QString oauthScheme = QStringLiteral("calvora-oauth");

// Calls every handler of list in order, each call guarded. A handler that changes the list ends
// the dispatch after its own call.
template<typename Handler, typename... Args>
void dispatch(const std::vector<Handler> &list, const quint64 &changes, const QString &where,
              const Args &...args)
{
    // The counter comes in by reference, so a change made inside a handler shows after the call.
    // If the first of three handlers adds a fourth, the other three do not get this link.
    const quint64 before = changes;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The copy shares ownership, so the callback stays alive during its own call even if the
        // list is reallocated or drops it.
        const Handler handler = list[i];
        try {
            (*handler)(args...);
        } catch (...) {
            appLogs->e(where, LogError::current());
        }
        if (changes != before)
            return;
    }
}

std::optional<QString> queryValue(const QUrlQuery &query, const QString &key)
{
    // A key that is present without a value, as in "number=", gives an empty text, not nothing.
    if (!query.hasQueryItem(key))
        return std::nullopt;
    return query.queryItemValue(key, QUrl::FullyDecoded);
}
} // namespace

AppDeepLinking::AppDeepLinking() = default;
AppDeepLinking::~AppDeepLinking() = default;

QCoro::Task<bool> AppDeepLinking::initialization()
{
    appLogs->d(QStringLiteral("AppDeepLinking:initialization"));
    try {
        // Without a start-up link the empty URL is parsed, which gives no number. The number must
        // be set before subscribing, since links delivered by subscribe may already clear it.
        const QUrl initial = appLinks->initialLink().value_or(QUrl());
        // Whatever its scheme, the start-up link only gives the number; no handler is called.
        m_initialNumber = tryGetDeepLinkParamFromUri(initial);
        // Subscribing once keeps a repeated initialization from receiving each link twice. Links
        // waiting in appLinks reach onLink within this call, so handlers that should see them must
        // be added earlier.
        if (!m_subscription) {
            m_subscription = std::make_unique<QObject>();
            appLinks->subscribe(m_subscription.get(), [this](const QUrl &link) { onLink(link); });
        }
    } catch (...) {
        appLogs->e(QStringLiteral("AppDeepLinking:ensureInitialized"), LogError::current());
        co_return false;
    }
    co_return true;
}

std::optional<QString> AppDeepLinking::getInitialNumber()
{
    appLogs->d(QStringLiteral("AppDeepLinking:getInitialNumber"));
    return m_initialNumber;
}

std::optional<QString> AppDeepLinking::takeInitialNumber()
{
    appLogs->d(QStringLiteral("AppDeepLinking:takeInitialNumber"));
    return std::exchange(m_initialNumber, std::nullopt);
}

void AppDeepLinking::addVoIPHandler(VoIPHandler handler)
{
    appLogs->d(QStringLiteral("AppDeepLinking:addVoIPHandler"));
    m_voipHandlers.push_back(std::move(handler));
    ++m_voipChanges;
}

void AppDeepLinking::addVoIPSpyCallHandler(VoIPSpyCallHandler handler)
{
    appLogs->d(QStringLiteral("AppDeepLinking:addVoIPSpyCallHandler"));
    m_spyHandlers.push_back(std::move(handler));
    ++m_spyChanges;
}

void AppDeepLinking::addOauthHandler(OauthHandler handler)
{
    appLogs->d(QStringLiteral("AppDeepLinking:addOauthHandler"));
    m_oauthHandlers.push_back(std::move(handler));
    ++m_oauthChanges;
}

void AppDeepLinking::removeOauthHandler(const OauthHandler &handler)
{
    appLogs->d(QStringLiteral("AppDeepLinking:removeOauthHandler"));
    // Handlers are compared by pointer and one registration is removed; a second one of the same
    // handler stays. When none is found the counter does not move, so a running dispatch goes on.
    const auto it = std::find(m_oauthHandlers.begin(), m_oauthHandlers.end(), handler);
    if (it == m_oauthHandlers.end())
        return;
    m_oauthHandlers.erase(it);
    ++m_oauthChanges;
}

std::optional<QString> AppDeepLinking::tryGetDeepLinkParamFromUri(const QUrl &uri)
{
    appLogs->d(QStringLiteral("AppDeepLinking:tryGetDeepLinkParamFromUri"));
    const QString scheme = uri.scheme().toLower();
    if (uri.isEmpty() || scheme.isEmpty()) {
        appLogs->d(QStringLiteral("AppDeepLinking:_tryGetDeepLinkParamFromUri Empty uri"));
        return std::nullopt;
    }
    if (!schemes.contains(scheme)) {
        appLogs->d(QStringLiteral("AppDeepLinking:_tryGetDeepLinkParamFromUri Unsupported scheme ")
                   + uri.scheme());
        return std::nullopt;
    }

    // Brackets and spaces go first, so that a plus inside brackets still leads: "tel:(+44) 20"
    // becomes "+4420".
    QString cleaned;
    for (const QChar c : uri.path(QUrl::FullyDecoded)) {
        if (c != u'(' && c != u')' && !c.isSpace())
            cleaned += c;
    }
    // A leading plus marks an international number, of which only digits and plus signs stay: "+1
    // (555) 010-0199" gives "+15550100199". Other values may be names, so letters and underscores
    // stay too: "sales-2" gives "sales2".
    QString value;
    if (cleaned.startsWith(u'+')) {
        for (const QChar c : cleaned) {
            if (c == u'+' || (c >= u'0' && c <= u'9'))
                value += c;
        }
    } else {
        for (const QChar c : cleaned) {
            if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                || c == u'_')
                value += c;
        }
    }
    // The plus counts towards the length: "+12" is too short and "+123" passes. Without a plus,
    // "7" is too short and "42" passes.
    const qsizetype needed = value.startsWith(u'+') ? 4 : 2;
    if (value.size() >= needed)
        return value;
    appLogs->d(QStringLiteral("AppDeepLinking:_tryGetDeepLinkParamFromUri Empty value"));
    return std::nullopt;
}

void AppDeepLinking::onLink(const QUrl &uri)
{
    appLogs->d(QStringLiteral("AppDeepLinking:uriLinkStream receive uri"));
    const QString scheme = uri.scheme().toLower();
    // Schemes that are not listed also go to dialPath, where the parser refuses them.
    if (scheme == oauthScheme)
        oauthPath(uri);
    else if (scheme == spyScheme)
        spyPath(uri);
    else
        dialPath(uri);
}

void AppDeepLinking::dialPath(const QUrl &uri)
{
    const std::optional<QString> number = tryGetDeepLinkParamFromUri(uri);
    // Unlike the other two paths, this one leaves m_initialNumber as it is.
    if (!number)
        return;
    dispatch(m_voipHandlers, m_voipChanges,
             QStringLiteral("AppDeepLinking:uriLinkStream:voipHandler"), *number);
}

void AppDeepLinking::spyPath(const QUrl &uri)
{
    const QUrlQuery query(uri);
    const std::optional<QString> number = queryValue(query, QStringLiteral("number"));
    const std::optional<QString> spyId = queryValue(query, QStringLiteral("spyId"));
    const std::optional<QString> clientId = queryValue(query, QStringLiteral("clientId"));
    // The waiting start-up number is dropped before the check, so even an incomplete listen-in
    // link cancels it. A missing clientId does not stop the call; the handlers get it as nothing.
    m_initialNumber.reset();
    if (!number || !spyId)
        return;
    dispatch(m_spyHandlers, m_spyChanges,
             QStringLiteral("AppDeepLinking:uriLinkStream:voipSpyCallHandler"), *number, *spyId,
             clientId);
}

void AppDeepLinking::oauthPath(const QUrl &uri)
{
    const std::optional<QString> code = queryValue(QUrlQuery(uri), QStringLiteral("code"));
    m_initialNumber.reset();
    if (!code)
        return;
    // A code is taken once: each registration is used up by the code it receives, and a handler
    // registered twice still receives it once. A later code needs a new registration, made by a
    // new browser sign-in.
    const quint64 before = m_oauthChanges;
    // With A, A and B registered, A is called, its second entry is dropped without a call, and B
    // follows.
    QSet<const OauthCallback *> called;
    while (!m_oauthHandlers.empty()) {
        const OauthHandler handler = m_oauthHandlers.front();
        // Removed before the call, so a handler that throws is used up as well. The counter is
        // left alone here, so the test below reacts only to handlers that add or remove one.
        m_oauthHandlers.erase(m_oauthHandlers.begin());
        if (called.contains(handler.get()))
            continue;
        called.insert(handler.get());
        try {
            (*handler)(*code);
        } catch (...) {
            appLogs->e(QStringLiteral("AppDeepLinking:uriLinkStream:oauthHandler"),
                       LogError::current());
        }
        // After such a change the remaining handlers stay registered for a later code.
        if (m_oauthChanges != before)
            return;
    }
}
